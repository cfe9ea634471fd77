#include "audio/mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <thread>
#include <utility>

#include "audio/sound_decoder.h"
#include "audio_fixtures.h"
#include "support/fft.h"
#include "support/silent_buses.h"

namespace cvk {
namespace {

std::shared_ptr<const PcmData> Noise(uint32_t frames, uint16_t channels, uint32_t rate_hz) {
    std::shared_ptr<PcmData> pcm = PcmData::Create(frames, channels, rate_hz);
    uint32_t x = 12345;
    for (uint32_t i = 0; i < frames * channels; ++i) {
        x = x * 1103515245u + 12345u;
        pcm->data()[i] = static_cast<int16_t>((x >> 16) % 40000 - 20000);
    }
    return pcm;
}

// Renders the two sounds at the given rates through a fresh mixer.
std::vector<int16_t> Render(bool wide, uint32_t rate_hz, const std::shared_ptr<const PcmData>& a,
                            const std::shared_ptr<const PcmData>& b) {
    Mixer m(48000, 2);
    m.useWideLoops(wide);
    for (int v = 0; v < 2; ++v) {
        m.acquireVoice();
        m.setBuffer(v, v == 0 ? a : b);
        m.setFrequency(v, rate_hz);
        m.setVolume(v, -600);
        m.play(v, 0);
    }
    std::vector<int16_t> out(2 * 6000);
    m.render(out.data(), 6000);
    return out;
}

TEST(Mixer, ProcessorSpecificLoopsMatchThePlainOnes) {
    const auto mono = Noise(4000, 1, 44100);
    const auto stereo = Noise(4000, 2, 44100);
    for (uint32_t rate : {44100u, 30000u, 66150u, 100000u}) {
        const std::vector<int16_t> plain = Render(false, rate, mono, stereo);
        const std::vector<int16_t> wide = Render(true, rate, mono, stereo);
        int maxDiff = 0;
        for (size_t i = 0; i < plain.size(); ++i)
            maxDiff = std::max(maxDiff, std::abs(plain[i] - wide[i]));
        EXPECT_LE(maxDiff, 1) << rate;  // only the order of the float sums differs
    }
}

TEST(Mixer, UnusedVoicesAndCommandsBeforeAnyDataAreHarmless) {
    Mixer m(44100, 3);
    EXPECT_EQ(m.acquireVoice(), 0);
    EXPECT_EQ(m.acquireVoice(), 1);
    EXPECT_EQ(m.acquireVoice(), 2);
    EXPECT_EQ(m.acquireVoice(), -1);
    m.play(0, 0);  // no data yet
    EXPECT_FALSE(m.isPlaying(0));
    m.setFrequency(1, 5);
    EXPECT_EQ(m.frequency(1), 100u);
    m.setFrequency(1, 500000);
    EXPECT_EQ(m.frequency(1), 100000u);
    m.setVolume(2, -20000);
    EXPECT_EQ(m.volume(2), -10000);
    m.setPan(2, 20000);
    EXPECT_EQ(m.pan(2), 10000);
    std::vector<int16_t> out(200, 7);
    m.render(out.data(), 100);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 0; }));
    EXPECT_THROW(m.play(3, 0), std::out_of_range);
}

// A slice plays its frames of the whole file, and a released voice is the
// next one handed out.
TEST(Mixer, SlicesPlayTheirFramesAndReleasedVoicesAreReused) {
    std::shared_ptr<PcmData> whole = PcmData::Create(1000, 1, 44100);
    for (uint32_t i = 0; i < 1000; ++i) whole->data()[i] = int16_t(i * 13);
    EXPECT_EQ(PcmData::Slice(whole, 990, 11), nullptr);
    EXPECT_EQ(PcmData::Slice(whole, 1001, 0), nullptr);
    const std::shared_ptr<const PcmData> slice = PcmData::Slice(whole, 100, 400);
    ASSERT_NE(slice, nullptr);
    const std::shared_ptr<const PcmData> inner = PcmData::Slice(slice, 50, 10);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->data(), whole->data() + 150);
    EXPECT_EQ(PcmData::Slice(slice, 395, 10), nullptr);

    Mixer m(44100, 2);
    const int v = m.acquireVoice();
    EXPECT_EQ(m.acquireVoice(), 1);
    EXPECT_EQ(m.acquireVoice(), -1);
    m.setBuffer(v, slice);
    m.play(v, 0);
    std::vector<int16_t> out(2 * 500);
    m.render(out.data(), 500);
    for (uint32_t i = 0; i < 400; ++i) ASSERT_EQ(out[2 * i], whole->data()[100 + i]) << i;
    EXPECT_EQ(out[2 * 400], 0);  // the slice ends where it ends
    m.releaseVoice(v);
    EXPECT_FALSE(m.isPlaying(v));
    EXPECT_EQ(m.acquireVoice(), v);
}

// Voices are made a block at a time as they are handed out, up to the
// mixer's count: voices of later blocks play like the first ones, also when
// handed out while the output thread renders.
TEST(Mixer, VoicesOfLaterBlocksPlayLikeTheFirst) {
    const int count = 2 * Mixer::kVoiceBlock + 500;
    auto level = [](int16_t v) {
        std::shared_ptr<PcmData> pcm = PcmData::Create(4800, 1, 48000);
        std::fill(pcm->data(), pcm->data() + 4800, v);
        return std::shared_ptr<const PcmData>(pcm);
    };
    Mixer m(48000, count);
    std::atomic<bool> stop{false};
    std::thread output([&] {
        std::vector<int16_t> block(2 * 256);
        while (!stop) m.render(block.data(), 256);
    });
    const std::shared_ptr<const PcmData> quiet = level(1);
    for (int v = 0; v < count; ++v) {
        ASSERT_EQ(m.acquireVoice(), v);
        if (v % 97 == 0) {
            m.setBuffer(v, quiet);
            m.play(v, 0);
        }
    }
    EXPECT_EQ(m.acquireVoice(), -1);
    stop = true;
    output.join();
    for (int v = 0; v < count; v += 97) m.stop(v);
    std::vector<int16_t> out(2 * 4800);
    m.render(out.data(), 4800);  // the stops
    // One voice of each block, each a level of its own, sum on the output.
    const int voices[] = {5, Mixer::kVoiceBlock + 7, count - 1};
    const int16_t levels[] = {100, 200, 400};
    for (int i = 0; i < 3; ++i) {
        m.setBuffer(voices[i], level(levels[i]));
        m.play(voices[i], 0);
    }
    m.render(out.data(), 100);
    EXPECT_EQ(out[2 * 50], 700);
    EXPECT_EQ(out[2 * 50 + 1], 700);
    m.releaseVoice(voices[1]);
    EXPECT_EQ(m.acquireVoice(), voices[1]);
}

TEST(Mixer, ReplacedDataIsFreedOnTheControllingThreadOnly) {
    Mixer m(48000, 1);
    m.acquireVoice();
    std::weak_ptr<const PcmData> first;
    {
        auto a = Noise(1000, 1, 48000);
        first = a;
        m.setBuffer(0, a);
    }
    m.play(0, 0);
    std::vector<int16_t> out(200);
    m.render(out.data(), 100);              // the output side now holds the data
    m.setBuffer(0, Noise(1000, 1, 48000));  // replace it while it plays
    EXPECT_FALSE(first.expired());          // still held until the output side lets go
    m.render(out.data(), 100);              // output side takes the new data...
    EXPECT_FALSE(first.expired());          // ...and hands the old back instead of freeing it
    m.collectRetired();
    EXPECT_TRUE(first.expired());
}

std::shared_ptr<const PcmData> Level(uint32_t frames, uint16_t channels, uint32_t rate_hz,
                                     int16_t v) {
    std::shared_ptr<PcmData> pcm = PcmData::Create(frames, channels, rate_hz);
    std::fill(pcm->data(), pcm->data() + frames * channels, v);
    return pcm;
}

TEST(Mixer, ManyDistinctRatesAllKeepTheirLengthAndLevel) {
    // More distinct rates than shared buses: the rest are resampled one by one.
    constexpr int kVoices = 40;
    Mixer m(48000, kVoices);
    for (int v = 0; v < kVoices; ++v) {
        m.acquireVoice();
        const uint32_t rate = 30000 + 500 * static_cast<uint32_t>(v);
        m.setBuffer(v, Level(rate / 10, 1 + v % 2, rate, 500));  // 100 ms each
        m.play(v, 0);
    }
    std::vector<int16_t> out(2 * 4700);
    m.render(out.data(), 4700);
    for (int v = 0; v < kVoices; ++v) EXPECT_TRUE(m.isPlaying(v)) << v;
    EXPECT_NEAR(out[2 * 2000], 500 * kVoices, 30);
    EXPECT_NEAR(out[2 * 2000 + 1], 500 * kVoices, 30);
    m.render(out.data(), 200);
    for (int v = 0; v < kVoices; ++v) EXPECT_FALSE(m.isPlaying(v)) << v;
}

TEST(Mixer, RetuningWhilePlayingContinuesFromTheFrameReached) {
    Mixer m(48000, 1);
    m.acquireVoice();
    m.setBuffer(0, Level(48000, 1, 48000, 1000));  // 1 s
    m.setFrequency(0, 72000);                      // 150 %
    m.play(0, 0);
    std::vector<int16_t> out(2 * 48000);
    m.render(out.data(), 9600);  // 0.2 s: 14400 source frames
    m.setFrequency(0, 36000);    // 75 %: 33600 frames left last 44800 output frames
    m.render(out.data(), 44600);
    EXPECT_TRUE(m.isPlaying(0));
    EXPECT_NEAR(out[2 * 40000], 1000, 2);
    m.render(out.data(), 300);
    EXPECT_FALSE(m.isPlaying(0));

    // Re-tuned and restarted before the output side saw either: the new rate from the start.
    m.setFrequency(0, 72000);
    m.play(0, 0);
    m.render(out.data(), 100);
    m.setFrequency(0, 36000);
    m.play(0, 0);
    m.render(out.data(), 48000);
    m.render(out.data(), 15800);
    EXPECT_TRUE(m.isPlaying(0));
    m.render(out.data(), 400);
    EXPECT_FALSE(m.isPlaying(0));
}

// Lowest and highest sample of the left channel over output frames [from, to).
std::pair<int, int> Range(const std::vector<int16_t>& out, size_t from, size_t to) {
    int lo = 32767, hi = -32768;
    for (size_t i = from; i < to; ++i) {
        lo = std::min<int>(lo, out[2 * i]);
        hi = std::max<int>(hi, out[2 * i]);
    }
    return {lo, hi};
}

TEST(Mixer, ARestartedVoiceIsNeverHeardTwice) {
    // A level of 10000 at 44.1 kHz on a 48 kHz output goes through a shared
    // bus. Restarted in the middle, the first start's frames ahead of the
    // present must not stay in the bus beside the second start's. The
    // restarts fall on whole frames of the sound's own rate (160 output
    // frames are 147 of them), where the cut and the new start meet
    // seamlessly.
    for (uint16_t channels : {1, 2}) {
        Mixer m(48000, 1);
        m.acquireVoice();
        m.setBuffer(0, Level(44100, channels, 44100, 10000));
        m.play(0, 0);
        std::vector<int16_t> out;
        for (int block = 0; block < 64; ++block) {
            if (block % 4 == 3) m.play(0, 0);  // restart every fourth block
            std::vector<int16_t> part(2 * 160);
            m.render(part.data(), 160);
            out.insert(out.end(), part.begin(), part.end());
        }
        const auto [lo, hi] = Range(out, 100, out.size() / 2);
        EXPECT_GE(lo, 9990) << channels;
        EXPECT_LE(hi, 10010) << channels;
    }
}

TEST(Mixer, SpeedChangesWhileSoundingDoNotClick) {
    // A level stays a level whatever the speed: every re-tune must keep it.
    struct Case {
        uint32_t a, b;   // the two rates it switches between
        uint32_t every;  // output frames between re-tunes
    };
    for (const Case& k : {Case{44100, 44541, 800}, Case{44100, 66150, 800}, Case{30000, 44100, 300},
                          Case{44100, 48000, 500}, Case{48000, 96000, 256}}) {
        Mixer m(48000, 2);
        m.acquireVoice();
        m.acquireVoice();
        // A second voice at each rate keeps the buses in use.
        m.setBuffer(1, Level(200000, 1, 44100, 0));
        m.setFrequency(1, k.b);
        m.play(1, 0);
        m.setBuffer(0, Level(200000, 2, 44100, 10000));
        m.setFrequency(0, k.a);
        m.play(0, 0);
        std::vector<int16_t> out;
        for (int block = 0; block < 40; ++block) {
            std::vector<int16_t> part(2 * k.every);
            m.render(part.data(), k.every);
            out.insert(out.end(), part.begin(), part.end());
            m.setFrequency(0, block % 2 ? k.a : k.b);
        }
        ASSERT_TRUE(m.isPlaying(0));
        const auto [lo, hi] = Range(out, 100, out.size() / 2);
        EXPECT_GE(lo, 9995) << k.a << " " << k.b;
        EXPECT_LE(hi, 10005) << k.a << " " << k.b;
        // Started again, it is back in a bus and still one voice.
        m.play(0, 0);
        std::vector<int16_t> again(2 * 4000);
        m.render(again.data(), 4000);
        const auto [lo2, hi2] = Range(again, 100, 4000);
        EXPECT_GE(lo2, 9995) << k.a << " " << k.b;
        EXPECT_LE(hi2, 10005) << k.a << " " << k.b;
    }
}

TEST(Mixer, ARetunedVoiceKeepsItsPlaceInTheSound) {
    // A 1 kHz tone re-tuned from 44.1 kHz to 1 % faster, off its bus: the
    // output is the tone at the new speed from the same phase on, with no
    // jump at the change.
    std::shared_ptr<PcmData> tone = PcmData::Create(44100, 1, 44100);
    for (uint32_t i = 0; i < 44100; ++i)
        tone->data()[i] =
            static_cast<int16_t>(std::lrint(10000 * std::sin(2 * M_PI * 1000 * i / 44100.0)));
    Mixer m(48000, 1);
    m.acquireVoice();
    m.setBuffer(0, tone);
    m.play(0, 0);
    std::vector<int16_t> out(2 * 8000);
    m.render(out.data(), 4000);
    m.setFrequency(0, 44541);
    m.render(out.data() + 2 * 4000, 4000);
    // The steepest a 1.01 kHz tone of 10000 moves per 48 kHz frame is
    // 10000 * 2 pi * 1010 / 48000 = 1322.
    int steepest = 0;
    for (size_t i = 101; i < 8000; ++i)
        steepest = std::max(steepest, std::abs(out[2 * i] - out[2 * (i - 1)]));
    EXPECT_LE(steepest, 1325);
    EXPECT_GE(steepest, 1300);
}

// Power of the a sin + b cos + c that fits x best at angular frequency w
// (radians per sample), and the power of what it leaves.
std::pair<double, double> SineFit(const std::vector<double>& x, double w) {
    double m[3][4] = {};
    for (size_t n = 0; n < x.size(); ++n) {
        const double b[3] = {std::sin(w * n), std::cos(w * n), 1.0};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) m[i][j] += b[i] * b[j];
            m[i][3] += b[i] * x[n];
        }
    }
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            if (k != i) {
                const double f = m[k][i] / m[i][i];
                for (int j = 0; j < 4; ++j) m[k][j] -= f * m[i][j];
            }
    const double a = m[0][3] / m[0][0], b = m[1][3] / m[1][1], c = m[2][3] / m[2][2];
    double residual = 0.0;
    for (size_t n = 0; n < x.size(); ++n) {
        const double e = x[n] - (a * std::sin(w * n) + b * std::cos(w * n) + c);
        residual += e * e;
    }
    return {(a * a + b * b) / 2.0, residual / static_cast<double>(x.size())};
}

TEST(Mixer, ResamplingFrom44100To48000KeepsTonesClean) {
    // A -6 dBFS tone through a shared bus; what a sine fit leaves is the
    // resampler's noise and images (16-bit samples in and out cap it near 89 dB).
    struct Case {
        double tone_hz, minSnr_db;
    };
    for (const Case& k : {Case{1000, 85}, Case{10000, 85}, Case{16000, 80}, Case{18000, 70}}) {
        for (bool wide : {true, false}) {
            std::shared_ptr<PcmData> tone = PcmData::Create(22050, 1, 44100);
            for (uint32_t i = 0; i < 22050; ++i)
                tone->data()[i] = static_cast<int16_t>(
                    std::lrint(16384 * std::sin(2 * M_PI * k.tone_hz * i / 44100.0)));
            Mixer m(48000, 1);
            m.useWideLoops(wide);
            m.acquireVoice();
            m.setBuffer(0, tone);
            m.play(0, 0);
            std::vector<int16_t> out(2 * 20000);
            m.render(out.data(), 20000);
            std::vector<double> x;
            for (size_t n = 2000; n < 20000; ++n) x.push_back(out[2 * n]);
            const auto [signal, residual] = SineFit(x, 2 * M_PI * k.tone_hz / 48000);
            EXPECT_GE(10 * std::log10(signal / residual), k.minSnr_db) << k.tone_hz << " " << wide;
            // Flat to within 0.5 dB up to 16 kHz.
            if (k.tone_hz <= 16000) {
                EXPECT_NEAR(10 * std::log10(signal / (16384.0 * 16384.0 / 2)), 0.0, 0.5)
                    << k.tone_hz << " " << wide;
            }
        }
    }
}

TEST(Mixer, CommandsWhileAnotherThreadRendersStaySafe) {
    // The output thread renders without pause while the controlling thread
    // replaces, starts, stops and re-tunes voices; run under the sanitizers
    // this shows that no data is freed or raced while it is being read.
    Mixer m(48000, 8);
    for (int v = 0; v < 8; ++v) m.acquireVoice();
    std::atomic<bool> done{false};
    std::atomic<int64_t> rendered{0};
    std::thread output([&] {
        std::vector<int16_t> out(2 * 256);
        while (!done.load()) {
            m.render(out.data(), 256);
            rendered += 256;
        }
    });
    uint32_t x = 1;
    for (int i = 0; i < 4000; ++i) {
        x = x * 1664525u + 1013904223u;
        const int v = static_cast<int>(x >> 29);
        switch ((x >> 8) % 6) {
            case 0:
                m.setBuffer(
                    v, (x & 1) ? Noise(200 + (x >> 20) % 2000, 1 + (x >> 4) % 2, 44100) : nullptr);
                break;
            case 1:
                m.play(v, (x >> 12) % 500);
                break;
            case 2:
                m.stop(v);
                break;
            case 3:
                m.setFrequency(v, 100 + (x >> 10) % 100000);
                break;
            case 4:
                m.setVolume(v, -static_cast<int32_t>((x >> 10) % 3000));
                break;
            default:
                m.collectRetired();
                break;
        }
        (void)m.isPlaying(v);
    }
    while (rendered.load() < 48000) std::this_thread::yield();
    done = true;
    output.join();
    for (int v = 0; v < 8; ++v) m.setBuffer(v, nullptr);
    std::vector<int16_t> out(2 * 16);
    m.render(out.data(), 16);
    m.collectRetired();
    for (int v = 0; v < 8; ++v) EXPECT_FALSE(m.isPlaying(v));
}

TEST(DataFolder, DefaultMineSoundIsInstalledAndDecodes) {
    clsSoundDecoder d;
    ASSERT_NE(d.soundOpen(CORVINK_BINARY_DIR "/sound/engine.ogg"), 0);
    unsigned char r[kWaveFormatRecordBytes] = {};
    d.soundGetFormat(r);
    EXPECT_EQ(r[2], 1);  // mono
    const double ms = d.soundGetSize() / 2.0 / 44.1;
    EXPECT_GT(ms, 200.0);
    EXPECT_LT(ms, 500.0);
}

}  // namespace
}  // namespace cvk

namespace cvk {
namespace {

std::shared_ptr<const PcmData> Data(const std::vector<int16_t>& samples, uint16_t channels,
                                    uint32_t rate_hz) {
    std::shared_ptr<PcmData> pcm =
        PcmData::Create(static_cast<uint32_t>(samples.size() / channels), channels, rate_hz);
    std::copy(samples.begin(), samples.end(), pcm->data());
    return pcm;
}

// Renders `total` frames in blocks of `block` frames; `before(frame)` runs on
// the controlling side before the block starting at that frame.
template <typename Before>
std::vector<int16_t> RenderBlocks(Mixer& m, uint32_t total, uint32_t block, Before before) {
    std::vector<int16_t> out(2 * static_cast<size_t>(total));
    for (uint32_t f = 0; f < total; f += block) {
        before(f);
        m.render(out.data() + 2 * f, std::min(block, total - f));
    }
    return out;
}

size_t FirstAbove(const std::vector<int16_t>& out, int level) {
    for (size_t i = 0; i < out.size() / 2; ++i)
        if (std::abs(out[2 * i]) > level) return i;
    return out.size() / 2;
}

TEST(MixerStamps, AStartBeginsOnItsFrameInsideTheBlock) {
    // Stamp, block size: inside a block, on a block's first frame, on its
    // last, inside an odd-sized block, and past the chunk size.
    const std::vector<std::pair<uint64_t, uint32_t>> cases = {
        {1000, 256}, {1024, 256}, {1023, 256}, {777, 37}, {1700, 4096}, {1, 256}};
    const auto ramp = Data(cvk::testing::Ramp(3000, 2), 2, 44100);
    for (const auto& [stamp, block] : cases) {
        Mixer m(44100, 1);
        m.acquireVoice();
        m.setBuffer(0, ramp);
        m.playAt(0, 0, stamp);
        EXPECT_TRUE(m.isPlaying(0));  // from the moment it is scheduled
        const std::vector<int16_t> out = RenderBlocks(m, 6000, block, [](uint32_t) {});
        for (size_t i = 0; i < stamp; ++i) ASSERT_EQ(out[2 * i], 0) << stamp << " " << i;
        // Frame for frame the sound's own samples from the stamp on.
        for (size_t i = 0; i < 3000; ++i)
            ASSERT_EQ(out[2 * (stamp + i)], ramp->data()[2 * i])
                << stamp << " " << block << " " << i;
        EXPECT_EQ(m.outputClock(), 6000u);
    }
}

TEST(MixerStamps, ALateStartBeginsThatFarIntoItsSound) {
    const auto ramp = Data(cvk::testing::Ramp(3000, 2), 2, 44100);
    Mixer m(44100, 1);
    m.acquireVoice();
    m.setBuffer(0, ramp);
    std::vector<int16_t> out(2 * 2000);
    m.render(out.data(), 1000);
    m.playAt(0, 0, 600);  // 400 frames ago
    m.render(out.data(), 2000);
    EXPECT_EQ(out[0], ramp->data()[2 * 400]);
    EXPECT_EQ(out[2 * 1999], ramp->data()[2 * 2399]);
    m.playAt(0, 0, 1);  // further back than the whole sound: nothing sounds
    m.render(out.data(), 100);
    EXPECT_FALSE(m.isPlaying(0));
    EXPECT_EQ(out[2 * 50], 0);
}

TEST(MixerStamps, StopsRetriggersAndRestampsChangeAWaitingStart) {
    const auto level = Data(cvk::testing::Constant(20000, 2, 8000), 2, 44100);
    {  // a stamped stop after a waiting start: the sound runs from one to the other
        Mixer m(44100, 1);
        m.acquireVoice();
        m.setBuffer(0, level);
        m.playAt(0, 0, 100);
        m.stopAt(0, 700);
        const std::vector<int16_t> out = RenderBlocks(m, 2000, 256, [](uint32_t) {});
        EXPECT_EQ(FirstAbove(out, 0), 100u);
        EXPECT_EQ(out[2 * 699], 8000);
        EXPECT_EQ(out[2 * 700], 0);
        EXPECT_FALSE(m.isPlaying(0));
    }
    {  // a stop given after the start took effect cuts the sound on its frame
        Mixer m(44100, 1);
        m.acquireVoice();
        m.setBuffer(0, level);
        const std::vector<int16_t> out = RenderBlocks(m, 2048, 256, [&](uint32_t f) {
            if (f == 0) m.playAt(0, 0, 100);
            if (f == 512) m.stopAt(0, 700);
        });
        EXPECT_EQ(FirstAbove(out, 0), 100u);
        EXPECT_EQ(out[2 * 699], 8000);
        EXPECT_EQ(out[2 * 700], 0);
        EXPECT_FALSE(m.isPlaying(0));
    }
    {  // an unstamped stop cancels a waiting start; a retrigger stamped no
       // later replaces it, one stamped later cuts it on its own frame
        Mixer m(44100, 1);
        m.acquireVoice();
        m.setBuffer(0, level);
        m.playAt(0, 0, 500);
        std::vector<int16_t> out(2 * 3000);
        m.render(out.data(), 256);
        m.stop(0);
        EXPECT_FALSE(m.isPlaying(0));
        m.render(out.data(), 1000);
        EXPECT_EQ(FirstAbove(out, 0), 3000u);  // silent throughout
        m.playAt(0, 0, 1500);
        m.setBuffer(0, level);  // new data drops the starts that wait
        m.playAt(0, 0, 2500);
        m.playAt(0, 0, 2000);      // replaces the start at 2500
        m.playAt(0, 19000, 2600);  // cuts the sound on 2600, goes on from frame 19000
        out = RenderBlocks(m, 3000, 256, [](uint32_t) {});
        EXPECT_EQ(FirstAbove(out, 0), 2000u - 1256u);
        EXPECT_EQ(out[2 * (2599 - 1256)], 8000);
        // From 2600 the last 1000 frames of the sound, then silence.
        EXPECT_EQ(out[2 * (2600 - 1256 + 999)], 8000);
        EXPECT_EQ(out[2 * (2600 - 1256 + 1000)], 0);
    }
    {  // re-stamped while waiting: moves; once started: left alone
        Mixer m(44100, 1);
        m.acquireVoice();
        m.setBuffer(0, level);
        const std::vector<int16_t> out = RenderBlocks(m, 4096, 256, [&](uint32_t f) {
            if (f == 0) m.playAt(0, 0, 3000);
            if (f == 256) m.restamp(0, 1300);
            if (f == 2048) m.restamp(0, 3500);  // already sounding
        });
        EXPECT_EQ(FirstAbove(out, 0), 1300u);
        EXPECT_EQ(out[2 * 3400], 8000);
    }
    // A retrigger waiting behind a start of the same voice: a restamp of the
    // latest moves both by the same frames, whether or not the output thread
    // has taken them yet (otherwise the earlier start stays, and one moved
    // onto or before it is dropped).
    const auto blip = Data(cvk::testing::Constant(300, 1, 8000), 1, 44100);
    for (const uint32_t when : {0u, 256u}) {
        SCOPED_TRACE(when);
        Mixer m(44100, 1);
        m.acquireVoice();
        m.setBuffer(0, blip);
        const std::vector<int16_t> out = RenderBlocks(m, 4096, 256, [&](uint32_t f) {
            if (f == 0) m.playAt(0, 0, 1000), m.playAt(0, 0, 2000);
            if (f == when) m.restamp(0, 1500);
        });
        EXPECT_EQ(FirstAbove(out, 0), 500u);
        EXPECT_EQ(out[2 * 799], 8000);
        EXPECT_EQ(out[2 * 800], 0);
        EXPECT_EQ(out[2 * 1499], 0);
        EXPECT_EQ(out[2 * 1500], 8000);
        EXPECT_EQ(out[2 * 1800], 0);
    }
}

// A start's own volume and pan are heard with it: the sound it cuts keeps
// its levels to its last frame. A volume set at once reaches the sound
// playing and the start still waiting, which keeps its own pan.
TEST(MixerStamps, AStartsVolumeAndPanComeWithIt) {
    const auto level = Data(cvk::testing::Constant(20000, 1, 8000), 1, 44100);
    Mixer m(44100, 1);
    m.acquireVoice();
    m.setBuffer(0, level);
    m.play(0, 0);  // centre, full volume
    std::vector<int16_t> out(2 * 1000);
    m.render(out.data(), 100);
    m.playAt(0, 0, 1000, 0, 10000);  // right only, from frame 1000
    EXPECT_EQ(m.pan(0), 10000);
    m.render(out.data(), 500);  // frames 100 ... 599
    EXPECT_EQ(out[2 * 499], 8000);
    EXPECT_EQ(out[2 * 499 + 1], 8000);
    m.setVolume(0, -602);        // at once: the sound playing, and the waiting start
    m.render(out.data(), 1000);  // frames 600 ... 1599
    EXPECT_EQ(out[2 * 399], 4000);
    EXPECT_EQ(out[2 * 399 + 1], 4000);
    EXPECT_EQ(out[2 * 400], 0);
    EXPECT_EQ(out[2 * 400 + 1], 4000);
    EXPECT_EQ(m.volume(0), -602);
}

// A re-tune given every block and stamped inside the next one (as the pitch
// bend does once a frame, a little ahead of the output) waits its turn
// behind the one before it, not in its place: every rate is heard.
TEST(MixerStamps, EveryStampedRetuneIsHeardInTurn) {
    const auto ramp = Data(cvk::testing::Ramp(2800, 1), 1, 44100);  // 7 a frame
    Mixer m(44100, 1);
    m.acquireVoice();
    m.setBuffer(0, ramp);
    m.play(0, 0);
    const std::vector<int16_t> out = RenderBlocks(m, 1000, 100, [&](uint32_t f) {
        m.setFrequencyAt(0, 44100 + 441 * (f / 10 + 10), f + 150);
    });
    for (uint32_t k = 0; k < 8; ++k) {
        const size_t at = 100 * k + 190;  // 40 frames after rate k's frame
        EXPECT_NEAR(out[2 * at] - out[2 * (at - 1)], 7.0 * (1.0 + 0.01 * (10 * k + 10)), 1.0) << k;
    }
}

// A sound started part-way through goes through the filter with its own
// samples before the start point, not silence: a level started in its
// middle at half speed is the level from its first output frame on, in a
// bus it opens and in one already running.
TEST(MixerStamps, APartWayStartThroughTheBusIsClean) {
    const auto level = Data(cvk::testing::Constant(40000, 1, 8250), 1, 44100);
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "running bus" : "new bus");
        Mixer m(44100, 2);
        for (int v = 0; v < 2; ++v) {
            m.acquireVoice();
            m.setBuffer(v, level);
            m.setFrequency(v, 22050);
        }
        if (running) {
            m.setVolume(1, Mixer::kSilence_cB);
            m.play(1, 0);
        }
        m.playAt(0, 20000, 1000);  // a whole frame of the bus's own: the same phase
        const std::vector<int16_t> out = RenderBlocks(m, 1400, 256, [](uint32_t) {});
        EXPECT_EQ(out[2 * 999], 0);
        for (size_t i = 1000; i < 1400; ++i) ASSERT_NEAR(out[2 * i], 8250, 2) << i;
    }
}

// The spectrum of the left channel of `out` over 16384 frames from `from`
// (Blackman-Harris window): the level of the line at `tone_hz` and of the
// strongest line anywhere else, in dB against `amplitude`.
struct Lines {
    double tone_db, worst_db, worst_hz;
};
Lines LinesOf(const std::vector<int16_t>& out, size_t from, double tone_hz, double rate_hz,
              double amplitude) {
    constexpr size_t kN = 16384;
    std::vector<std::complex<double>> x(kN);
    double w2sum = 0;
    for (size_t i = 0; i < kN; ++i) {
        const double t = 2 * M_PI * double(i) / double(kN);
        const double w =
            0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        w2sum += w * w;
        x[i] = w * out[2 * (from + i)];
    }
    cvk::testing::Fft(x);
    // A line's amplitude: the power over the window's main lobe (+-4 bins).
    const double ref = amplitude / 2 * std::sqrt(double(kN) * w2sum);
    auto level = [&](size_t k) {
        double p = 0;
        for (size_t j = k > 4 ? k - 4 : 0; j <= k + 4 && j <= kN / 2; ++j) p += std::norm(x[j]);
        return 20 * std::log10(std::max(std::sqrt(p), 1e-9) / ref);
    };
    const auto toneBin = static_cast<size_t>(std::lrint(tone_hz * kN / rate_hz));
    Lines l{level(toneBin), -300, 0};
    for (size_t k = 12; k + 12 < kN / 2; k += 9) {
        if (k + 12 > toneBin && k < toneBin + 12) continue;
        if (level(k) > l.worst_db) {
            l.worst_db = level(k);
            l.worst_hz = double(k) * rate_hz / kN;
        }
    }
    return l;
}

// Images and aliases that the resampler must take out, through a bus (80 dB
// at least) and on a voice resampled alone after a re-tune (70 dB), for
// sources from 8 to 96 kHz, speeds from 25 % to the player's cap (the rate at
// or below 100 kHz) and both usual outputs: a tone at 0.95 of the lower of the
// two top frequencies (the source's after the speed, the output's) makes the
// strongest image, and where the sound plays faster than the output, a tone
// above the output's top must go entirely. A tone at 0.85 of the lower top
// keeps its level to 0.1 dB. Before, a 22.05 kHz sound's content near its
// top gave an image at 12.05 kHz only 35 dB down, and a 15 kHz tone at 150 %
// folded to 21.6 kHz at -22 dB.
TEST(Mixer, ResamplingLeavesNoImageOrAlias) {
    struct Case {
        uint32_t source_hz, percent;
    };
    const Case cases[] = {{8000, 25},   {8000, 100},  {8000, 150},  {8000, 400},  {8000, 1250},
                          {11025, 905}, {22050, 25},  {22050, 100}, {22050, 450}, {44100, 100},
                          {44100, 150}, {44100, 225}, {48000, 205}, {96000, 25},  {96000, 100}};
    constexpr double kAmplitude = 16384;
    for (const uint32_t out_hz : {44100u, 48000u}) {
        for (const Case& c : cases) {
            const uint32_t played = c.source_hz * c.percent / 100;
            const double speed = c.percent / 100.0;
            const double top = std::min(played, out_hz) / 2.0;  // at the output
            std::vector<std::pair<double, bool>> tones = {{0.95 * top, false}, {0.85 * top, true}};
            if (played > out_hz) tones.push_back({(out_hz / 2.0 + played / 2.0) / 2, false});
            for (const auto& [tone_hz, passband] : tones) {
                for (const bool alone : {false, true}) {
                    SCOPED_TRACE(std::to_string(c.source_hz) + " Hz at " +
                                 std::to_string(c.percent) + " % on " + std::to_string(out_hz) +
                                 ", tone " + std::to_string(int(tone_hz)) + " Hz" +
                                 (alone ? ", alone" : ", bus"));
                    const int frames = int(std::ceil(20000 * speed * c.source_hz / out_hz)) + 300;
                    const auto tone = Data(cvk::testing::Sine(frames, 1, tone_hz / speed,
                                                              int(c.source_hz), int(kAmplitude)),
                                           1, c.source_hz);
                    Mixer m(out_hz, 1);
                    m.acquireVoice();
                    m.setBuffer(0, tone);
                    m.setFrequency(0, !alone           ? played
                                      : played > 50000 ? played - 1000
                                                       : played + 1000);
                    m.play(0, 0);
                    std::vector<int16_t> out(2 * 20000);
                    m.render(out.data(), 100);
                    if (alone) m.setFrequency(0, played);  // leaves its bus
                    m.render(out.data() + 200, 19900);
                    const Lines l = LinesOf(out, 2500, tone_hz, out_hz, kAmplitude);
                    EXPECT_LE(l.worst_db, alone ? -70 : -80) << "line at " << l.worst_hz << " Hz";
                    if (passband) {
                        EXPECT_NEAR(l.tone_db, 0.0, 0.1);
                    }
                }
            }
        }
    }
}

// The phase of the a sin(w n) + b cos(w n) + c that fits x best, in radians.
double FittedPhase(const std::vector<double>& x, double w) {
    double m[3][4] = {};
    for (size_t n = 0; n < x.size(); ++n) {
        const double b[3] = {std::sin(w * n), std::cos(w * n), 1.0};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) m[i][j] += b[i] * b[j];
            m[i][3] += b[i] * x[n];
        }
    }
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            if (k != i) {
                const double f = m[k][i] / m[i][i];
                for (int j = 0; j < 4; ++j) m[k][j] -= f * m[i][j];
            }
    return std::atan2(m[1][3] / m[1][1], m[0][3] / m[0][0]);
}

// Every start of a resampled sound lies on its stamp, also when its rate's
// bus is already running at some other phase: a 1 kHz sine started again and
// again at stamps that fall on every kind of bus position, its phase fitted
// after each start, for sources from 8 to 96 kHz, speeds from 25 % to the
// player's cap and both usual output rates.
TEST(MixerStamps, EveryResampledStartLiesOnItsStamp) {
    struct Case {
        uint32_t source_hz, percent;
    };
    const Case cases[] = {{8000, 25},   {8000, 50},   {8000, 100},  {8000, 150},  {8000, 400},
                          {8000, 1250}, {11025, 905}, {22050, 50},  {22050, 100}, {22050, 450},
                          {44100, 25},  {44100, 100}, {44100, 150}, {44100, 225}, {48000, 100},
                          {48000, 205}, {96000, 25},  {96000, 100}};
    for (const uint32_t out_hz : {44100u, 48000u}) {
        for (const Case& c0 : cases) {
            const struct {
                uint32_t source_hz, played_hz;
            } c{c0.source_hz, c0.source_hz * c0.percent / 100};
            SCOPED_TRACE(std::to_string(c.source_hz) + " Hz at " + std::to_string(c.played_hz) +
                         " Hz on " + std::to_string(out_hz));
            // Long enough for the fit after each start.
            const int frames = std::max<int>(c.source_hz * 3 / 10, 4400 * c.played_hz / out_hz);
            const auto sine =
                Data(cvk::testing::Sine(frames, 1, 1000.0, static_cast<int>(c.source_hz), 12000), 1,
                     c.source_hz);
            Mixer m(out_hz, 2);
            for (int v = 0; v < 2; ++v) {
                m.acquireVoice();
                m.setBuffer(v, sine);
                m.setFrequency(v, c.played_hz);
            }
            m.setVolume(1, Mixer::kSilence_cB);
            m.play(1, 0);  // the bus runs from frame 0
            std::vector<uint64_t> stamps;
            for (uint64_t k = 0; k < 8; ++k) stamps.push_back(3000 + k * 17641 + k * k * 13);
            const std::vector<int16_t> out =
                RenderBlocks(m, static_cast<uint32_t>(stamps.back() + 6000), 256, [&](uint32_t f) {
                    for (uint64_t s : stamps)
                        if (s >= f && s < f + 256) m.playAt(0, 0, s);
                });
            const double w = 2 * M_PI * 1000.0 * c.played_hz / (double(c.source_hz) * out_hz);
            for (uint64_t s : stamps) {
                const size_t t0 = s + 200;
                std::vector<double> x;
                for (size_t t = t0; t < t0 + 4000; ++t) x.push_back(out[2 * t]);
                double d = FittedPhase(x, w) - w * double(t0 - s);
                d = std::remainder(d, 2 * M_PI);
                EXPECT_LE(std::fabs(d / w), 0.05) << "start at " << s;
            }
        }
    }
}

// The same commands give the same samples whatever the blocks the output is
// rendered in: resampled voices of two rates start, restart, stop and leave
// their buses idle long enough to be freed and opened again at other phases.
TEST(MixerStamps, TheSamplesDoNotDependOnTheBlockSize) {
    const auto a = Data(cvk::testing::Sine(3000, 1, 700.0, 22050, 9000), 1, 22050);
    const auto b = Data(cvk::testing::Sine(5000, 2, 1900.0, 32000, 7000), 2, 32000);
    struct Start {
        int voice;
        uint64_t at;
        bool stop;
    };
    std::vector<Start> starts;
    uint64_t at = 500;
    for (int k = 0; k < 40; ++k) {
        at += 700 + uint64_t(k * 977 % 5000);  // gaps long and short
        starts.push_back({k % 3, at, k % 7 == 6});
    }
    std::vector<int16_t> first;
    for (const uint32_t block : {256u, 37u, 1000u, 4096u}) {
        SCOPED_TRACE(block);
        Mixer m(44100, 3);
        for (int v = 0; v < 3; ++v) {
            m.acquireVoice();
            m.setBuffer(v, v == 1 ? b : a);
        }
        const std::vector<int16_t> out =
            RenderBlocks(m, static_cast<uint32_t>(at + 8000), block, [&](uint32_t f) {
                for (const Start& s : starts)
                    if (s.at >= f && s.at < f + block) {
                        if (s.stop)
                            m.stopAt(s.voice, s.at);
                        else
                            m.playAt(s.voice, 0, s.at, -300 * s.voice, 2000 * s.voice - 2000);
                    }
            });
        if (first.empty()) {
            first = out;
            continue;
        }
        size_t differ = 0;
        for (size_t i = 0; i < out.size(); ++i) differ += out[i] != first[i];
        EXPECT_EQ(differ, 0u);
    }
}

TEST(MixerStamps, ResampledStartsAndRetunesLandOnTheirFrame) {
    // 44.1 kHz data on a 48 kHz output goes through a bus: the onset (half
    // the level) lies within one output frame of the stamp.
    const auto level = Data(cvk::testing::Constant(20000, 2, 10000), 2, 44100);
    for (const uint64_t stamp : {1000u, 1234u, 3071u}) {
        Mixer m(48000, 2);
        m.acquireVoice();
        m.acquireVoice();
        m.setBuffer(0, level);
        m.setBuffer(1, level);
        m.play(1, 0);  // keeps the bus running, silent
        m.setVolume(1, Mixer::kSilence_cB);
        m.playAt(0, 0, stamp);
        const std::vector<int16_t> out = RenderBlocks(m, 5000, 256, [](uint32_t) {});
        const auto onset = static_cast<int64_t>(FirstAbove(out, 5000));
        EXPECT_LE(std::abs(onset - static_cast<int64_t>(stamp)), 1) << stamp;
    }
    // A re-tune stamped inside a block takes effect on its frame: the ramp's
    // slope doubles there.
    const auto ramp = Data(cvk::testing::Ramp(2800, 1), 1, 44100);
    Mixer m(44100, 1);
    m.acquireVoice();
    m.setBuffer(0, ramp);
    m.play(0, 0);
    m.setFrequencyAt(0, 88200, 1000);
    std::vector<int16_t> out(2 * 1200);
    m.render(out.data(), 1200);
    EXPECT_EQ(out[2 * 999] - out[2 * 998], 7);
    EXPECT_NEAR(out[2 * 1100] - out[2 * 1099], 14, 1);
}

}  // namespace
}  // namespace cvk
