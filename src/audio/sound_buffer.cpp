/*
 * Carries one sound from file to mixer voice: the file is decoded into 16-bit PCM, the PCM is
 * attached to a voice, and later calls start, stop or adjust that voice. Loading goes through
 * init, DecodeSoundFile and installDecoded, while a slice shares the path from setBuffer on. A
 * buffer must be bound to a device before it can take data, and playback calls do nothing until it
 * holds a sound. Starting, pausing and seeking meet in resumeOffset_, a byte position that begin
 * consumes, and in startTime_ with the list of recent starts, from which pause works out how far
 * the sound has got.
 */
#include "audio/sound_buffer.h"

#include <cmath>

#include "audio/audio_state.h"
#include "audio/mixer.h"
#include "audio/sound_decoder.h"
#include "base/error.h"
#include "base/file_finder.h"
#include "base/settings.h"

namespace cvk {

namespace {

constexpr int32_t kBgmChannel = 2;
constexpr int32_t kMineKind = -32768;
// Bits of Settings::autoPlay that may be combined: 5 lets the background channel and the mines
// sound and silences the keys.
constexpr int32_t kAutoPlayBgm = 1, kAutoPlayKeys = 2, kAutoPlayMines = 4;

// Built byte by byte, so the result depends on neither the host's byte order nor the alignment of
// p.
uint32_t GetLE16(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
}
// The low half comes first: bytes 44 AC 00 00 (hex) give 0xAC44, which is 44100.
uint32_t GetLE32(const unsigned char* p) {
    return GetLE16(p) | (GetLE16(p + 2) << 16);
}

}  // namespace

double Log10(double x) {
    return std::log(x) / std::log(10.0);
}

// The early returns keep zero and negative percents away from the logarithm and cap the result at
// 0, so nothing is amplified. 50 gives log10(0.5) * 20 * 100, about -602.
int32_t VolumeToAttenuation(float per) {
    if (per <= 0.0f) return Mixer::kSilence_cB;
    if (per >= 100.0f) return 0;
    return ToInt32(Log10(static_cast<double>(per) * 0.01) * 20.0 * 100.0);
}

// Attenuates the side opposite the pan and uses the sign for the direction: 50 gives 602, -50
// gives -602, and 0 gives 0 because the full 100 percent is left on both sides.
int32_t PanFromPercent(float per) {
    if (per >= 0.0f) return -VolumeToAttenuation(100.0f - per);
    return VolumeToAttenuation(100.0f + per);
}

void clsSoundBuffer::bindDevice(AudioState& audio, const Settings& settings, const Fixed& nowTime,
                                std::span<const float> lanePan) {
    // Has to run while audio_ still names the old device, since clear() detaches the PCM from the
    // voice held there.
    clear();
    const bool sameMixer = audio_ == &audio && hasDevice();
    audio_ = &audio;
    settings_ = &settings;
    nowTime_ = &nowTime;
    lanePan_ = lanePan;
    if (!sameMixer) {
        boundGeneration_ = audio.mixer ? audio.mixer->generation() : 0;
        voice_ = audio.mixer ? audio.mixer->acquireVoice() : -1;
    }
}

void clsSoundBuffer::bindLike(const clsSoundBuffer& other) {
    if (!other.hasDevice()) return;
    bindDevice(*other.audio_, *other.settings_, *other.nowTime_, other.lanePan_);
}

// The PCM is detached before the voice goes back. A voice number from an earlier mixer is just
// forgotten, because in the present mixer the same number may belong to another sound.
void clsSoundBuffer::releaseVoice() {
    clear();
    if (hasDevice()) audio_->mixer->releaseVoice(voice_);
    voice_ = -1;
    boundGeneration_ = 0;
}

uint32_t clsSoundBuffer::frameCount() const {
    return buffer_ ? buffer_->frames() : 0;
}

bool clsSoundBuffer::installSlice(const clsSoundBuffer& whole, uint32_t first, uint32_t frames) {
    clear();
    if (!whole.initialized_ || !whole.buffer_ || !whole.hasDevice()) return false;
    std::shared_ptr<const PcmData> slice = PcmData::Slice(whole.buffer_, first, frames);
    if (!slice) return false;
    // A live voice on the same device is reused; otherwise a new one is taken, and the generation
    // is stored with it so that hasDevice() accepts it.
    if (!hasDevice() || audio_ != whole.audio_) {
        if (hasDevice()) audio_->mixer->releaseVoice(voice_);
        audio_ = whole.audio_;
        boundGeneration_ = whole.boundGeneration_;
        voice_ = audio_->mixer->acquireVoice();
        if (voice_ < 0) return false;
    }
    settings_ = whole.settings_;
    nowTime_ = whole.nowTime_;
    lanePan_ = whole.lanePan_;
    try {
        mixer().setBuffer(voice_, slice);
    } catch (...) {
        clear();
        return false;
    }
    waveFormat_ = whole.waveFormat_;
    buffer_ = std::move(slice);
    // For 16-bit stereo at 44.1 kHz, 22050 frames * 4 bytes / 176400 bytes per second gives 500
    // ms.
    length_ms_ = static_cast<float>(static_cast<double>(frames) * waveFormat_.blockAlign /
                                    waveFormat_.avgBytesPerSec * 1000.0);
    loadedName_ = whole.loadedName_;
    initialized_ = true;
    return true;
}

Mixer& clsSoundBuffer::mixer() const {
    if (!hasDevice()) RaiseError(kErrInvalidCall);
    return *audio_->mixer;
}

// The generation ties voice_ to the mixer that issued it: once that mixer is replaced this turns
// false, even though audio_ and voice_ still look valid.
bool clsSoundBuffer::hasDevice() const {
    return audio_ && audio_->mixer && audio_->mixer->generation() == boundGeneration_ &&
           voice_ >= 0;
}

Fixed clsSoundBuffer::nowTime() const {
    return nowTime_ ? *nowTime_ : Fixed{};
}

bool DecodeSoundFile(const std::string& path, DecodedSound& out, const std::atomic<bool>* cancel,
                     std::string* refusal) {
    clsSoundDecoder decoder;
    decoder.setCancelFlag(cancel);
    auto refuse = [refusal](const std::string& why) {
        if (refusal) *refusal = why;
        return false;
    };
    if (!decoder.soundOpen(path, PcmData::kPadFrames)) return refuse(decoder.refusal());
    try {
        const uint32_t size = decoder.soundGetSize();
        // Fields sit at fixed offsets: channels at 2, sample rate at 4, bytes per second at 8,
        // block align at 12, bits per sample at 14. The tag at offset 0 is not read; 1, plain PCM,
        // is stored instead.
        unsigned char record[kWaveFormatRecordBytes] = {};
        decoder.soundGetFormat(record);
        WaveFormat f;
        f.formatTag = 1;
        f.channels = static_cast<uint16_t>(GetLE16(record + 2));
        f.samplesPerSec = GetLE32(record + 4);
        f.avgBytesPerSec = GetLE32(record + 8);
        f.blockAlign = static_cast<uint16_t>(GetLE16(record + 12));
        f.bitsPerSample = static_cast<uint16_t>(GetLE16(record + 14));
        // The device takes 16-bit mono or stereo PCM at 100 ... 100000 Hz only.
        if (f.bitsPerSample != 16 || f.channels < 1 || f.channels > 2 ||
            f.blockAlign != f.channels * 2 || f.samplesPerSec < Mixer::kMinFrequency_hz ||
            f.samplesPerSec > Mixer::kMaxFrequency_hz)
            return refuse("refused: " + std::to_string(f.samplesPerSec) +
                          " Hz is outside the device's " + std::to_string(Mixer::kMinFrequency_hz) +
                          " to " + std::to_string(Mixer::kMaxFrequency_hz) + " Hz");
        // The buffer the voice will play is the decoder's own storage, padding
        // included: the samples are written once, where the mixer reads them.
        const uint32_t n = size - size % f.blockAlign;
        // Size and format are read before the storage is taken from the decoder. A trailing
        // partial frame is not counted: 1003 bytes of 4-byte frames make 250 frames, and the
        // length is worked out from 1000 bytes.
        std::shared_ptr<PcmData> pcm = PcmData::Adopt(
            decoder.soundTakePadded(), size / f.blockAlign, f.channels, f.samplesPerSec);
        if (!pcm) return refuse("out of memory");
        if (refusal) refusal->clear();
        out.pcm = std::move(pcm);
        out.format = f;
        out.length_ms = static_cast<float>(static_cast<double>(n) / f.avgBytesPerSec * 1000.0);
        return true;
    } catch (...) {  // no memory
        return refuse("out of memory");
    }
}

// The voice takes the PCM before any field is filled in, so a failure leaves the buffer empty with
// just the reason set. hasDevice() then tells a missing device from one that refused the data.
bool clsSoundBuffer::installDecoded(DecodedSound sound, const std::string& origin) {
    clear();
    try {
        Mixer& device = mixer();
        device.setBuffer(voice_, sound.pcm);
    } catch (...) {
        clear();
        refusal_ = hasDevice() ? "the sound device refused it" : "no sound device";
        return false;
    }
    waveFormat_ = sound.format;
    buffer_ = std::move(sound.pcm);
    length_ms_ = sound.length_ms;
    loadedName_ = origin;
    refusal_.clear();
    initialized_ = true;
    return true;
}

bool clsSoundBuffer::init(const std::string& fileName) {
    clear();
    DecodedSound sound;
    if (!DecodeSoundFile(fileName, sound, nullptr, &refusal_)) return false;
    return installDecoded(std::move(sound), fileName);
}

// A matching name skips decoding and merely sets initialized_ again, which revives a sound after
// Reset(), since that keeps the PCM and the name. init() stores the full path as the name, so the
// origin must be written over it for the next comparison to match.
bool clsSoundBuffer::initFromFile(const clsFileFinder& file, bool blnForceReload) {
    if (file.getOrigin() != loadedName_ || blnForceReload) {
        if (!init(file.getFullPath())) return false;
    }
    loadedName_ = file.getOrigin();
    initialized_ = true;
    return true;
}

// Empties the buffer but keeps its binding and its voice, so another sound can be loaded straight
// away. refusal_ also survives, for the caller to read after a failed load.
void clsSoundBuffer::clear() {
    waveFormat_ = {};
    length_ms_ = 0.0f;
    loadedName_.clear();
    Reset();
    if (buffer_ && audio_ && audio_->mixer && voice_ >= 0)
        audio_->mixer->setBuffer(voice_, nullptr);
    buffer_.reset();
}

// Resets the play state without touching the voice, the PCM or the loaded name; the voice is not
// stopped here.
void clsSoundBuffer::Reset() {
    initialized_ = false;
    paused_ = false;
    playChannel_ = 0;
    playAttr_ = 8192;
    startTime_ = Fixed{};
    resumeOffset_ = 0;
    queued_ = false;
    startCount_ = 0;
}

// A fresh start discards the history, while an object's start is appended. When all eight places
// are taken the oldest is dropped, so startTime_ still has its entry at the end.
void clsSoundBuffer::noteStart(Fixed chartTime, bool fresh) {
    if (fresh) startCount_ = 0;
    if (startCount_ == kKeptStarts) {
        std::move(starts_.begin() + 1, starts_.end(), starts_.begin());
        --startCount_;
    }
    // Only an object's start can lie ahead of the clock; one from a set
    // position or a resume began when it was given.
    starts_[static_cast<size_t>(startCount_++)] = StartRecord{chartTime, !fresh};
}

bool clsSoundBuffer::exact() const {
    return settings_ && settings_->exactTiming && audio_;
}

void clsSoundBuffer::play(int32_t ch, int32_t attr) {
    begin(ch, attr, nullptr);
}

// Without exact timing the object's time is dropped, and the start counts from the chart clock and
// honours a position set earlier.
void clsSoundBuffer::schedule(int32_t ch, int32_t attr, Fixed objectTime) {
    begin(ch, attr, exact() ? &objectTime : nullptr);
}

// The chart time in queuedMs_ is the lasting value; the output frame is derived from it anew under
// the current schedule. A device that has gone away is ignored.
void clsSoundBuffer::restamp() {
    if (!initialized_ || !queued_ || !exact()) return;
    try {
        mixer().restamp(voice_, audio_->schedule.stampOf(queuedMs_));
    } catch (const RuntimeError&) {
    }
}

bool clsSoundBuffer::waitingStamp(uint64_t outputNow, uint64_t& stamp) const {
    if (!initialized_ || !queued_ || !exact()) return false;
    return hasDevice() && audio_->mixer->nextWaiting(voice_, outputNow, stamp);
}

void clsSoundBuffer::begin(int32_t ch, int32_t attr, const Fixed* objectTime) {
    if (!initialized_) return;
    try {
        // A new object sets the volume and the pan, which go to the device
        // with the start: the sound it cuts keeps its own until then.
        bool levels = false;
        int32_t volume_cB = 0, pan_cB = 0;
        // Channel 0 means play again as before: channel, attribute, volume and pan all stay as the
        // last start with a channel left them.
        if (ch != 0) {
            playChannel_ = ch;
            playAttr_ = attr;
            const bool inLanes = ch >= 9 && ch <= 26 && static_cast<size_t>(ch) < lanePan_.size();
            levels = true;
            volume_cB = VolumeToAttenuation(volumeRule());
            pan_cB = PanFromPercent(inLanes ? lanePan_[static_cast<size_t>(ch)] : 0.0f);
        }
        // An object starts from its first frame, so a leftover offset is dropped. Otherwise a
        // nonzero offset means pause or setPosition has already put startTime_ where the sound
        // began, and overwriting it would spoil the next elapsed time.
        if (objectTime) {
            startTime_ = *objectTime;
            resumeOffset_ = 0;
        } else if (resumeOffset_ == 0) {
            startTime_ = nowTime();
        }
        noteStart(startTime_, objectTime == nullptr);
        // The device refuses a position before the start; one past the end
        // plays nothing. Positions fall back to a whole sample frame.
        if (resumeOffset_ < 0) RaiseError(kErrInvalidCall);
        const uint32_t frame = static_cast<uint32_t>(resumeOffset_) / waveFormat_.blockAlign;
        uint64_t at = 0;
        if (exact()) {
            // On the sample of its chart time: the object's, or now for a
            // resume or a seek's restart (from its position).
            queuedMs_ = objectTime ? objectTime->toDouble() : nowTime().toDouble();
            queued_ = true;
            at = audio_->schedule.stampOf(queuedMs_);
        }
        if (levels)
            mixer().playAt(voice_, frame, at, volume_cB, pan_cB);
        else
            mixer().playAt(voice_, frame, at);
    } catch (const RuntimeError&) {
        // A device failure ends play quietly.
    }
    // Reached after a failure too, so an offset is used up by one attempt and cannot leak into the
    // next start.
    paused_ = false;
    resumeOffset_ = 0;
}

// With object starts at 1000 and 1200 ms and the clock at 1100, the walk back stops at 1000.
// Elapsed time is 100 ms, which for 16-bit stereo at 44.1 kHz is byte 17640, so the next play()
// without a channel resumes at frame 4410.
void clsSoundBuffer::pause(bool force) {
    if (!initialized_) return;
    if (!isPlaying() && !force) return;
    const Fixed now = nowTime();
    // The sound heard now is the latest start given for a chart time not
    // after now: a start stamped for an object still ahead of the clock has
    // not begun, and pausing withdraws it (the play stamps it again).
    int k = startCount_ - 1;
    while (k >= 0 && starts_[static_cast<size_t>(k)].object &&
           starts_[static_cast<size_t>(k)].time > now)
        --k;
    const uint64_t at = exact() ? audio_->schedule.stampOf(now.toDouble()) : 0;
    // Every recorded start is still ahead, so nothing has been heard and there is no position to
    // keep; the buffer ends up stopped, not paused.
    if (k < 0 && startCount_ > 0) {
        mixer().stopAt(voice_, at);
        queued_ = false;
        startCount_ = 0;
        resumeOffset_ = 0;
        paused_ = false;
        return;
    }
    if (k >= 0) startTime_ = starts_[static_cast<size_t>(k)].time;
    // Starts after the one being heard are forgotten, as the stop below withdraws them.
    noteStart(startTime_, true);
    const Fixed elapsed = now - startTime_;
    if (elapsed.toDouble() >= static_cast<double>(Length())) {
        stopForce();  // the sound has ended; it will not resume
        return;
    }
    // Exact timing: the sound stops on the sample of the chart time it is
    // paused at, so the resume goes on from exactly there.
    mixer().stopAt(voice_, at);
    queued_ = false;
    resumeOffset_ = ToInt32(elapsed.toDouble() * waveFormat_.avgBytesPerSec * 0.001);
    paused_ = true;
}

// The PCM stays loaded, so the sound can be played again from its beginning.
void clsSoundBuffer::stopForce() {
    if (!initialized_) return;
    mixer().stop(voice_);
    queued_ = false;
    startCount_ = 0;
    resumeOffset_ = 0;
    paused_ = false;
}

bool clsSoundBuffer::isPlaying() const {
    if (!initialized_ || !hasDevice()) return false;
    return audio_->mixer->isPlaying(voice_);
}

// Leaves the voice alone; the next start without an object time picks the offset up. At clock
// 5000, a position of 1200 puts startTime_ at 3800, so a pause at 6000 finds 2200 ms elapsed. A
// negative position makes that start play nothing.
void clsSoundBuffer::setPosition(Fixed msTime) {
    if (!initialized_) return;
    resumeOffset_ = ToInt32(msTime.toDouble() * waveFormat_.avgBytesPerSec * 0.001);
    startTime_ = nowTime() - msTime;
    noteStart(startTime_, true);
}

// The percent applies to the sound's own rate: 150 on 44100 Hz gives 66150.
void clsSoundBuffer::setFrequency(float per, uint64_t at) {
    if (!initialized_) return;
    double f = RoundHalfEven(static_cast<double>(per) * 0.01 * waveFormat_.samplesPerSec);
    // Must precede the limits: NaN fails both comparisons and would reach the integer cast, whose
    // result is then undefined.
    if (std::isnan(f)) RaiseError(kErrOverflow);
    if (f > 100000.0) f = 100000.0;
    if (f < 100.0) f = 100.0;
    mixer().setFrequencyAt(voice_, static_cast<uint32_t>(f), at);
}

// The background channel is tested before the mine attribute, so a mine attribute there has no
// effect. With no settings bound the result is 0, silence.
float clsSoundBuffer::volumeRule() const {
    const int32_t bits = settings_ ? settings_->autoPlay : 0;
    const float volume = settings_ ? settings_->volume : 0.0f;
    if (playChannel_ == kBgmChannel) return (bits & kAutoPlayBgm) ? volume : 0.0f;
    if (playAttr_ == kMineKind)
        return (bits & kAutoPlayMines) ? 100.0f : 0.0f;  // mines ignore the Volume option
    return (bits & kAutoPlayKeys) ? volume : 0.0f;
}

void clsSoundBuffer::changeVolume() {
    applyVolume(volumeRule());
}

void clsSoundBuffer::applyVolume(float per) {
    if (!initialized_) return;
    mixer().setVolume(voice_, VolumeToAttenuation(per));
}

// Holds until the next start with a nonzero channel, which sets the pan from the lane table again.
// Unlike begin(), this lets the error from mixer() through when the device is gone.
void clsSoundBuffer::setPan(float per) {
    if (!initialized_) return;
    mixer().setPan(voice_, PanFromPercent(per));
}

}  // namespace cvk
