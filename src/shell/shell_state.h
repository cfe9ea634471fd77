#pragma once
// Start-up and frame-loop state: caption, program folder, frame rate,
// stopwatches, per-phase sums, sinTable. Filled in by the shell module.
namespace cvk {

struct ShellState {};

}  // namespace cvk
