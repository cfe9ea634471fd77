#include "audio/sound_decoder.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

namespace cvk {

namespace {

// Largest decoded size accepted: byte offsets into a sound are signed 32-bit.
constexpr uint64_t kMaxPcmBytes = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
constexpr int kMaxChannels = 8;
constexpr int kMinRate_hz = 1000;
constexpr int kMaxRate_hz = 384000;
constexpr const char* kTooLongText = "refused: more than 2 GiB of decoded samples";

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

// Writes one byte of each memory page of the block, so its fresh pages fault
// in here, in the decoding thread, rather than inside the library's read()
// into the block: a page fault taken while the kernel copies file data is
// far slower, and with many threads reading at once they queue on the
// process's memory-map lock (the WAV load on 15 threads took several times
// longer than with the block touched first).
void TouchPages(void* block, size_t bytes) {
    static const size_t page = [] {
        const long n = sysconf(_SC_PAGESIZE);
        return n > 0 ? static_cast<size_t>(n) : size_t{4096};
    }();
    auto* p = static_cast<unsigned char*>(block);
    for (size_t off = 0; off < bytes; off += page) p[off] = 0;
}

// An open libsndfile handle; closed when it goes.
struct SndFileClose {
    void operator()(SNDFILE* file) const noexcept { sf_close(file); }
};
using SndFileHandle = std::unique_ptr<SNDFILE, SndFileClose>;

// Opens `path` for decoding: a regular file only (opening a FIFO or a device
// named by a chart could block), in a format libsndfile recognises, of 1 to
// kMaxChannels channels and a rate in [kMinRate_hz, kMaxRate_hz]. Fills
// `info` and `fileBytes` (the file's size); null when any of it fails, with
// the reason in `refusal`.
SndFileHandle OpenChecked(const std::string& path, SF_INFO& info, uint64_t& fileBytes,
                          std::string& refusal) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        refusal = "cannot be read";
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        refusal = "not a regular file";
        return nullptr;
    }
    fileBytes = static_cast<uint64_t>(st.st_size);
    std::memset(&info, 0, sizeof info);
    // A failed sf_open writes its log into one buffer of the library's own,
    // so two failing opens on two threads would write it at once. A file
    // that does not start like a sound (a fallback candidate of another
    // kind, the usual failure) is opened under a lock; files that do are
    // opened freely, as the codec set-up inside sf_open is most of a short
    // sound's decode.
    SndFileHandle file;
    const bool looksLikeSound = LooksLikeSound(path);
    if (looksLikeSound) {
        file.reset(sf_open(path.c_str(), SFM_READ, &info));
    } else {
        static std::mutex openMutex;
        std::lock_guard<std::mutex> lock(openMutex);
        file.reset(sf_open(path.c_str(), SFM_READ, &info));
    }
    if (!file) {
        refusal = looksLikeSound ? "cannot decode: damaged or of an unknown kind"
                                 : "cannot decode: not a sound file";
        return nullptr;
    }
    if (info.channels < 1 || info.channels > kMaxChannels) {
        refusal = "refused: " + std::to_string(info.channels) + " channels (at most " +
                  std::to_string(kMaxChannels) + ")";
        return nullptr;
    }
    if (info.samplerate < kMinRate_hz || info.samplerate > kMaxRate_hz) {
        refusal = "refused: " + std::to_string(info.samplerate) + " Hz (" +
                  std::to_string(kMinRate_hz) + " to " + std::to_string(kMaxRate_hz) + " Hz)";
        return nullptr;
    }
    // Decoded float data (Vorbis, MP3) that overshoots clips rather than wraps.
    sf_command(file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return file;
}

// Decodes every frame of `file` (as `info` describes it; `fileBytes` long) to
// 16-bit samples in `pcm`, after `lead` samples of room and with at least
// `tail` samples of room after them; `samples` is then the count decoded.
// False when the decode is cancelled, holds no sample, comes to more than
// kMaxPcmBytes, or runs out of memory, with the reason in `refusal`.
//
// The decode goes in chunks rather than trusting the header's frame count: a
// damaged header may claim far more (or fewer) frames than the file holds.
// The samples go straight to their final place after the leading room; room
// is sized from the header's count when that is plausible, and a small probe
// read tells whether the file holds more before it grows.
bool ReadAll(SNDFILE* file, const SF_INFO& info, uint64_t fileBytes, size_t lead, size_t tail,
             const std::atomic<bool>* cancel, SampleVector& pcm, size_t& samples,
             std::string& refusal) {
    const size_t ch = static_cast<size_t>(info.channels);
    constexpr size_t kChunkFrames = 16384;
    constexpr size_t kProbeFrames = 256;
    // The largest decode accepted: as many samples as leave room for one
    // more chunk within kMaxPcmBytes.
    const uint64_t maxSamples =
        kMaxPcmBytes / 2 > kChunkFrames * ch ? kMaxPcmBytes / 2 - kChunkFrames * ch : 0;
    // libsndfile hands float and double samples to the 16-bit reader without
    // scaling, so those are read as floats (-1 ... 1) and converted here.
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    const bool floatData = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
    std::vector<float> floats;
    size_t have = lead;  // write position
    try {
        if (floatData) floats.resize(kChunkFrames * ch);
        // Room from the header's count only when it is plausible for the
        // file's size, so a lying header cannot make us allocate gigabytes.
        const uint64_t plausible = fileBytes * 64u + (1u << 20);
        size_t roomFrames = kChunkFrames;
        if (info.frames > 0 &&
            static_cast<uint64_t>(info.frames) * ch * 2 <= std::min(kMaxPcmBytes, plausible))
            roomFrames = static_cast<size_t>(info.frames);
        pcm.resize(lead + roomFrames * ch + tail);
        TouchPages(pcm.data(), pcm.size() * sizeof(int16_t));
        // Reads up to `frames` frames into `dest` (16-bit), converting floats.
        auto readInto = [&](int16_t* dest, size_t frames) -> size_t {
            sf_count_t got = 0;
            if (floatData) {
                got = sf_readf_float(file, floats.data(), static_cast<sf_count_t>(frames));
                for (size_t k = 0; k < static_cast<size_t>(std::max<sf_count_t>(got, 0)) * ch; ++k)
                    dest[k] = FloatToSample(floats[k]);
            } else {
                got = sf_readf_short(file, dest, static_cast<sf_count_t>(frames));
            }
            return got > 0 ? static_cast<size_t>(got) : 0;
        };
        int16_t probe[kProbeFrames * kMaxChannels];
        for (;;) {
            if (cancel && cancel->load(std::memory_order_relaxed)) {
                refusal = "cancelled";
                return false;
            }
            if (have - lead > maxSamples) {
                refusal = kTooLongText;
                return false;
            }
            const size_t room = (pcm.size() - tail - have) / ch;
            if (room > 0) {
                const size_t got = readInto(pcm.data() + have, std::min(room, kChunkFrames));
                if (got == 0) break;
                have += got * ch;
                continue;
            }
            // Full: see whether the file holds more before making room.
            const size_t got = readInto(probe, kProbeFrames);
            if (got == 0) break;
            const size_t grow = std::max(kChunkFrames, (have - lead) / ch / 2);
            pcm.resize(pcm.size() + grow * ch);
            // Only the room past the samples already decoded: they must stay.
            TouchPages(pcm.data() + have, (pcm.size() - have) * sizeof(int16_t));
            std::memcpy(pcm.data() + have, probe, got * ch * sizeof(int16_t));
            have += got * ch;
        }
    } catch (...) {  // out of memory
        refusal = "out of memory";
        return false;
    }
    samples = have - lead;
    if (samples == 0) refusal = "cannot decode: no sound data";
    if (samples > maxSamples) refusal = kTooLongText;
    return samples > 0 && samples <= maxSamples;
}

// The mixer plays mono and stereo: folds the `samples` samples of `ch` (more
// than 2) channels at `data` into stereo pairs in place, even-numbered
// channels left and odd-numbered right, each side the mean of its channels.
// Returns the samples left.
size_t FoldToStereo(int16_t* data, size_t samples, size_t ch) {
    const size_t frames = samples / ch;
    const int32_t nl = static_cast<int32_t>((ch + 1) / 2), nr = static_cast<int32_t>(ch / 2);
    for (size_t f = 0; f < frames; ++f) {
        int32_t l = 0, r = 0;
        for (size_t c = 0; c < ch; ++c) (c % 2 == 0 ? l : r) += data[f * ch + c];
        data[f * 2] = static_cast<int16_t>(l / nl);
        data[f * 2 + 1] = static_cast<int16_t>(r / nr);
    }
    return frames * 2;
}

}  // namespace

int32_t clsSoundDecoder::soundOpen(const std::string& path, uint32_t padFrames) {
    soundClose();
    refusal_.clear();
    SF_INFO info;
    uint64_t fileBytes = 0;
    SndFileHandle file = OpenChecked(path, info, fileBytes, refusal_);
    if (!file) return 0;
    const size_t ch = static_cast<size_t>(info.channels);
    // The padding is of the channel count after the fold.
    const size_t lead = static_cast<size_t>(padFrames) * std::min<size_t>(ch, 2);
    const size_t tail = lead;
    SampleVector pcm;
    size_t samples = 0;
    if (!ReadAll(file.get(), info, fileBytes, lead, tail, cancel_, pcm, samples, refusal_))
        return 0;
    file.reset();
    int32_t outChannels = info.channels;
    if (ch > 2) {
        samples = FoldToStereo(pcm.data() + lead, samples, ch);
        outChannels = 2;
    }
    pcm.resize(lead + samples + tail);  // never grows: the tail's room is kept
    std::fill(pcm.begin(), pcm.begin() + static_cast<std::ptrdiff_t>(lead), int16_t{0});
    std::fill(pcm.end() - static_cast<std::ptrdiff_t>(tail), pcm.end(), int16_t{0});
    // Give back room a lying header or the channel fold left unused.
    if (pcm.capacity() - pcm.size() > pcm.size() / 8 + 4096) {
        try {
            pcm.shrink_to_fit();
        } catch (...) {  // keep the larger block
        }
    }
    pcm_ = std::move(pcm);
    lead_ = lead;
    samples_ = samples;
    channels_ = outChannels;
    rate_hz_ = info.samplerate;
    open_ = true;
    return 1;
}

uint32_t clsSoundDecoder::soundGetSize() const {
    return open_ ? static_cast<uint32_t>(samples_ * sizeof(int16_t)) : 0u;
}

uint32_t clsSoundDecoder::soundRead(void* dest, uint32_t size) const {
    if (!open_ || !dest) return 0;
    uint32_t n = std::min(size, soundGetSize());
    n -= n % sizeof(int16_t);
    std::memcpy(dest, pcm_.data() + lead_, n);
    return n;
}

SampleVector clsSoundDecoder::soundTakePadded() {
    SampleVector out;
    if (open_) out.swap(pcm_);
    soundClose();
    return out;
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
    SampleVector().swap(pcm_);
    lead_ = 0;
    samples_ = 0;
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
