#pragma once
// Start-up and frame-loop state: caption, program folder, frame rate, stopwatches, per-phase sums, sinTable.
namespace cvk {

struct ShellState {};

}  // namespace cvk
