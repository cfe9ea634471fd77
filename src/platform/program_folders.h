#pragma once
// Where the program finds its data and keeps its own files.
//
// Run in place (the build folder, or any folder with image/ beside the
// executable): both are the executable's folder. Installed (bin/corvink with
// share/corvink/ beside bin/): the data come from <prefix>/share/corvink/,
// and cvk.ini, error.txt and the marker files live in
// $XDG_CONFIG_HOME/corvink/ (else ~/.config/corvink/), so that a copy in a
// read-only prefix works.
#include <string>

namespace cvk {

struct ProgramFolders {
    std::string data;    // image/, sound/; ends in "/"
    std::string config;  // cvk.ini, error.txt, markers; ends in "/"
    bool installed = false;
};

// `exeFolder` ends in "/". `xdgConfigHome` and `home` may be null; a relative
// XDG_CONFIG_HOME is ignored, as the base-directory rules say. The
// configuration folder is not created here.
ProgramFolders ResolveProgramFolders(const std::string& exeFolder, const char* xdgConfigHome,
                                     const char* home);

// Creates `folder` and its missing parents with mode 0700; false on failure.
bool MakeFolders(const std::string& folder);

}  // namespace cvk
