#pragma once
// Small sound files written at run time with libsndfile, for the decoder and
// the sound buffer tests.
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace cvk::testing {

// A fresh folder under the system's temporary folder, removed at the end.
class TempFolder {
  public:
    TempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "cvk_audio_XXXXXX").string();
        path_ = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Writes interleaved 16-bit samples in the given libsndfile format; true on success.
inline bool WriteSound(const std::string& path, int format, int rate_hz, int channels,
                       const std::vector<int16_t>& samples) {
    SF_INFO info{};
    info.samplerate = rate_hz;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    const sf_count_t frames = static_cast<sf_count_t>(samples.size()) / channels;
    bool ok;
    const int subtype = format & SF_FORMAT_SUBMASK;
    if (subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE) {
        // Float files hold -1 ... 1.
        std::vector<float> x(samples.size());
        for (size_t i = 0; i < x.size(); ++i) x[i] = samples[i] / 32768.0f;
        ok = sf_writef_float(f, x.data(), frames) == frames;
    } else {
        ok = sf_writef_short(f, samples.data(), frames) == frames;
    }
    sf_close(f);
    return ok;
}

// A sine of `freq_hz` at `amplitude`, `frames` long, the same on every channel.
inline std::vector<int16_t> Sine(int frames, int channels, double freq_hz, int rate_hz,
                                 double amplitude) {
    std::vector<int16_t> s(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            s[static_cast<size_t>(i) * channels + c] = static_cast<int16_t>(
                std::lrint(amplitude * std::sin(2.0 * M_PI * freq_hz * i / rate_hz)));
    return s;
}

// Samples that differ from frame to frame, so an offset shows: frame i, channel c.
inline std::vector<int16_t> Ramp(int frames, int channels) {
    std::vector<int16_t> s(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            s[static_cast<size_t>(i) * channels + c] =
                static_cast<int16_t>((i * 7 + c * 1000) % 20000 - 10000);
    return s;
}

inline std::vector<int16_t> Constant(int frames, int channels, int16_t value) {
    return std::vector<int16_t>(static_cast<size_t>(frames) * channels, value);
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace cvk::testing
