#include "audio/sound_buffer.h"

#include "chart/file_finder.h"

namespace cvk {

bool clsSoundBuffer::init(const std::string&) {
    clear();
    return false;
}

bool clsSoundBuffer::initFromFile(const clsFileFinder& file, bool blnForceReload) {
    if (file.getOrigin() != loadedName_ || blnForceReload) {
        if (!init(file.getFullPath())) return false;
    }
    loadedName_ = file.getOrigin();
    initialized_ = true;
    return true;
}

void clsSoundBuffer::clear() {
    waveFormat_ = {};
    lengthMs_ = 0.0f;
    loadedName_.clear();
    Reset();
}

void clsSoundBuffer::Reset() {
    initialized_ = false;
    paused_ = false;
}

}  // namespace cvk
