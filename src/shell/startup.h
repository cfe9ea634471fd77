#pragma once
// Start-up, the frame loop and its statistics.
#include <cstdint>
#include <string>

namespace cvk {

struct App;
struct FrameLoop;

// "Corvink " major "." minor "." revision.
std::string BaseCaptionText();

// A program data file named the Windows way ("image\\font.png"): appPath
// joined with the name, every "\" turned into "/".
std::string ProgramFile(const App& app, const std::string& relativeName);
// The folder of the program's own files (cvk.ini, error.txt, the marker
// files): shell.configPath, or appPath while that is empty; ends in "/".
std::string ConfigFolder(const App& app);

// One-time initialisation; `cmdLine` is the process's command line.
void StartUp(App& app, const std::string& cmdLine);
// The likely cause of a start-up failure (-1 no window system, -2 no display
// device, -3 no sound device) in English, with what the platform said
// (`systemError`, may be empty); empty for other numbers.
std::string StartUpFailureCause(int32_t errorNumber, const std::string& systemError);

// Pieces of StartUp that the offline player runs too, in this order:
// shell.appPath: platform.programFolder, or the executable's folder while that
// is empty, ending in "/".
void SetAppPath(App& app);
// The shell's stopwatches (fps, phase, play, frame, pause and the key timers)
// on the application's clock.
void SetShellClocks(App& app);
// The sine table of the drawing and the chart's values before any load:
// player 1, 130 BPM, rank 3, full WAV volume, play level "0".
void SetStartValues(App& app);

// StartUp, then the frame loop for ever (only ShutDown ends it).
[[noreturn]] void Main(App& app);

// The local state of Main's loop after StartUp: both stopwatches on the
// application's clock and the period of 1000 div frameRate.
FrameLoop BeginFrameLoop(App& app);

// One pass of the loop: window messages, the four timed phases, CheckFPS,
// then the wait for the vertical blank or the sleep to the end of the period.
void RunFrame(App& app, FrameLoop& loop);

// Frame statistics: once at least 500 ms have passed, fps and the per-phase
// averages are recomputed and the sums start again.
void CheckFPS(App& app);

// The display refresh rate; 60 when it is lower or cannot be read.
int32_t GetFrameRate(App& app);

// The main window's load handler: creates it with a 587 x 256 client area
// and sets the caption.
void Form_Load(App& app);

}  // namespace cvk
