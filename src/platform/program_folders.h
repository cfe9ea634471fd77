#pragma once
// Where the program finds its data and keeps its own files.
//
// Run in place (the build folder, or any folder with image/ beside the
// executable): both are the executable's folder. Installed (bin/corvink with
// share/corvink/ beside bin/): the data come from <prefix>/share/corvink/,
// and cvk.ini, error.txt and the marker files live in
// $XDG_CONFIG_HOME/corvink/ (else ~/.config/corvink/, the home folder taken
// from HOME, else from the user's password entry), so that a copy in a
// read-only prefix works. With no home folder at all the data still come
// from <prefix>/share/corvink/ and no settings are kept.
#include <sys/types.h>

#include <string>

namespace cvk {

struct ProgramFolders {
    std::string data;    // image/, sound/; ends in "/"
    std::string config;  // cvk.ini, error.txt, markers; ends in "/"
    bool installed = false;
    // False when installed without any folder of the user's own: `config` is
    // then empty and nothing is read from or written to it.
    bool keepsSettings = true;
};

// `exeFolder` ends in "/". `xdgConfigHome`, `home` (HOME) and `passwdHome`
// (the home folder of the user's password entry) may be null; a relative one
// is ignored, as the base-directory rules say. The configuration folder is
// not created here.
ProgramFolders ResolveProgramFolders(const std::string& exeFolder, const char* xdgConfigHome,
                                     const char* home, const char* passwdHome = nullptr);

// The home folder of the password entry of `uid`; empty when there is none.
std::string PasswdHome(uid_t uid);

// Creates `folder` and its missing parents with mode 0700; false on failure.
bool MakeFolders(const std::string& folder);

}  // namespace cvk
