#pragma once
// The player's --help and --version texts.
#include <string>

namespace cvk {

// What the program does with its command line, the keys of the play screen,
// and the files it reads and writes.
std::string UsageText();
// "corvink " and the version.
std::string VersionText();

// "--help" or "--version" anywhere among argv[1..]: the text to print
// (the first of the two that stands), true. Otherwise false.
bool InfoOptionText(int argc, const char* const* argv, std::string& text);

}  // namespace cvk
