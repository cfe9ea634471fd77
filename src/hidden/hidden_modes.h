#pragma once
// The hidden modes: marker files, typed words, and the effects the play
// engine, the sound phase and the drawing call at their fixed places.
// Main thread only.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/numeric.h"
#include "hidden/hidden_state.h"

namespace cvk {

struct App;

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

// Start-up: the marker files of `programFolder` (ending in a separator)
// switch their modes; then the figures and the harlem timer are made.
void CheckHiddenFiles(App& app);
// The figures and the harlem timer, made once the mode bits are known.
void InitHiddenModes(App& app);
// Shutdown: the timer and the figures' layer go, whatever fails.
void ReleaseHidden(App& app);

// The keyboard phase's typed words: with Shift held, the keys pressed this
// frame (codes 48 to 90, then the number pad 96 to 105) are appended to
// typedKeys; Enter compares its end with the words and flips that mode.
void HiddenKeyInput(HiddenState& hidden, const std::array<bool, 256>& keyDown,
                    const std::array<bool, 256>& keyPressed);

// Once per count phase after the frame's objects (delta: position before
// minus after, in ticks).
void HiddenCount(App& app, Fixed delta);
// Every sound phase: mode 8.
void HiddenSound(App& app);
// Every frame after the composition, before the present: mode 16.
void HiddenDraw(App& app);

void InitSiromaru(App& app);
void DrawSiromaru(App& app);
// Sorts sprites lo..hi by y ascending (quicksort, middle pivot).
void SortSiromaru(std::vector<SiromaruSprite>& sprites, int32_t lo, int32_t hi);
void SwapSiromaru(std::vector<SiromaruSprite>& sprites, int32_t a, int32_t b);
void PitchBend(App& app);
void StrikesBack(App& app, Fixed delta);
void RestartHarlemShake(App& app);
void HarlemShake(App& app);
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
