/*
 * Turns raw key states into presses and applies them to the settings and the play state. KeyMain
 * runs Poll and then ActiveKeys, which ends with KeyRepeat for the keys that repeat; they share
 * the pressed, down and wait tables and the timers in ps.play. The order matters: commands read
 * the presses of this frame's poll, and KeyRepeat then clears the flags of a key held long enough,
 * so that the following poll reports it as pressed again.
 */
#include "play/key_input.h"

#include <cmath>

#include "audio/sound_control.h"
#include "base/numeric.h"
#include "chart/chart_util.h"
#include "play/play_engine.h"
#include "play/play_seek.h"
#include "play/play_states.h"

namespace cvk {

namespace {

constexpr float kRepeatFactor = 1.3f;
constexpr int32_t kRepeatFloor_ms = 50;

// The digit key d of either row.
int16_t MainRow(int d) {
    return static_cast<int16_t>(kVk0 + d);
}
int16_t Pad(int d) {
    return static_cast<int16_t>(kVkPad0 + d);
}

// keyPressed is true only in the poll that finds a key down after it was marked up, by a release
// or by KeyRepeat. That poll also restarts the key's timer, so hold times count from the latest
// press or repeat.
void Poll(IKeySource& source, KeyState& k, std::array<clsTimer, 256>& keyTimers) {
    for (int vk = 0; vk < 256; ++vk) {
        const size_t i = static_cast<size_t>(vk);
        if (source.isKeyDown(vk)) {
            if (!k.keyDown[i]) {
                k.keyPressed[i] = true;
                keyTimers[i].Reset();
            } else {
                k.keyPressed[i] = false;
            }
            k.keyDown[i] = true;
        } else {
            k.keyPressed[i] = false;
            k.keyDown[i] = false;
            // Only a poll that finds the key up restores the first wait. KeyRepeat clears keyDown
            // but leaves the shortened wait in place, so the repeat speeds up during one hold.
            k.keyRepeatWait[i] = kKeyRepeatFirst_ms;
        }
    }
}

void SetLayoutNow(const PlayStates& ps) {
    if (ps.hooks.setLayout) ps.hooks.setLayout();
}

void ActiveKeys(const PlayStates& ps, int32_t skinMax) {
    KeyState& k = ps.play.keys;
    Settings& st = ps.settings;
    PlayState& p = ps.play;
    auto pressed = [&](int16_t vk) { return k.keyPressed[static_cast<size_t>(vk)]; };
    auto held = [&](int16_t vk) { return k.keyDown[static_cast<size_t>(vk)]; };
    auto digitPressed = [&](int d) { return pressed(MainRow(d)) || pressed(Pad(d)); };
    auto digitHeld = [&](int d) { return held(MainRow(d)) || held(Pad(d)); };

    // Seeking: the first key that applies, once per frame.
    if (pressed(kVkHome))
        SeekBMS(ps, 0);
    else if (pressed(kVkEnd))
        SeekBMS(ps, ps.chart.lastMeasure);
    else if (pressed(kVkPageDown))
        SeekBMS(ps, NarrowInt32(int64_t{p.nowMeasure} + 4));
    else if (pressed(kVkDown))
        SeekBMS(ps, NarrowInt32(int64_t{p.nowMeasure} + 1));
    else if (pressed(kVkPageUp))
        SeekBMS(ps, NarrowInt32(int64_t{p.nowMeasure} - 4));
    else if (pressed(kVkUp))
        SeekBMS(ps, NarrowInt32(int64_t{p.nowMeasure} - 1));

    // Scroll speed: 1 slower, 2 faster; both held walk back to 1.0.
    if (digitHeld(1) && digitHeld(2)) {
        // Moves one step per frame, since the branch tests held keys and not presses. At exactly
        // 1.0 the main-row waits return to the first one, so the key released last does not carry
        // on at a shortened wait.
        if (st.hiSpeed > 1.0f)
            st.hiSpeed = ToSingle(double(st.hiSpeed) - 0.25);
        else if (st.hiSpeed < 1.0f)
            st.hiSpeed = ToSingle(double(st.hiSpeed) + 0.25);
        else
            k.keyRepeatWait[static_cast<size_t>(MainRow(1))] =
                k.keyRepeatWait[static_cast<size_t>(MainRow(2))] = kKeyRepeatFirst_ms;
    } else {
        bool changed = false;
        if (digitPressed(2)) {
            st.hiSpeed = ToSingle(double(st.hiSpeed) + 0.25);
            changed = true;
        } else if (digitPressed(1) && st.hiSpeed > 0.25f) {
            st.hiSpeed = ToSingle(double(st.hiSpeed) - 0.25);
            changed = true;
        }
        // Snaps down to a multiple of 0.25: 1.3 + 0.25 = 1.55 gives floor(6.2) = 6, so 1.5. The
        // walk back to 1.0 tests for equality and relies on such values.
        if (changed) st.hiSpeed = ToSingle(double(std::floor(st.hiSpeed * 4.0f)) * 0.25);
    }

    // Playback rate: 3 slower, 4 faster, in steps of 5 percent; both held walk back to 100.
    if (digitHeld(3) && digitHeld(4)) {
        // Also one step per frame: 110 becomes 105, then 100.
        if (st.playSpeed != 100) {
            st.playSpeed += st.playSpeed > 100 ? -5 : 5;
            ChangeFrequency(ps.sound());
        } else {
            k.keyRepeatWait[static_cast<size_t>(MainRow(3))] =
                k.keyRepeatWait[static_cast<size_t>(MainRow(4))] = kKeyRepeatFirst_ms;
        }
    } else if (digitPressed(4) && st.playSpeed < st.freqPercentMax) {
        st.playSpeed += 5;
        ChangeFrequency(ps.sound());
    } else if (digitPressed(3) && st.playSpeed > kMinPlaySpeed) {
        st.playSpeed -= 5;
        ChangeFrequency(ps.sound());
    }

    if (digitPressed(5)) st.bgaMode = st.bgaMode + 1 > 4 ? 0 : st.bgaMode + 1;
    if (digitPressed(6)) {
        // The cycle is 0, 1, 3, 7; then 15 exceeds 7 and wraps to 0. The 64-bit sum keeps the
        // doubling from overflowing.
        const int64_t e = int64_t{st.effectMode} * 2 + 1;
        st.effectMode = e > 7 ? 0 : static_cast<int32_t>(e);
    }
    if (digitPressed(7)) {
        st.alwaysOnTop = !st.alwaysOnTop;
        if (ps.window) ps.window->setTopmost(st.alwaysOnTop);
    }
    if (digitPressed(8)) {
        st.skinType = st.skinType + 1 > skinMax ? 0 : st.skinType + 1;
        SetLayoutNow(ps);
    }
    if (digitPressed(9)) {
        switch (st.infoMode) {
            case 0:
                st.infoMode = 1;
                break;
            case 1:
                st.infoMode = 6;
                break;
            case 6:
                st.infoMode = 7;
                break;
            default:
                st.infoMode = 0;
                break;
        }
    }
    if (digitPressed(0)) {
        if (p.playState == kStatePlaying)
            PausePlay(ps);
        else if (p.playState == kStatePaused)
            ResumePlay(ps);
    }
    if (pressed(kVkF1)) {
        // Steps through 3, 4, 7, 2, 1 and back to 3, which any other value also becomes. Bit 4,
        // set in 4 and 7, is the one LaneObject tests for mines.
        switch (st.autoPlay) {
            case 3:
                st.autoPlay = 4;
                break;
            case 4:
                st.autoPlay = 7;
                break;
            case 7:
                st.autoPlay = 2;
                break;
            case 2:
                st.autoPlay = 1;
                break;
            default:
                st.autoPlay = 3;
                break;
        }
        ChangeVolume(ps.chart.sounds, ps.fatal);
    }
    if (pressed(kVkF2)) {
        st.autoSeparate = !st.autoSeparate;
        SetLayoutNow(ps);
    }

    // Space held for half a second reloads the chart, once per hold.
    if (held(kVkSpace)) {
        // Space gets no KeyRepeat, so its timer runs from the start of the hold. The latch closes
        // even when the chart path is empty. CountMain acts on the requested state.
        if (ps.play.keyTimers[kVkSpace].GetElapsedTime() >= kReloadHold_ms && !k.reloadLatch) {
            if (!st.chartPath.empty()) p.playState = kStateLoadRequested;
            k.keyPressed[kVkSpace] = false;
            k.reloadLatch = true;
        }
    } else {
        k.reloadLatch = false;
    }

    if (pressed(kVkCtrl)) p.debugPanel = !p.debugPanel;
    // Esc: the orderly quit (number 0, empty texts); nothing without an
    // error routine.
    if (held(kVkEsc) && ps.fatal) ps.fatal(0, "", "");

    // Must follow the commands, or it would clear presses and holds they have not read yet.
    for (int d = 1; d <= 4; ++d) {
        KeyRepeat(ps, MainRow(d), kRepeatFactor, kRepeatFloor_ms);
        KeyRepeat(ps, Pad(d), kRepeatFactor, kRepeatFloor_ms);
    }
    for (int16_t vk : {kVkPageDown, kVkPageUp, kVkDown, kVkUp})
        KeyRepeat(ps, vk, kRepeatFactor, kRepeatFloor_ms);
}

}  // namespace

void KeyRepeat(const PlayStates& ps, int16_t vk, float factor, int32_t floor) {
    KeyState& k = ps.play.keys;
    const size_t i = static_cast<size_t>(vk);
    const int32_t heldFor = ps.play.keyTimers.at(i).GetElapsedTime();
    if (heldFor < k.keyRepeatWait.at(i) || !k.keyDown.at(i)) return;
    k.keyPressed[i] = false;
    k.keyDown[i] = false;
    // With factor 1.3 and floor 50, a wait of 100 ms becomes 77, then 59, then 45, which is raised
    // to 50.
    int32_t wait = ToInt32(double(k.keyRepeatWait[i]) / double(factor));
    if (wait < floor) wait = floor;
    k.keyRepeatWait[i] = wait;
}

void KeyMain(const PlayStates& ps) {
    RunProcedure(ps.fatal, "KeyMain", [&] {
        const clsDrawSurface* fifthSkin = ps.fifthSkin;
        const int32_t skinMax = fifthSkin && fifthSkin->isInitialized() ? 4 : 3;
        IKeySource* source = ps.keys;
        // While the window is inactive the key tables keep their last state, and the next poll
        // compares against that.
        if (source && source->isWindowActive()) {
            Poll(*source, ps.play.keys, ps.play.keyTimers);
            ActiveKeys(ps, skinMax);
        }
        if (ps.hooks.hiddenKeyInput) ps.hooks.hiddenKeyInput();
    });
}

}  // namespace cvk
