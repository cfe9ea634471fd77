#pragma once
// Seeking: moving play to the start of a measure as if the chart had been
// played up to there, and clearing the play displays.
#include <cstdint>

#include "play/play_states.h"

namespace cvk {

// Jumps to the start of `measure` (clamped to 0 .. lastMeasure): earlier
// objects done, later ones pending, tempo and the chart's hidden-mode toggles
// replayed, the BGA images current there attached at their offsets, and every
// key or background sound still sounding there restarted part-way through
// (positioned but paused when play is paused). Idle with no #TITLE: nothing.
// A failure goes to the error routine as "SeekBMS".
void SeekBMS(const PlayStates& ps, int32_t measure);

// Clears the lane lights, hit effects and judgement displays, selects image 0
// as BGA base, layer and poor picture, and attaches image 0.
void ResetPlayDisplay(PlayState& play, ChartModel& chart);

// A chart hidden-mode toggle, in play and when a seek replays it: bit
// 2^value of the chart's hidden-mode flags flipped (a value outside the
// 32-bit flag word raises Overflow); mode 128's toggle scatters the figures
// anew (the initSiromaru hook) while mode 16 is not unlocked.
void ApplyHiddenToggle(const PlayStates& ps, int32_t value);

}  // namespace cvk
