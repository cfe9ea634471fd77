/*
 * Builds the texts for --help and --version and decides, from the first argument alone, whether
 * one of them is wanted. InfoOptionText hands the chosen text back through its last parameter and
 * prints nothing itself. UsageText sets the lines of KeyLines, made from the kPlayKeys table,
 * between two fixed blocks of text.
 */
#include "shell/usage.h"

#include <cstring>

#include "version.h"

namespace cvk {

namespace {

std::string KeyLines() {
    std::string out = "Keys of the play screen:\n";
    for (const PlayKeyHelp& k : kPlayKeys) {
        std::string keys = std::string("  ") + k.keys;
        // Pads the key names to a 20-character column: "  Esc" gets 15 spaces. resize also cuts,
        // so a key text of more than 18 characters would lose its end, and one of exactly 18 would
        // touch the action.
        keys.resize(20, ' ');
        out += keys + k.action + "\n";
    }
    return out;
}

}  // namespace

std::string UsageText() {
    // Apart from the key list this is literal text, line breaks included. The limits in it (999,
    // 1000 ms, 64 KiB, 30 s) are typed in, so a change to one of them in the code has to be
    // repeated here.
    return R"(usage: corvink [SWITCH | CHART]...
       corvink --help | --version

Plays a rhythm-game chart (.bms, .bme, .bml, .pms, .bmson) in a window. When
a copy is already running, the command line goes to that copy and this start
ends.
A path holding spaces must be quoted as one argument. Later arguments win:
the last chart given is the one loaded.

Switches (letters in any case):
  -N<measure>  start the chart at this measure (0 to 999)
  -P           play, or continue a paused play
  -S           stop: all sounds end and the play finishes
  -Q           quit the running copy
  -SP          quit after one chart has been played
  -FR          reload sound and image files even when already loaded
  --help, -h   show this text
  --version    show the version

Opening a chart: give its path, drop it on the window, or double-click the
window for the open dialog.

Sound and picture: with [Main] ExactTiming=True in cvk.ini (the default) a
note is heard when it is drawn on the judgement line, counting the sound
device's own buffer. A desktop sound server or wireless headphones add more:
set [Main] AudioLatency (milliseconds, 0 to 1000, default 0) to start the
sounds that much earlier. To tune it, play a chart that clicks on every beat
and raise the value until each click falls on the line.

Exit status of a start that hands its command line to a running copy:
  0  taken and acted on
  1  taken, but nothing in it was usable (no existing chart, no known switch)
  2  refused (longer than 64 KiB, or not a hand-off message)
  3  not answered in time (30 s); it is never applied later

)" + KeyLines() +
           R"(
Files:
  cvk.ini           settings, read at start and written at exit
  error.txt         a fatal error is appended here
  image/, sound/    the program's own pictures and sounds
  When run from its build folder, all of these sit beside the executable.
  An installed copy reads image/ and sound/ from <prefix>/share/corvink/ and
  keeps cvk.ini and error.txt in $XDG_CONFIG_HOME/corvink/ (else
  ~/.config/corvink/).
)";
}

std::string VersionText() {
    return std::string("corvink ") + kVersionText + "\n";
}

// The match is exact, so "--HELP" gives false although the play switches take either case. On
// false, text is left as the caller had it.
bool InfoOptionText(int argc, const char* const* argv, std::string& text) {
    // Only as the first argument: later on the line they are an editor's
    // tokens like any other (and reported as unknown switches).
    if (argc < 2 || !argv[1]) return false;
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        text = UsageText();
        return true;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        text = VersionText();
        return true;
    }
    return false;
}

}  // namespace cvk
