// Mixer cost per second of output, and decoder throughput.
//
// BM_Mix/<voices>/<channels>/<rate_hz>: one second of 48 kHz stereo output
// with that many voices sounding at once, each resampled from `rate_hz`
// (44100 is a 44.1 kHz sound at normal speed on a 48 kHz device; 66150 the
// same sound at 150 %). The counter `core_pct` is the share of one core the
// mixer would take in real time.
// BM_Decode<Format>: a 10 s stereo 44.1 kHz file decoded to 16-bit PCM; the
// counter `audio_x` is seconds of sound decoded per second.
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/mixer.h"
#include "audio/sound_decoder.h"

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
    std::vector<int16_t> out(kOutputRate_hz * 2);
    for (auto _ : state) {
        state.PauseTiming();
        for (int v = 0; v < voices; ++v) mixer.play(v, static_cast<uint32_t>(v * 7));
        state.ResumeTiming();
        mixer.render(out.data(), kOutputRate_hz);  // one second
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["core_pct"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 100.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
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
    std::vector<int16_t> out(kOutputRate_hz * 2);
    for (auto _ : state) {
        state.PauseTiming();
        for (int v = 0; v < kVoices; ++v) mixer.play(v, static_cast<uint32_t>(v * 7));
        state.ResumeTiming();
        mixer.render(out.data(), kOutputRate_hz);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["core_pct"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 100.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MixSpread)->ArgName("ch")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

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
