#pragma once
// One playable sound: a file decoded completely into memory.
// First version: holds no decoder yet, so init always fails; the table, the
// reuse rule and the state flags already behave as the loader expects.
#include <cstdint>
#include <string>

#include "base/numeric.h"

namespace cvk {

class clsFileFinder;

struct WaveFormat {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t extraSize = 0;
    uint32_t extra = 0;
};

class clsSoundBuffer {
public:
    clsSoundBuffer() = default;
    clsSoundBuffer(const clsSoundBuffer&) = delete;
    clsSoundBuffer& operator=(const clsSoundBuffer&) = delete;

    bool init(const std::string& fileName);
    bool initFromFile(const clsFileFinder& file, bool blnForceReload = false);
    void clear();
    void Reset();
    bool isInitialized() const { return initialized_; }
    bool isPlaying() const { return false; }
    bool isPaused() const { return paused_; }
    WaveFormat Format() const { return initialized_ ? waveFormat_ : WaveFormat{}; }
    float Length() const { return lengthMs_; }
    const std::string& loadedName() const { return loadedName_; }

private:
    std::string loadedName_;
    WaveFormat waveFormat_;
    float lengthMs_ = 0.0f;
    bool initialized_ = false;
    bool paused_ = false;
};

}  // namespace cvk
