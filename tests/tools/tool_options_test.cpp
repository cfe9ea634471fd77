// The chart tool's option table: values reach their settings, a bad value or
// a missing argument gives a message naming what is accepted, and the usage,
// help and README come from the same table.
#include "tools/tool_options.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/tool_run.h"
#include "version.h"

namespace cvk {
namespace {

ToolParse Parse(const char* command, const std::vector<std::string>& args, ToolArgs& out) {
    const ToolCommand* c = FindToolCommand(command);
    EXPECT_NE(c, nullptr) << command;
    return c ? ParseToolArgs(*c, args, out) : ToolParse{"no such command"};
}

TEST(ToolOptions, ValuesReachTheirSettings) {
    ToolArgs a;
    ASSERT_TRUE(Parse("frame", {"--random", "2,-1",     "c.bms",   "--start-measure",
                                "010",      "--hidden", "0x400",   "--hispeed",
                                "2.5",      "--effect", "3",       "--separate",
                                "0",        "--pause",  "out.png", "--at",
                                "1500.25",  "--random", "7",       "--frame-ms",
                                "16.667"},
                      a)
                    .ok());
    EXPECT_EQ(a.operands, (std::vector<std::string>{"c.bms", "out.png"}));
    EXPECT_EQ(a.play.randomValues, (std::deque<int32_t>{2, -1, 7}));  // lists add up
    EXPECT_EQ(a.play.startMeasure, 10);                               // decimal, not octal
    EXPECT_EQ(a.play.hiddenFlags, 1024);
    EXPECT_FLOAT_EQ(a.play.hiSpeed, 2.5f);
    EXPECT_EQ(a.play.effectMode, 3);
    EXPECT_FALSE(a.play.autoSeparate);
    EXPECT_TRUE(a.pause);
    EXPECT_DOUBLE_EQ(a.at_ms, 1500.25);
    EXPECT_DOUBLE_EQ(a.play.frame_ms, 16.667);
    // Untouched settings keep the player's start-up values.
    EXPECT_EQ(a.play.playSpeed, 100);
    EXPECT_EQ(a.play.infoMode, 1);

    ToolArgs d;
    ASSERT_TRUE(Parse("dump", {"--no-media", "--jobs", "3", "--start-measure", "5", "x"}, d).ok());
    EXPECT_TRUE(d.load.noMedia);
    EXPECT_EQ(d.load.decodeJobs, 3);
    EXPECT_EQ(d.load.startMeasure, 5);
}

TEST(ToolOptions, EveryRefusalSaysWhatIsAccepted) {
    struct Case {
        const char* command;
        std::vector<std::string> args;
        const char* error;
        bool usage;
    };
    const std::vector<Case> cases = {
        {"render-wav", {"c", "o", "--speed", "0"}, "bad --speed: 0 (25 to 1000)", false},
        {"render-wav", {"c", "o", "--speed", "25.5"}, "bad --speed: 25.5 (25 to 1000)", false},
        {"frame",
         {"c", "o", "--at", "1", "--effect", "2"},
         "bad --effect: 2 (0, 1, 3 or 7)",
         false},
        {"frame", {"c", "o", "--at", "86400001"}, "bad --at: 86400001 (0 to 86400000 ms)", false},
        {"frame", {"c", "o", "--at", "nan"}, "bad --at: nan (0 to 86400000 ms)", false},
        {"render-wav",
         {"--max-seconds", "0", "c", "o"},
         "bad --max-seconds: 0 (more than 0 s)",
         false},
        {"dump",
         {"--random", "2,,1", "c"},
         "bad --random: 2,,1 (whole numbers separated by commas)",
         false},
        {"dump",
         {"--hidden", "4294967296", "c"},
         "bad --hidden: 4294967296 (a 32-bit whole number)",
         false},
        {"dump", {"--jobs", " 4", "c"}, "bad --jobs:  4 (1 to 1024)", false},
        {"render-wav", {"c", "o", "--rate"}, "--rate needs a value: HZ, 8000 to 192000 Hz", true},
        {"frame", {"c", "o"}, "frame needs --at MS", true},
        {"render-wav", {"c"}, "render-wav needs OUT.wav", true},
        {"dump", {}, "dump needs CHART", true},
        {"dump", {"a", "b"}, "dump takes 1 file; one too many: b", true},
        {"dump", {"--rate", "8000", "c"}, "dump takes no --rate", true},
        {"frame", {"--bogus", "c"}, "unknown option: --bogus", true},
    };
    for (const Case& c : cases) {
        ToolArgs a;
        const ToolParse p = Parse(c.command, c.args, a);
        EXPECT_EQ(p.error, c.error) << c.command << " " << c.args.size();
        EXPECT_EQ(p.showUsage, c.usage) << c.error;
    }
}

TEST(ToolOptions, TableIsWhole) {
    // Every option a command names is in the table, and every option of the
    // table belongs to a command and is described in that command's help.
    for (const ToolCommand& c : ToolCommands()) {
        const std::string help = CommandHelp(c);
        // Its lines joined, so a range wrapped across two is found.
        const std::string joined = std::regex_replace(help, std::regex("\n +"), " ");
        std::vector<const char*> names = c.options;
        names.insert(names.end(), c.required.begin(), c.required.end());
        for (const char* name : names) {
            const ToolOption* o = FindToolOption(name);
            ASSERT_NE(o, nullptr) << c.name << " " << name;
            EXPECT_NE(help.find(std::string("\n  ") + name), std::string::npos) << name;
            if (o->form == ValueForm::kWhole || o->form == ValueForm::kReal ||
                o->form == ValueForm::kChoice) {
                EXPECT_NE(joined.find(RangeText(*o)), std::string::npos) << name;
            }
        }
    }
    for (const ToolOption& o : ToolOptions()) {
        bool used = false;
        for (const ToolCommand& c : ToolCommands())
            for (const std::vector<const char*>* names : {&c.options, &c.required})
                for (const char* name : *names) used = used || o.name == std::string(name);
        EXPECT_TRUE(used) << o.name;
    }
    for (const ToolCommand& c : ToolCommands()) {
        std::istringstream lines(CommandHelp(c));
        for (std::string line; std::getline(lines, line);) EXPECT_LT(line.size(), 80u) << line;
    }
}

// The README's synopsis of each command is the tool's usage line, without
// its "usage: ".
TEST(ToolOptions, ReadmeSynopsesAreTheUsage) {
    std::ifstream in(CORVINK_SOURCE_DIR "/src/tools/README.md");
    std::stringstream readme;
    readme << in.rdbuf();
    for (const ToolCommand& c : ToolCommands()) {
        std::string block;
        std::istringstream usage(CommandUsage(c));
        for (std::string line; std::getline(usage, line);)
            block += "    " + line.substr(std::string("usage: ").size()) + "\n";
        EXPECT_NE(readme.str().find("\n\n" + block + "\n"), std::string::npos)
            << "src/tools/README.md should show:\n"
            << block;
    }
}

// The program prints the one command's usage after a refusal, and its version.
TEST(ToolOptions, ProgramPrintsOneCommandsUsage) {
    test::ToolRun missing = test::Tool("frame x.bms", true);
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out,
              "corvink-chart: frame needs OUT.png\n" + CommandUsage(*FindToolCommand("frame")));
    test::ToolRun bad = test::Tool("render-wav --speed 1001 x.bms o.wav", true);
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "corvink-chart: bad --speed: 1001 (25 to 1000)\n");
    test::ToolRun version = test::Tool("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("corvink-chart ") + kVersionText + "\n");
    test::ToolRun none = test::Tool("", true);
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.out, ToolUsage());
}

// Every text the tool writes, on either stream, ends its last line, so a
// shell prompt or the next output starts on a line of its own: the help,
// the dump, check's findings as text and as JSON, its count, and the
// refusals and faults of each command.
TEST(ToolOptions, EveryTextOutputEndsWithANewline) {
    const std::string demo = CORVINK_SOURCE_DIR "/data/demo/demo.bme";
    const std::string missing = "/nonexistent/folder/x.bms";
    struct Case {
        std::string args;
        bool out, err;  // which streams carry text
    } cases[] = {
        {"--help", true, false},
        {"dump --no-media " + demo, true, false},
        {"dump " + missing, false, true},
        {"check " + demo, true, true},
        {"check --json " + demo, true, true},
        {"check --json " + missing, true, true},
        {"render-wav --max-seconds 1 " + demo + " /nonexistent/folder/o.wav", false, true},
        {"frame --bogus", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        for (const bool err : {false, true}) {
            const test::ToolRun run = test::Tool(c.args, err);
            ASSERT_TRUE(run.started);
            EXPECT_EQ(!run.out.empty(), err ? c.err : c.out) << run.out;
            if (!run.out.empty()) {
                EXPECT_EQ(run.out.back(), '\n') << run.out;
            }
        }
    }
}

}  // namespace
}  // namespace cvk
