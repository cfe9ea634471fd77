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
#include <string>
#include <string_view>
#include <vector>

namespace cvk {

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
    int32_t soundOpen(const std::string& path);
    // Bytes of the fully decoded PCM data; 0 when nothing is open.
    uint32_t soundGetSize() const;
    // Copies the decoded PCM (interleaved signed 16-bit, native byte order)
    // into `dest`, at most `size` bytes; returns the number of bytes written.
    uint32_t soundRead(void* dest, uint32_t size) const;
    // Fills `record` (kWaveFormatRecordBytes bytes, little-endian WAVEFORMATEX:
    // tag 1, channels, rate, bytes per second, block align, 16 bits, extra 0).
    // Leaves it untouched when nothing is open.
    void soundGetFormat(void* record) const;
    // Releases the open sound (does nothing when none is open).
    void soundClose();
    // While `flag` (may be null) is set, soundOpen stops between chunks and
    // fails: a decode abandoned for a new chart ends quickly.
    void setCancelFlag(const std::atomic<bool>* flag) { cancel_ = flag; }

  private:
    std::vector<int16_t> pcm_;
    int32_t channels_ = 0;
    int32_t rate_hz_ = 0;
    bool open_ = false;
    const std::atomic<bool>* cancel_ = nullptr;
};

// 32-bit FNV-1a hash (offset basis 2166136261, prime 16777619) of the bytes:
// a stable name for a text, the same on every run and every machine.
uint32_t soundGetHash32(std::string_view bytes);

}  // namespace cvk
