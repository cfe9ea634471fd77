#pragma once
// The player's --help and --version texts.
#include <string>

namespace cvk {

// What the program does with its command line, the keys of the play screen,
// and the files it reads and writes.
std::string UsageText();
// "corvink " and the version.
std::string VersionText();

// "--help" (or "-h") or "--version" as the first argument: the text to
// print, true. Otherwise (also when one stands later) false.
bool InfoOptionText(int argc, const char* const* argv, std::string& text);

}  // namespace cvk
