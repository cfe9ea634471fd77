#pragma once
// The hidden modes: marker files, typed words, and the effects the play
// engine, the sound phase and the drawing call at their fixed places.
// Main thread only.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/audio_state.h"
#include "base/numeric.h"
#include "base/settings.h"
#include "chart/chart_model.h"
#include "gfx/surface.h"
#include "hidden/hidden_state.h"
#include "platform/platform.h"
#include "play/play_state.h"

namespace cvk {

// What the hidden modes read and write, assembled by their caller: their own
// state, the play state and chart they follow, the settings (speeds, skin;
// a marker file sets autoPlay), the sound schedule and slots they re-tune,
// the back buffer the figures draw to, the clock and window (either may be
// null), the folder of the marker files and the drawing's sine table.
struct HiddenStates {
    HiddenState& hidden;
    const PlayState& play;
    ChartModel& chart;
    Settings& settings;
    const AudioState& audio;
    Surface& backBuffer;
    IClock* clock;
    IWindow* window;
    const std::string& markerFolder;  // ends in a separator
    const std::array<float, 256>& sinTable;
};

// Marker files in the program folder, in their order of precedence.
inline constexpr const char* kMarkerSaveScore = "bm98.exe";
inline constexpr const char* kMarkerPitchBend = "while.dll";
inline constexpr const char* kMarkerSiromaru = "bread.crust";
inline constexpr const char* kMarkerRandom = "namazu.cgi";
inline constexpr const char* kMarkerStrikesBack = "strikesback.mp3";
inline constexpr const char* kMarkerEarthquake = "cvkchallenge.bms";
inline constexpr const char* kMarkerMineChang = "まいんちゃんと";
inline constexpr const char* kMarkerAllScratch = "毎日ちゃんと";
inline constexpr const char* kMarkerSurround = "dosukoi5.1.wav";

inline constexpr int32_t kTwipsPerPixel = 15;

// Start-up: the marker files of `markerFolder` (ending in a separator)
// switch their modes; then the figures and the harlem timer are made.
void CheckHiddenFiles(const HiddenStates& hs);
// The figures and the harlem timer, made once the mode bits are known.
void InitHiddenModes(const HiddenStates& hs);
// Shutdown: the timer and the figures' layer go, whatever fails.
void ReleaseHidden(const HiddenStates& hs);

// The keyboard phase's typed words: with Shift held, the keys pressed this
// frame (codes 48 to 90, then the number pad 96 to 105) are appended to
// typedKeys; Enter compares its end with the words and flips that mode.
void HiddenKeyInput(HiddenState& hidden, const std::array<bool, 256>& keyDown,
                    const std::array<bool, 256>& keyPressed);

// Once per count phase after the frame's objects (delta: position before
// minus after, in ticks).
void HiddenCount(const HiddenStates& hs, Fixed delta);
// Every sound phase: mode 8.
void HiddenSound(const HiddenStates& hs);
// Every frame after the composition, before the present: mode 16.
void HiddenDraw(const HiddenStates& hs);

void InitSiromaru(const HiddenStates& hs);
void DrawSiromaru(const HiddenStates& hs);
// Sorts sprites lo..hi by y ascending (quicksort, middle pivot).
void SortSiromaru(std::vector<SiromaruSprite>& sprites, int32_t lo, int32_t hi);
void SwapSiromaru(std::vector<SiromaruSprite>& sprites, int32_t a, int32_t b);
void PitchBend(const HiddenStates& hs);
void StrikesBack(const HiddenStates& hs, Fixed delta);
void RestartHarlemShake(const HiddenStates& hs);
void HarlemShake(const HiddenStates& hs);
// The sideways move, in twips, t ms after the restart (0 from 500 ms on).
float HarlemShakeOffset(float t_ms);
// Pans by lane column (`player` 1: the first side's nine columns spread
// from -100 to 100; other lanes 100). `skinType` gives the scratch sides.
void SurroundPan(HiddenState& hidden, int32_t player, int32_t skinType);
// Both fields: the left one hard left, the right one hard right.
void SurroundHard(HiddenState& hidden, int32_t skinType);

// Uniform draw from [0, 1) of the modes' generator (Rnd).
double HiddenRandom(HiddenState& hidden);

}  // namespace cvk
