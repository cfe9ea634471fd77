#pragma once
// The player's --help and --version texts.
#include <string>

namespace cvk {

// One row of the play screen's key list: the keys and what they do, as
// --help prints them; the README's key table uses the same words.
struct PlayKeyHelp {
    const char* keys;
    const char* action;
};
inline constexpr PlayKeyHelp kPlayKeys[] = {
    {"Home / End", "first / last measure"},
    {"Up / Down", "one measure back / forward (also the mouse wheel)"},
    {"Page Up / Down", "four measures back / forward"},
    {"1 / 2", "scroll speed down / up (both: back to 1.0)"},
    {"3 / 4", "playback rate down / up (both: back to 100 %)"},
    {"5", "BGA mode"},
    {"6", "effects"},
    {"7", "always on top"},
    {"8", "scratch side of each player (L/R, R/R, L/L, R/L) or PMS"},
    {"9", "information panels"},
    {"0", "pause / resume"},
    {"F1", "which automatic sounds are heard"},
    {"F2", "separate the two player sides"},
    {"Space (hold)", "reload the chart"},
    {"Ctrl", "debug panel"},
    {"Esc", "quit (a tap is enough)"},
};

// What the program does with its command line, the keys of the play screen,
// and the files it reads and writes.
std::string UsageText();
// "corvink " and the version.
std::string VersionText();

// "--help" (or "-h") or "--version" as the first argument: the text to
// print, true. Otherwise (also when one stands later) false.
bool InfoOptionText(int argc, const char* const* argv, std::string& text);

}  // namespace cvk
