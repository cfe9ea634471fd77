#pragma once
// Connects the shell's start-up, frame and shutdown steps to the procedures
// of the other modules. The player calls it once before Main; tests that want
// the whole program do the same.
namespace cvk {

struct App;

void WireModules(App& app);

}  // namespace cvk
