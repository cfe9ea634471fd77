#pragma once
// The sound decoder: turns a sound file into 16-bit PCM with the file's own
// sample rate and channel count (files of more than two channels are folded
// into a stereo pair, the most the mixer plays). Built on libsndfile, which recognises the
// format from the file's content (WAV in its PCM, float and ADPCM variants,
// OGG Vorbis, FLAC, MP3 and more), never from its extension.
//
// One decoder object holds at most one open sound. Use: soundOpen, then
// soundGetSize, soundRead, soundGetFormat, soundClose. A decoder object is
// used by one thread at a time (the loader on the main thread); it holds no
// shared state, so separate objects may work on separate threads.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace cvk {

// Allocator for sample storage that leaves new elements uninitialised: the
// decoder writes every sample it keeps and zeroes the padding itself, so a
// sound's memory is written once rather than zeroed first and filled after.
template <typename T>
struct UninitAllocator {
    using value_type = T;
    UninitAllocator() = default;
    template <typename U>
    UninitAllocator(const UninitAllocator<U>&) noexcept {}
    T* allocate(size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T* p, size_t n) noexcept { std::allocator<T>().deallocate(p, n); }
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
    friend bool operator==(const UninitAllocator&, const UninitAllocator&) { return true; }
};

// Interleaved 16-bit samples. resize() leaves new samples unwritten; the
// (count, value) constructor fills.
using SampleVector = std::vector<int16_t, UninitAllocator<int16_t>>;

// Size of the wave format record that soundGetFormat fills (WAVEFORMATEX layout).
inline constexpr size_t kWaveFormatRecordBytes = 18;

class clsSoundDecoder {
  public:
    clsSoundDecoder() = default;
    ~clsSoundDecoder() { soundClose(); }
    clsSoundDecoder(const clsSoundDecoder&) = delete;
    clsSoundDecoder& operator=(const clsSoundDecoder&) = delete;

    // Opens and decodes the file at `path` completely. Non-zero when the file
    // holds at least one decodable sample frame; 0 otherwise (missing,
    // not a regular file, unknown format, corrupt header, no audio data, or
    // more than 2^31 bytes of PCM). A file whose data is cut short or damaged
    // part way decodes to the frames read before the damage. Nothing stays
    // open after a failure; a sound already open is closed first.
    int32_t soundOpen(const std::string& path) { return soundOpen(path, 0); }
    // The same, with `padFrames` silent frames kept before and after the
    // decoded data (of the decoded channel count), so soundTakePadded can hand
    // the storage on as it is, without a copy.
    int32_t soundOpen(const std::string& path, uint32_t padFrames);
    // Bytes of the fully decoded PCM data; 0 when nothing is open.
    uint32_t soundGetSize() const;
    // Copies the decoded PCM (interleaved signed 16-bit, native byte order)
    // into `dest`, at most `size` bytes; returns the number of bytes written.
    uint32_t soundRead(void* dest, uint32_t size) const;
    // Fills `record` (kWaveFormatRecordBytes bytes, little-endian WAVEFORMATEX:
    // tag 1, channels, rate, bytes per second, block align, 16 bits, extra 0).
    // Leaves it untouched when nothing is open.
    void soundGetFormat(void* record) const;
    // Moves the open sound's storage out: padFrames silent frames, the
    // decoded data (soundGetSize bytes), padFrames silent frames; closes it.
    SampleVector soundTakePadded();
    // Releases the open sound (does nothing when none is open).
    void soundClose();
    // While `flag` (may be null) is set, soundOpen stops between chunks and
    // fails: a decode abandoned for a new chart ends quickly.
    void setCancelFlag(const std::atomic<bool>* flag) { cancel_ = flag; }
    // Why the last soundOpen failed ("cannot decode: not a sound file",
    // "refused: 12 channels (at most 8)", ...); empty after a success.
    const std::string& refusal() const { return refusal_; }

  private:
    SampleVector pcm_;  // padding, data, padding
    size_t lead_ = 0;   // samples of padding before the data
    size_t samples_ = 0;
    int32_t channels_ = 0;
    int32_t rate_hz_ = 0;
    bool open_ = false;
    const std::atomic<bool>* cancel_ = nullptr;
    std::string refusal_;
};

// 32-bit FNV-1a hash (offset basis 2166136261, prime 16777619) of the bytes:
// a stable name for a text, the same on every run and every machine.
uint32_t soundGetHash32(std::string_view bytes);

}  // namespace cvk
