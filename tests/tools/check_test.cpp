// corvink-chart check on the chart folders of tests/tools/check/: each
// folder's output is compared whole with its expected.txt, so a case gives
// exactly its findings and no others. Adding a case is adding a folder (a
// chart, its media, expected.txt; `status` when the exit status is not the
// one its findings give). CORVINK_UPDATE_CHECK_EXPECTED=1 rewrites the
// expected files from what the tool prints.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/tool_run.h"

namespace {

namespace fs = std::filesystem;
using cvk::test::Has;
using cvk::test::RunCommand;
using cvk::test::ToolRun;

const std::string kCases = CORVINK_SOURCE_DIR "/tests/tools/check";
const std::string kTool = CORVINK_BINARY_DIR "/corvink-chart";

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// corvink-chart check run in the cases' folder, so that the paths it prints
// start with the case's name.
ToolRun Check(const std::string& args, bool errOnly = false) {
    return RunCommand("cd '" + kCases + "' && " + kTool + " check " + args +
                      (errOnly ? " 2>&1 >/dev/null" : " 2>/dev/null"));
}

std::vector<std::string> CaseNames() {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(kCases))
        if (e.is_directory()) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ChartCheck, EachCaseFolderGivesExactlyItsFindings) {
    const bool update = std::getenv("CORVINK_UPDATE_CHECK_EXPECTED") != nullptr;
    const std::vector<std::string> names = CaseNames();
    ASSERT_GE(names.size(), 10u);
    for (const std::string& name : names) {
        const fs::path folder = fs::path(kCases) / name;
        ToolRun r = Check(name);
        ASSERT_TRUE(r.started) << name;
        if (update) {
            std::ofstream(folder / "expected.txt", std::ios::binary) << r.out;
            continue;
        }
        ASSERT_TRUE(fs::exists(folder / "expected.txt")) << name;
        const std::string expected = ReadFile(folder / "expected.txt");
        EXPECT_EQ(r.out, expected) << name;
        int status = Has(expected, ": error: ") ? 1 : 0;
        if (fs::exists(folder / "status")) status = std::stoi(ReadFile(folder / "status"));
        EXPECT_EQ(r.status, status) << name;
        // Decoded one after another on the main thread, the same findings.
        ToolRun sequential = Check("--jobs 1 " + name);
        EXPECT_EQ(sequential.out, r.out) << name;
        EXPECT_EQ(sequential.status, r.status) << name;
    }
}

TEST(ChartCheck, DemoChartGivesNoErrorAndNoWarning) {
    ToolRun r = RunCommand(kTool + " check " + CORVINK_SOURCE_DIR "/data/demo 2>/dev/null");
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(Has(r.out, ": error: ")) << r.out;
    EXPECT_FALSE(Has(r.out, ": warning: ")) << r.out;
}

// --json holds the findings the lines show, field for field.
TEST(ChartCheck, JsonHoldsTheSameFindings) {
    ToolRun text = Check("random_branches text_utf8/song.bms");
    ToolRun json = Check("--json random_branches text_utf8/song.bms");
    ASSERT_EQ(json.status, 1);
    ASSERT_EQ(text.status, 1);
    const nlohmann::json j = nlohmann::json::parse(json.out);
    EXPECT_EQ(j["charts"], nlohmann::json({"random_branches/song.bms", "text_utf8/song.bms"}));
    std::string lines;
    int levels[3] = {0, 0, 0};
    for (const nlohmann::json& f : j["findings"]) {
        const std::string level = f["level"];
        ++levels[level == "error" ? 0 : level == "warning" ? 1 : 2];
        lines += f["chart"].get<std::string>();
        if (!f["line"].is_null()) lines += ":" + std::to_string(f["line"].get<int>());
        lines += ": " + level + ": ";
        if (!f["branch"].is_null()) lines += "[" + f["branch"].get<std::string>() + "] ";
        lines += f["text"].get<std::string>() + "\n";
    }
    EXPECT_EQ(lines, text.out);
    EXPECT_EQ(j["errors"], levels[0]);
    EXPECT_EQ(j["warnings"], levels[1]);
    EXPECT_EQ(j["notes"], levels[2]);
    EXPECT_EQ(levels[0], 2);
    // The text warning and the #WAV03 that branch 2 defines again.
    EXPECT_EQ(levels[1], 2);
}

// A path that cannot be read is 2 with its line on standard error, whatever
// the other paths give; so is a wrong option. A FIFO is refused, not opened.
TEST(ChartCheck, PathsThatCannotBeReadExitTwo) {
    ToolRun missing = Check("clean no_such_folder/song.bms", true);
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(Has(missing.out,
                    "corvink-chart: cannot read no_such_folder/song.bms: No such "
                    "file or directory\n"))
        << missing.out;

    const fs::path dir = fs::temp_directory_path() / ("cvk-check-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string fifo = (dir / "song.bms").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ToolRun pipe = RunCommand(kTool + " check " + fifo + " 2>&1 >/dev/null");
    EXPECT_EQ(pipe.status, 2);
    EXPECT_TRUE(Has(pipe.out, "cannot read " + fifo)) << pipe.out;
    // In a folder too: the FIFO is no chart file, and the folder has none.
    ToolRun folder = RunCommand(kTool + " check " + dir.string() + " 2>/dev/null");
    EXPECT_EQ(folder.status, 0);
    EXPECT_EQ(folder.out, dir.string() + ": warning: the folder holds no chart\n");
    fs::remove_all(dir);

    ToolRun wrong = Check("--jobs 0 clean", true);
    EXPECT_EQ(wrong.status, 2);
    EXPECT_TRUE(Has(wrong.out, "bad --jobs: 0 (1 to 1024)")) << wrong.out;
    ToolRun none = Check("", true);
    EXPECT_EQ(none.status, 2);
    EXPECT_TRUE(Has(none.out, "check needs PATH...")) << none.out;
}

// Several paths: the findings of each in the order given, and the worst
// status among them.
TEST(ChartCheck, SeveralPathsInTheirOrder) {
    ToolRun r = Check("clean/song.bms missing_file unused_file");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, ReadFile(kCases + "/clean/expected.txt") +
                         ReadFile(kCases + "/missing_file/expected.txt") +
                         ReadFile(kCases + "/unused_file/expected.txt"));
    ToolRun err = Check("clean/song.bms missing_file unused_file", true);
    EXPECT_TRUE(Has(err.out, "corvink-chart: 3 charts checked: 1 error, 0 warnings, 10 notes\n"))
        << err.out;
}

}  // namespace
