// Mixer cost per second of output, and decoder throughput.
//
// BM_Mix/<voices>/<channels>/<rate_hz>: one second of 48 kHz stereo output
// with that many voices sounding at once, each resampled from `rate_hz`
// (44100 is a 44.1 kHz sound at normal speed on a 48 kHz device; 66150 the
// same sound at 150 %). The counter `core_pct` is the share of one core the
// mixer would take in real time.
// BM_ResamplerSnr/<tone_hz>/<solo>: a -6 dBFS tone at 44.1 kHz played at
// normal speed on a 48 kHz device, through a shared bus (solo 0) or resampled
// on its own (solo 1, every bus taken by silent voices). `snr_db` is the
// tone's power over the power of what a least-squares sine fit at the tone's
// frequency leaves (16-bit samples in and out cap it near 89 dB); `gain_db`
// is the fitted amplitude against the tone's.
// BM_StampedStart: the controlling thread's cost of one scheduled start
// (Mixer::playAt with a frame in the future), as the engine pays it per sound.
// BM_MixScheduledStarts/<stamped>/<rate_hz>: one second of 44.1 kHz output in
// 256-frame device blocks with 256 starts of 100 ms sounds over 64 voices,
// each given just before the block that holds it: stamped 1 starts each on
// its own frame (the block mixed in pieces), stamped 0 at its block's start.
// `core_pct` as above; the difference is what the exact starts cost.
// BM_Decode<Format>: a 10 s stereo 44.1 kHz file decoded to 16-bit PCM; the
// counter `audio_x` is seconds of sound decoded per second.
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "audio/mixer.h"
#include "audio/sound_decoder.h"
#include "support/fft.h"
#include "support/silent_buses.h"

namespace {

using cvk::Mixer;
using cvk::PcmData;

constexpr uint32_t kOutputRate_hz = 48000;

std::shared_ptr<const PcmData> Tone(uint32_t frames, uint16_t channels, uint32_t rate_hz) {
    std::shared_ptr<PcmData> pcm = PcmData::Create(frames, channels, rate_hz);
    for (uint32_t i = 0; i < frames; ++i)
        for (uint16_t c = 0; c < channels; ++c)
            pcm->data()[i * channels + c] = static_cast<int16_t>(
                std::lrint(2000.0 * std::sin(2.0 * M_PI * (440.0 + 13 * c) * i / rate_hz)));
    return pcm;
}

// Times `mixer` rendering one second of output per iteration, each second
// begun (untimed) by `start`; reports the share of one core that takes.
template <typename Start>
void TimeSeconds(benchmark::State& state, Mixer& mixer, Start start) {
    std::vector<int16_t> out(kOutputRate_hz * 2);
    for (auto _ : state) {
        state.PauseTiming();
        start();
        state.ResumeTiming();
        mixer.render(out.data(), kOutputRate_hz);  // one second
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["core_pct"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 100.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Mix(benchmark::State& state) {
    const int voices = static_cast<int>(state.range(0));
    const auto channels = static_cast<uint16_t>(state.range(1));
    const auto rate = static_cast<uint32_t>(state.range(2));
    Mixer mixer(kOutputRate_hz, voices);
    // One shared sound, long enough for a second of output at any tested speed.
    const std::shared_ptr<const PcmData> pcm = Tone(2 * 44100 + 1000, channels, 44100);
    for (int v = 0; v < voices; ++v) {
        mixer.acquireVoice();
        mixer.setBuffer(v, pcm);
        mixer.setFrequency(v, rate);
        mixer.setVolume(v, -2000);
        mixer.setPan(v, (v % 21 - 10) * 100);
    }
    TimeSeconds(state, mixer, [&] {
        for (int v = 0; v < voices; ++v) mixer.play(v, static_cast<uint32_t>(v * 7));
    });
}
BENCHMARK(BM_Mix)
    ->ArgNames({"voices", "ch", "rate_hz"})
    ->ArgsProduct({{16, 256, 1296}, {1, 2}, {44100, 66150}})
    ->Args({256, 2, 48000})  // same rate as the output: the straight copy
    ->Unit(benchmark::kMillisecond);

// 256 voices spread over 64 rates (44100 ... 50400 Hz): more distinct rates
// than the mixer's 32 shared buses, so half of the voices are resampled one
// by one, the worst case.
void BM_MixSpread(benchmark::State& state) {
    constexpr int kVoices = 256;
    const auto channels = static_cast<uint16_t>(state.range(0));
    Mixer mixer(kOutputRate_hz, kVoices);
    const std::shared_ptr<const PcmData> pcm = Tone(2 * 44100 + 1000, channels, 44100);
    for (int v = 0; v < kVoices; ++v) {
        mixer.acquireVoice();
        mixer.setBuffer(v, pcm);
        mixer.setFrequency(v, 44100 + static_cast<uint32_t>(v % 64) * 100);
        mixer.setVolume(v, -2000);
    }
    TimeSeconds(state, mixer, [&] {
        for (int v = 0; v < kVoices; ++v) mixer.play(v, static_cast<uint32_t>(v * 7));
    });
}
BENCHMARK(BM_MixSpread)->ArgName("ch")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// 16 voices sounding among many handed out and idle (a bmson chart's slices:
// 20000 slices and 5000 channel files past the slots take 26296 voices): what
// the idle ones cost the output thread.
void BM_MixAmongIdleVoices(benchmark::State& state) {
    const int voices = static_cast<int>(state.range(0));
    constexpr int kSounding = 16;
    Mixer mixer(kOutputRate_hz, voices);
    const std::shared_ptr<const PcmData> pcm = Tone(2 * 44100 + 1000, 2, 44100);
    for (int v = 0; v < voices; ++v) {
        mixer.acquireVoice();
        mixer.setBuffer(v, pcm);
        mixer.setVolume(v, -2000);
    }
    TimeSeconds(state, mixer, [&] {
        for (int i = 0; i < kSounding; ++i) mixer.play(i * (voices / kSounding), 0);
    });
}
BENCHMARK(BM_MixAmongIdleVoices)
    ->ArgName("voices")
    ->Arg(1296)
    ->Arg(9488)
    ->Arg(26296)
    ->Unit(benchmark::kMillisecond);

void BM_StampedStart(benchmark::State& state) {
    constexpr int kVoices = 1296;
    Mixer mixer(44100, kVoices);
    const std::shared_ptr<const PcmData> pcm = Tone(4410, 1, 44100);
    for (int v = 0; v < kVoices; ++v) {
        mixer.acquireVoice();
        mixer.setBuffer(v, pcm);
    }
    std::vector<int16_t> out(256 * 2);
    uint64_t at = 1000;
    int v = 0;
    for (auto _ : state) {
        mixer.playAt(v, 0, at);
        at += 17;
        if (++v == kVoices) {
            state.PauseTiming();
            mixer.render(out.data(), 256);  // the output thread takes them
            v = 0;
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StampedStart);

void BM_MixScheduledStarts(benchmark::State& state) {
    constexpr int kVoices = 64;
    constexpr uint32_t kRate = 44100, kBlock = 256, kStarts = 256;
    const bool stamped = state.range(0) == 1;
    const auto rate = static_cast<uint32_t>(state.range(1));
    Mixer mixer(kRate, kVoices);
    const std::shared_ptr<const PcmData> pcm = Tone(4410, 2, 44100);
    for (int v = 0; v < kVoices; ++v) {
        mixer.acquireVoice();
        mixer.setBuffer(v, pcm);
        mixer.setFrequency(v, rate);
        mixer.setVolume(v, -2000);
    }
    std::vector<int16_t> out(kBlock * 2);
    for (auto _ : state) {
        const uint64_t base = mixer.outputClock();
        uint32_t next = 0;  // the next start, 0 ... 255, at frame next * 44100 / 256 + 37
        for (uint32_t f = 0; f < kRate; f += kBlock) {
            const uint64_t blockEnd = base + f + kBlock;
            while (next < kStarts) {
                const uint64_t at = base + uint64_t{next} * kRate / kStarts + 37;
                if (at >= blockEnd) break;
                mixer.playAt(static_cast<int>(next % kVoices), 0, stamped ? at : 0);
                ++next;
            }
            mixer.render(out.data(), std::min(kBlock, kRate - f));
            benchmark::DoNotOptimize(out.data());
        }
        benchmark::ClobberMemory();
    }
    state.counters["core_pct"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 100.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MixScheduledStarts)
    ->ArgNames({"stamped", "rate_hz"})
    ->ArgsProduct({{0, 1}, {44100, 66150}})
    ->Unit(benchmark::kMillisecond);

// Fits a sin + b cos + c at angular frequency w (radians per sample) to x by
// least squares and returns {signal power, residual power}.
std::pair<double, double> SineFit(const std::vector<double>& x, double w) {
    double m[3][4] = {};
    for (size_t n = 0; n < x.size(); ++n) {
        const double b[3] = {std::sin(w * n), std::cos(w * n), 1.0};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) m[i][j] += b[i] * b[j];
            m[i][3] += b[i] * x[n];
        }
    }
    for (int i = 0; i < 3; ++i) {  // Gauss-Jordan; the matrix is well conditioned
        for (int k = 0; k < 3; ++k) {
            if (k == i) continue;
            const double f = m[k][i] / m[i][i];
            for (int j = 0; j < 4; ++j) m[k][j] -= f * m[i][j];
        }
    }
    const double a = m[0][3] / m[0][0], b = m[1][3] / m[1][1], c = m[2][3] / m[2][2];
    double residual = 0.0;
    for (size_t n = 0; n < x.size(); ++n) {
        const double e = x[n] - (a * std::sin(w * n) + b * std::cos(w * n) + c);
        residual += e * e;
    }
    return {(a * a + b * b) / 2.0, residual / static_cast<double>(x.size())};
}

void BM_ResamplerSnr(benchmark::State& state) {
    constexpr uint32_t kSourceRate_hz = 44100;
    constexpr double kAmplitude = 16384.0;  // -6 dBFS
    const double tone_hz = static_cast<double>(state.range(0));
    const bool solo = state.range(1) != 0;
    double snr_db = 0.0, gain_db = 0.0;
    for (auto _ : state) {
        Mixer mixer(kOutputRate_hz, cvk::testing::kBusFillers + 1);
        std::shared_ptr<PcmData> tone = PcmData::Create(kSourceRate_hz, 1, kSourceRate_hz);
        for (uint32_t i = 0; i < kSourceRate_hz; ++i)
            tone->data()[i] = static_cast<int16_t>(
                std::lrint(kAmplitude * std::sin(2.0 * M_PI * tone_hz * i / kSourceRate_hz)));
        if (solo) cvk::testing::TakeEveryBusWithSilentVoices(mixer, tone);
        const int v = mixer.acquireVoice();
        mixer.setBuffer(v, tone);
        mixer.play(v, 0);
        std::vector<int16_t> out(2 * kOutputRate_hz / 2);
        mixer.render(out.data(), kOutputRate_hz / 2);
        // Skip the first 0.1 s, fit the next 0.3 s of the left channel.
        std::vector<double> x;
        for (uint32_t n = kOutputRate_hz / 10; n < kOutputRate_hz * 4 / 10; ++n)
            x.push_back(out[2 * n]);
        const auto [signal, residual] = SineFit(x, 2.0 * M_PI * tone_hz / kOutputRate_hz);
        snr_db = 10.0 * std::log10(signal / std::max(residual, 1e-30));
        gain_db = 10.0 * std::log10(signal / (kAmplitude * kAmplitude / 2.0));
    }
    state.counters["snr_db"] = snr_db;
    state.counters["gain_db"] = gain_db;
}
BENCHMARK(BM_ResamplerSnr)
    ->ArgNames({"tone_hz", "solo"})
    ->ArgsProduct({{1000, 10000, 16000, 18000}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// BM_ResamplerFidelity/<out_hz>/<solo>: for every source rate (8 to 96 kHz)
// and speed (25 % to the player's cap, the rate at or below 100 kHz) on that output,
// -6 dBFS tones through a shared bus (solo 0) or resampled one by one (solo
// 1): `worst_spur_db` is the strongest image or alias (any spectral line
// other than the tone, from a Blackman-Harris window over 32768 frames)
// against the tone as written, over tones at 0.1 ... 0.95 of the lower of
// the two Nyquist frequencies and, where the source's is the higher, tones
// above the output's that must go; `ripple_db` the largest gain away from
// 0 dB for tones up to 0.85 of the lower Nyquist frequency.

struct Fidelity {
    double spur_db = -300;  // worst line other than the tone, against the tone written
    double ripple_db = 0;   // largest |gain| in the passband
    double spurAt_hz = 0;   // where the worst was, for the report
    uint32_t spurSource = 0, spurPlayed = 0;
    double spurTone_hz = 0;
};

// One tone of `tone_hz` (at the source rate) played at `played_hz` on an
// output of `out_hz`; adds what it shows to `f`.
void MeasureTone(uint32_t source_hz, uint32_t played_hz, uint32_t out_hz, bool solo, double tone_hz,
                 bool passband, Fidelity& f) {
    constexpr uint32_t kN = 32768;
    constexpr double kAmplitude = 16384.0;
    const double speed = double(played_hz) / source_hz;
    const uint32_t skip = 2048;
    const uint32_t outFrames = kN + skip + 64;
    const uint32_t frames = uint32_t(std::ceil(outFrames * speed * source_hz / out_hz)) + 256;
    std::shared_ptr<PcmData> tone = PcmData::Create(frames, 1, source_hz);
    for (uint32_t i = 0; i < frames; ++i)
        tone->data()[i] = static_cast<int16_t>(
            std::lrint(kAmplitude * std::sin(2 * M_PI * tone_hz * i / source_hz)));
    Mixer mixer(out_hz, cvk::testing::kBusFillers + 1);
    if (solo) cvk::testing::TakeEveryBusWithSilentVoices(mixer, tone);
    const int v = mixer.acquireVoice();
    mixer.setBuffer(v, tone);
    mixer.setFrequency(v, played_hz);
    mixer.play(v, 0);
    std::vector<int16_t> out(2 * size_t(outFrames));
    mixer.render(out.data(), outFrames);
    std::vector<std::complex<double>> x(kN);
    double w2sum = 0;
    for (uint32_t n = 0; n < kN; ++n) {
        const double t = 2 * M_PI * n / kN;
        const double w =
            0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        w2sum += w * w;
        x[n] = w * out[2 * size_t(skip + n)];
    }
    cvk::testing::Fft(x);
    // Amplitude of a line at bin k: the sum of the window's main lobe.
    auto level = [&](size_t k) {
        double p = 0;
        for (size_t j = k > 4 ? k - 4 : 0; j <= k + 4 && j <= kN / 2; ++j) p += std::norm(x[j]);
        return std::sqrt(p);
    };
    const double played_tone = tone_hz * speed;  // Hz at the output
    const size_t toneBin = size_t(std::lrint(played_tone * kN / out_hz));
    // A line of kAmplitude: its power over the +-4 bins of the window's lobe.
    const double ref = kAmplitude / 2 * std::sqrt(double(kN) * w2sum);
    if (passband) {
        const double g = 20 * std::log10(level(toneBin) / ref);
        f.ripple_db = std::max(f.ripple_db, std::fabs(g));
    }
    for (size_t k = 12; k + 12 < kN / 2; k += 9) {
        if (k + 12 > toneBin && k < toneBin + 12) continue;
        const double s = 20 * std::log10(std::max(level(k), 1e-9) / ref);
        if (s > f.spur_db) {
            f.spur_db = s;
            f.spurAt_hz = double(k) * out_hz / kN;
            f.spurSource = source_hz;
            f.spurPlayed = played_hz;
            f.spurTone_hz = tone_hz;
        }
    }
}

void BM_ResamplerFidelity(benchmark::State& state) {
    const auto out_hz = static_cast<uint32_t>(state.range(0));
    const bool solo = state.range(1) != 0;
    Fidelity f;
    for (auto _ : state) {
        f = Fidelity{};
        for (const uint32_t source : {8000u, 11025u, 22050u, 32000u, 44100u, 48000u, 96000u}) {
            // The player's cap for a chart of such sounds: the largest 5 %
            // step that keeps the rate at or below 100 kHz.
            const uint32_t cap = Mixer::kMaxFrequency_hz * 20 / source * 5;
            for (const uint32_t percent : {25u, 50u, 100u, 150u, 200u, 400u, 700u, cap}) {
                const uint32_t played = source * percent / 100;
                if (percent > cap || played == out_hz) continue;
                const double speed = percent / 100.0;
                const double lower = std::min(played, out_hz) / 2.0;  // Hz at the output
                for (const double share : {0.1, 0.5, 0.85, 0.95})
                    MeasureTone(source, played, out_hz, solo, share * lower / speed, share <= 0.85,
                                f);
                if (played > out_hz)
                    for (const double share : {0.05, 0.5, 0.9})
                        MeasureTone(source, played, out_hz, solo,
                                    (out_hz / 2.0 + share * (played - out_hz) / 2.0) / speed, false,
                                    f);
            }
        }
    }
    state.counters["worst_spur_db"] = f.spur_db;
    state.counters["ripple_db"] = f.ripple_db;
    state.SetLabel("worst: " + std::to_string(f.spurSource) + " Hz at " +
                   std::to_string(f.spurPlayed) + " Hz, tone " +
                   std::to_string(int(f.spurTone_hz)) + " Hz, line at " +
                   std::to_string(int(f.spurAt_hz)) + " Hz");
}
BENCHMARK(BM_ResamplerFidelity)
    ->ArgNames({"out_hz", "solo"})
    ->ArgsProduct({{44100, 48000}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

class DecodeFixture {
  public:
    explicit DecodeFixture(int format, const char* name) {
        path_ = (std::filesystem::temp_directory_path() /
                 (std::string("cvk_bench_") + std::to_string(getpid()) + name))
                    .string();
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 2;
        info.format = format;
        SNDFILE* f = sf_open(path_.c_str(), SFM_WRITE, &info);
        if (!f) std::abort();
        std::vector<short> block(4410 * 2);
        for (int s = 0; s < 100; ++s) {  // 10 s of a sweep with a little noise
            for (int i = 0; i < 4410; ++i) {
                const double t = (s * 4410 + i) / 44100.0;
                const short x = static_cast<short>(8000 * std::sin(2 * M_PI * (200 + 300 * t) * t) +
                                                   (std::rand() % 200));
                block[static_cast<size_t>(2 * i)] = x;
                block[static_cast<size_t>(2 * i + 1)] = static_cast<short>(-x);
            }
            sf_writef_short(f, block.data(), 4410);
        }
        sf_close(f);
    }
    ~DecodeFixture() { std::filesystem::remove(path_); }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

void Decode(benchmark::State& state, const DecodeFixture& file) {
    std::vector<char> dest;
    int64_t bytes = 0;
    for (auto _ : state) {
        cvk::clsSoundDecoder d;
        if (!d.soundOpen(file.path())) {
            state.SkipWithError("cannot decode the fixture");
            return;
        }
        dest.resize(d.soundGetSize());
        bytes += d.soundRead(dest.data(), static_cast<uint32_t>(dest.size()));
        d.soundClose();
        benchmark::DoNotOptimize(dest.data());
    }
    state.SetBytesProcessed(bytes);
    state.counters["audio_x"] =
        benchmark::Counter(static_cast<double>(bytes) / (44100.0 * 4), benchmark::Counter::kIsRate);
}

void BM_DecodeWav(benchmark::State& state) {
    static const DecodeFixture file(SF_FORMAT_WAV | SF_FORMAT_PCM_16, ".wav");
    Decode(state, file);
}
BENCHMARK(BM_DecodeWav)->Unit(benchmark::kMillisecond);

void BM_DecodeOgg(benchmark::State& state) {
    static const DecodeFixture file(SF_FORMAT_OGG | SF_FORMAT_VORBIS, ".ogg");
    Decode(state, file);
}
BENCHMARK(BM_DecodeOgg)->Unit(benchmark::kMillisecond);

}  // namespace
