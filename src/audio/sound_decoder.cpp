#include "audio/sound_decoder.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>

namespace cvk {

namespace {

// Largest decoded size accepted: byte offsets into a sound are signed 32-bit.
constexpr uint64_t kMaxPcmBytes = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
constexpr int kMaxChannels = 8;
constexpr int kMinRate_hz = 1000;
constexpr int kMaxRate_hz = 384000;

void PutLE16(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}
void PutLE32(unsigned char* p, uint32_t v) {
    PutLE16(p, v & 0xFFFF);
    PutLE16(p + 2, v >> 16);
}

// -1 ... 1 to 16 bits with the scale libsndfile uses for 16-bit data (1/32768),
// so integer data stored as float comes back exactly; louder samples clip.
int16_t FloatToSample(float x) {
    const float scaled = x * 32768.0f;
    if (!(scaled > -32768.0f)) return -32768;  // also NaN
    if (scaled >= 32767.0f) return 32767;
    return static_cast<int16_t>(std::lrint(scaled));
}

// Whether the file starts with the signature of a common sound container:
// RIFF/RF64 (WAV), OggS, fLaC, FORM (AIFF), ID3 or an MPEG audio frame.
bool LooksLikeSound(const std::string& path) {
    unsigned char b[4] = {};
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    const size_t n = std::fread(b, 1, sizeof b, f);
    std::fclose(f);
    if (n < 4) return false;
    auto is = [&](const char* sig) { return std::memcmp(b, sig, 4) == 0; };
    if (is("RIFF") || is("RF64") || is("OggS") || is("fLaC") || is("FORM")) return true;
    if (std::memcmp(b, "ID3", 3) == 0) return true;
    return b[0] == 0xFF && (b[1] & 0xE0) == 0xE0;
}

}  // namespace

int32_t clsSoundDecoder::soundOpen(const std::string& path) {
    soundClose();
    // Only regular files: opening a FIFO or a device named by a chart could block.
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;

    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    // A failed sf_open writes its log into one buffer of the library's own,
    // so two failing opens on two threads would write it at once. A file
    // that does not start like a sound (a fallback candidate of another
    // kind, the usual failure) is opened under a lock; files that do are
    // opened freely, as the codec set-up inside sf_open is most of a short
    // sound's decode.
    SNDFILE* file = nullptr;
    if (LooksLikeSound(path)) {
        file = sf_open(path.c_str(), SFM_READ, &info);
    } else {
        static std::mutex openMutex;
        std::lock_guard<std::mutex> lock(openMutex);
        file = sf_open(path.c_str(), SFM_READ, &info);
    }
    if (!file) return 0;
    if (info.channels < 1 || info.channels > kMaxChannels || info.samplerate < kMinRate_hz ||
        info.samplerate > kMaxRate_hz) {
        sf_close(file);
        return 0;
    }
    // Decoded float data (Vorbis, MP3) that overshoots clips rather than wraps.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);

    // Decode in chunks rather than trusting the header's frame count: a damaged
    // header may claim far more (or fewer) frames than the file holds.
    const size_t ch = static_cast<size_t>(info.channels);
    constexpr size_t kChunkFrames = 16384;
    // libsndfile hands float and double samples to the 16-bit reader without
    // scaling, so those are read as floats (-1 ... 1) and converted here.
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    const bool floatData = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
    std::vector<int16_t> pcm;
    std::vector<float> floats;
    try {
        if (floatData) floats.resize(kChunkFrames * ch);
        // Reserve from the header's count only when it is plausible for the
        // file's size, so a lying header cannot make us allocate gigabytes.
        const uint64_t plausible = static_cast<uint64_t>(st.st_size) * 64u + (1u << 20);
        if (info.frames > 0 &&
            static_cast<uint64_t>(info.frames) * ch * 2 <= std::min(kMaxPcmBytes, plausible))
            pcm.reserve(static_cast<size_t>(info.frames) * ch);
        for (;;) {
            size_t have = pcm.size();
            if (cancel_ && cancel_->load(std::memory_order_relaxed)) {
                sf_close(file);
                return 0;
            }
            if ((have + kChunkFrames * ch) * 2 > kMaxPcmBytes) {
                sf_close(file);
                return 0;
            }
            pcm.resize(have + kChunkFrames * ch);
            sf_count_t got = 0;
            if (floatData) {
                got = sf_readf_float(file, floats.data(), static_cast<sf_count_t>(kChunkFrames));
                for (size_t k = 0; k < static_cast<size_t>(std::max<sf_count_t>(got, 0)) * ch; ++k)
                    pcm[have + k] = FloatToSample(floats[k]);
            } else {
                got =
                    sf_readf_short(file, pcm.data() + have, static_cast<sf_count_t>(kChunkFrames));
            }
            if (got < 0) got = 0;
            pcm.resize(have + static_cast<size_t>(got) * ch);
            if (got == 0) break;
        }
    } catch (...) {  // out of memory
        sf_close(file);
        return 0;
    }
    sf_close(file);
    if (pcm.empty()) return 0;
    int32_t outChannels = info.channels;
    if (ch > 2) {
        // The mixer plays mono and stereo; fold more channels into a stereo
        // pair (even-numbered channels left, odd-numbered right).
        const size_t frames = pcm.size() / ch;
        for (size_t f = 0; f < frames; ++f) {
            int32_t l = 0, r = 0;
            for (size_t c = 0; c < ch; ++c) (c % 2 == 0 ? l : r) += pcm[f * ch + c];
            const int32_t nl = static_cast<int32_t>((ch + 1) / 2),
                          nr = static_cast<int32_t>(ch / 2);
            pcm[f * 2] = static_cast<int16_t>(l / nl);
            pcm[f * 2 + 1] = static_cast<int16_t>(r / nr);
        }
        pcm.resize(frames * 2);
        outChannels = 2;
    }
    pcm.shrink_to_fit();
    pcm_ = std::move(pcm);
    channels_ = outChannels;
    rate_hz_ = info.samplerate;
    open_ = true;
    return 1;
}

uint32_t clsSoundDecoder::soundGetSize() const {
    return open_ ? static_cast<uint32_t>(pcm_.size() * sizeof(int16_t)) : 0u;
}

uint32_t clsSoundDecoder::soundRead(void* dest, uint32_t size) const {
    if (!open_ || !dest) return 0;
    uint32_t n = std::min(size, soundGetSize());
    n -= n % sizeof(int16_t);
    std::memcpy(dest, pcm_.data(), n);
    return n;
}

void clsSoundDecoder::soundGetFormat(void* record) const {
    if (!open_ || !record) return;
    unsigned char r[kWaveFormatRecordBytes] = {};
    const uint32_t blockAlign = static_cast<uint32_t>(channels_) * 2;
    PutLE16(r + 0, 1);  // PCM
    PutLE16(r + 2, static_cast<uint32_t>(channels_));
    PutLE32(r + 4, static_cast<uint32_t>(rate_hz_));
    PutLE32(r + 8, static_cast<uint32_t>(rate_hz_) * blockAlign);
    PutLE16(r + 12, blockAlign);
    PutLE16(r + 14, 16);
    PutLE16(r + 16, 0);
    std::memcpy(record, r, sizeof r);
}

void clsSoundDecoder::soundClose() {
    pcm_.clear();
    pcm_.shrink_to_fit();
    channels_ = 0;
    rate_hz_ = 0;
    open_ = false;
}

uint32_t soundGetHash32(std::string_view bytes) {
    uint32_t h = 2166136261u;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

}  // namespace cvk
