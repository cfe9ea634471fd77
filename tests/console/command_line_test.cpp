// What the player says about its command line on standard error: each token
// it cannot use, from the copy that read the line (the first start, or the
// running copy a second start handed it to); --help, -h and --version only
// as the first argument.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "e2e/e2e_support.h"

namespace cvk {
namespace {

namespace fs = std::filesystem;

class CommandLineMessages : public e2e::PlayerFolderTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(makePlayerFolder("cvk-cmdline", true));
        fs::create_directory(dir / "folder.bms");
        std::ofstream(dir / "notes.txt") << "#00111:01\n";
    }
    // Runs a bash script with the player as $0, its folder as $1.
    e2e::ScriptRun script(const std::string& body) {
        return e2e::SpawnLogged(
            {"timeout", "60", "bash", "-c", body, (dir / "corvink").string(), dir.string()},
            dir / "run.log", {"XDG_RUNTIME_DIR="}, {"XDG_RUNTIME_DIR=" + (dir / "run").string()});
    }
    std::string expectedLines() const {
        const std::string d = dir.string();
        return "corvink: cannot open chart '" + d + "/no/such.bms': no such file\n" +
               "corvink: cannot open chart '" + d + "/folder.bms': is a folder\n" +
               "corvink: cannot open chart '" + d +
               "/notes.txt': is not a chart (.bms, .bme, .bml, .pms, .bmson)\n" +
               "corvink: unknown switch --bogus (see --help)\n" +
               "corvink: -N5000 is past measure 999; starting at measure 0\n" +
               "corvink: unknown switch --version (see --help)\n";
    }
    static constexpr const char* kTokens =
        "\"$1/no/such.bms\" \"$1/folder.bms\" \"$1/notes.txt\" --bogus -N5000 --version";
};

TEST_F(CommandLineMessages, TheFirstStartNamesEachTokenItCannotUse) {
    const e2e::ScriptRun run = script(std::string("\"$0\" ") + kTokens + " -Q; echo \"exit=$?\"");
    EXPECT_EQ(run.output, expectedLines() + "exit=0\n");
}

TEST_F(CommandLineMessages, TheRunningCopyNamesWhatASecondStartHandedIt) {
    // The first copy runs until the second start's -Q; the lines come from it.
    const e2e::ScriptRun run = script(
        "\"$0\" > \"$1/first.log\" 2>&1 & pid=$!; "
        "for i in $(seq 300); do [ -S \"$XDG_RUNTIME_DIR/corvink.sock\" ] && break; sleep 0.1; "
        "done; \"$0\" " +
        std::string(kTokens) + " -Q > \"$1/second.log\" 2>&1; wait $pid; echo \"first=$?\"");
    EXPECT_NE(run.output.find("first=0"), std::string::npos) << run.output;
    EXPECT_EQ(e2e::ReadAll(dir / "first.log"), expectedLines());
}

// A second start whose line the running copy can use nothing of exits 1 and
// prints the running copy's reason; one with something usable exits 0 and
// stays quiet (the running copy says what it left out).
TEST_F(CommandLineMessages, ASecondStartWithNothingUsableExitsOneWithTheReason) {
    const std::string d = dir.string();
    const e2e::ScriptRun run = script(
        "\"$0\" > \"$1/first.log\" 2>&1 & pid=$!; "
        "for i in $(seq 300); do [ -S \"$XDG_RUNTIME_DIR/corvink.sock\" ] && break; sleep 0.1; "
        "done; \"$0\" \"$1/no/such.bms\" --bogus; echo \"second=$?\"; "
        "\"$0\" --bogus -P; echo \"third=$?\"; \"$0\" -Q; wait $pid; echo \"first=$?\"");
    EXPECT_EQ(run.output,
              "corvink: the running copy found nothing it could use in the command line: cannot "
              "open chart '" +
                  d + "/no/such.bms': no such file; unknown switch --bogus (see --help)\n" +
                  "second=1\nthird=0\nfirst=0\n");
    EXPECT_EQ(e2e::ReadAll(dir / "first.log"),
              "corvink: cannot open chart '" + d + "/no/such.bms': no such file\n" +
                  "corvink: unknown switch --bogus (see --help)\n" +
                  "corvink: unknown switch --bogus (see --help)\n");
}

TEST_F(CommandLineMessages, HelpAndVersionOnlyAsTheFirstArgument) {
    const e2e::ScriptRun help =
        script("\"$0\" -h > \"$1/h.txt\"; echo \"h=$?\"; \"$0\" --help > \"$1/help.txt\"");
    EXPECT_EQ(help.output, "h=0\n");
    const std::string usage = e2e::ReadAll(dir / "help.txt");
    EXPECT_NE(usage.find("usage"), std::string::npos) << usage;
    EXPECT_EQ(e2e::ReadAll(dir / "h.txt"), usage);
    // After a chart path --version is a token of the line like any other: no
    // version is printed and the player starts (here only to quit).
    const e2e::ScriptRun late = script("\"$0\" -Q --version; echo \"exit=$?\"");
    EXPECT_EQ(late.output, "exit=0\n");
}

}  // namespace
}  // namespace cvk
