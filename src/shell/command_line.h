#pragma once
// The command line and the ways of opening a chart: the tokenizer, the
// switches, the chart-extension test, the hand-off text of a second start,
// the open dialog and dropped files.
#include <string>
#include <vector>

#include "platform/platform.h"

namespace cvk {

struct App;

// Splits a command line at spaces outside double quotes; a double quote
// toggles the quoted state and is dropped. Starts with one empty token, so
// two spaces in a row give an empty token and "" gives one empty token.
std::vector<std::string> SplitCmdLine(const std::string& line);

// The last four characters, upper-cased, are .BMS, .BME, .BML, .PMS or .TMP,
// or the last six are .BMSON.
bool HasChartExtension(const std::string& path);

// The text after "-", upper-cased, lies from "N0" to "N999" in character-code
// order (so "N5X" and "N1000" pass, "N" and "NA" do not).
bool IsMeasureSwitch(const std::string& upperSwitch);

// Applies one command line: empty does nothing; otherwise startMeasure
// becomes 0 and every token goes through ParseCmdToken in order. True when
// a token was accepted as a chart path. A failure is fatal ("ReadCmdLine").
// Each token it cannot use leaves a line in shell.commandLineNotes (cleared
// first) and on the console ("cannot open chart 'x.txt': is not a chart
// (.bms, .bme, .bml, .pms, .bmson)", "unknown switch --bogus (see --help)").
// The tokens are SplitCmdLine's, or, for a text made by ArgumentListText,
// the arguments themselves, whole.
bool ReadCmdLine(App& app, std::string& line);

// The process's arguments (argv[1] on) as a command-line text that keeps
// each of them whole, double quotes and spaces included: a NUL, "ARGS", then
// each argument after a NUL of its own. Empty without arguments. (A text
// that begins with a NUL meant nothing before: it was cut to empty.)
std::string ArgumentListText(int argc, const char* const* argv);

// The arguments of a text made by ArgumentListText; false for any other.
bool SplitArgumentList(const std::string& text, std::vector<std::string>& args);

// One token: a path to an existing regular file with a chart extension is
// requested for loading (chartPath, playState 1; true); a token starting
// with "-" is a switch (-N<measure>, -P, -S, -Q, -SP, -FR; others ignored).
// A failure while examining the token drops it. `problem` (may be null)
// gets why a token was not used; it is left empty otherwise.
bool ParseCmdToken(App& app, std::string& token, std::string* problem = nullptr);

// Why a token that is no switch names no chart that can be opened ("" when
// it does): no such file, a folder, not a regular file, not a chart.
std::string ChartPathProblem(const std::string& token);

// A token that ParseCmdToken acts on as a switch: -N with a measure it
// takes (the text test, then below 1000 as rounded), -P, -S, -Q, -SP, -FR;
// any letter case.
bool IsKnownSwitch(const std::string& token);
// A second start's message: an argument list goes to ReadCmdLine as it is;
// other text is cut at the first NUL, spaces trimmed at both ends, then
// ReadCmdLine. Usable when a token was accepted as a chart or is
// a known switch; otherwise the reason says so.
HandOffResult ReceiveHandOff(App& app, const std::string& message);

// The process's arguments (argv[1] on) as one command line: joined with
// single spaces, an argument holding a space enclosed in double quotes.
std::string JoinCommandLine(int argc, const char* const* argv);

// Double-click on the client area: pauses a playing chart, shows the file
// chooser, and requests the chosen chart (the preset one when cancelled)
// from measure 0.
void Form_DblClick(App& app);

// Files dropped on the window, in their order: the first that is a chart is
// requested from measure 0; the others are not looked at.
void Form_OLEDragDrop(App& app, const std::vector<std::string>& paths);

// The mouse wheel: each notch away from the user seeks one measure back,
// each notch toward the user one measure forward.
void Form_MouseWheel(App& app, int notches);

// Moving the window by its title bar: pauses a playing chart (unless it is
// paused already), remembering that the pause is the window's.
void Form_TitleBarDrag(App& app);
// The title bar released: resumes what the move paused.
void Form_TitleBarRelease(App& app);

// Connects the window's events (app.shell.events) to the handlers above and
// the hand-off of a second start to ReceiveHandOff.
void WireWindowEvents(App& app);

}  // namespace cvk
