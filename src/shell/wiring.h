#pragma once
// Connects the shell's start-up, frame and shutdown steps to the procedures
// of the other modules. The player calls it once before Main; tests that want
// the whole program do the same.
namespace cvk {

struct App;

void WireModules(App& app);

// The loader's hooks into play (state, displays, clock, the start-measure
// seek) and the speed re-applied after reading: what the player and the
// chart tool wire alike.
void WireChartLoad(App& app);

// The hidden modes' hooks in the play and keyboard phases.
void WireHiddenModes(App& app);

}  // namespace cvk
