#pragma once
// Play state and chart clock, judgement records, lane lights and hit effects.
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/numeric.h"
#include "chart/chart_model.h"
#include "platform/timer.h"

namespace cvk {

enum PlayStateCode : int32_t {
    kStateIdle = 0,
    kStateLoadRequested = 1,
    kStatePlaying = 10,
    kStatePaused = 11,
    kStateEnding = 12,
};

struct JudgeDisplay {
    int16_t visible = 0;  // 16-bit Boolean, true = -1
    int32_t judge = 0;    // 0 PERFECT, 1 GREAT, 2 GOOD, 3 BAD, 4 POOR
    int32_t judgeTime = 0;
    std::array<int32_t, 5> count{};
    int32_t combo = 0;
    int32_t comboShown = 0;
    int32_t maxCombo = 0;
};

struct Bomb {
    bool active = false;
    int32_t startTime = 0;  // playElapsed ms
    int32_t judge = 0;      // 0 or 1
    bool fromLongStart = false;
};

inline constexpr int32_t kKeyRepeatFirst_ms = 250;
// The lowest playback rate the keys reach (percent); the highest is the
// chart's freqPercentMax.
inline constexpr int32_t kMinPlaySpeed = 25;
// How long Space is held before the chart reloads.
inline constexpr int32_t kReloadHold_ms = 500;

// Per virtual-key code: the keyboard phase's edge and hold state. The hold
// stopwatches are the play state's keyTimers.
struct KeyState {
    std::array<bool, 256> keyDown{};     // held as of this frame's poll
    std::array<bool, 256> keyPressed{};  // went down this frame, or an auto-repeat fired
    // Hold time (ms) after which the next auto-repeat fires; 250 while the key is up.
    std::array<int32_t, 256> keyRepeatWait = [] {
        std::array<int32_t, 256> w{};
        w.fill(kKeyRepeatFirst_ms);
        return w;
    }();
    bool reloadLatch = false;  // a Space reload fired and Space has not been released since
};

struct PlayState {
    int32_t playState = kStateIdle;
    int32_t startMeasure = 0;
    Fixed nowTime;
    Fixed nowPos;
    Fixed stopRemain;
    int32_t playElapsed = 0;
    int32_t playFrames = 0;
    int32_t nowMeasure = 0;
    int32_t firstPending = 0;
    // Exact timing: the first chartObjects entry whose sound the play has not
    // stamped yet (it stamps them ahead of the chart clock; see SoundsAhead).
    int32_t soundAhead = 0;
    // Room for every sound id, bmson slices included (grown by the ending).
    std::vector<int32_t> endSounds = std::vector<int32_t>(1296);
    int32_t endSoundCount = 0;
    bool menuPaused = false;
    int32_t bgaBase = 0, bgaLayer = 0, bgaPoor = 0;
    std::array<JudgeDisplay, 3> judgeDisplays{};
    std::array<bool, kLaneCount> laneLit{};
    std::array<int32_t, kLaneCount> laneLitTime{};
    std::array<Bomb, kLaneCount> bombs{};
    // Live display flag toggled by Ctrl: the [DEBUG] panel replaces the others.
    bool debugPanel = false;
    KeyState keys;

    // The play stopwatches: playTimer gives playElapsed, frameTimer the chart
    // clock's step, pauseTimer the length of a pause; keyTimers[vk] how long
    // key vk has been held.
    clsTimer playTimer, frameTimer, pauseTimer;
    std::array<clsTimer, 256> keyTimers;
};

// Score from 0 to 100000: PERFECT and GREAT count fully, GOOD one fifth.
inline int32_t CalcScore(int32_t perfect, int32_t great, int32_t good, int32_t notes) {
    if (notes == 0) return 0;
    const double v =
        ((double(perfect) + double(great)) * 5.0 + double(good)) / double(notes) * (100000.0 / 5.0);
    return NarrowInt32(static_cast<int64_t>(std::floor(v)));
}
inline int32_t CalcExScore(int32_t perfect, int32_t great) {
    return perfect * 2 + great;
}

}  // namespace cvk
