// The player's --help and the README say the same about the keys and their
// limits as the program does.
#include "shell/usage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "chart/chart_loader.h"
#include "play/play_state.h"

namespace cvk {
namespace {

std::string Readme() {
    std::ifstream in(CORVINK_SOURCE_DIR "/README.md");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The rows of the README's key table, from its header row on.
std::vector<std::string> KeyRows(const std::string& readme) {
    std::vector<std::string> rows;
    std::istringstream lines(readme.substr(readme.find("| key | what it does |")));
    std::string line;
    std::getline(lines, line);  // header
    std::getline(lines, line);  // rule
    while (std::getline(lines, line) && line.rfind("| ", 0) == 0) rows.push_back(line);
    return rows;
}

TEST(Usage, HelpAndReadmeNameEveryKeyInTheSameWords) {
    const std::string help = UsageText();
    const std::vector<std::string> rows = KeyRows(Readme());
    ASSERT_EQ(rows.size(), std::size(kPlayKeys));
    for (size_t i = 0; i < rows.size(); ++i) {
        const PlayKeyHelp& k = kPlayKeys[i];
        // The README may say more after the words --help uses.
        EXPECT_EQ(rows[i].rfind(std::string("| ") + k.keys + " | " + k.action, 0), 0u)
            << "README row " << i << ": " << rows[i] << "\nshould start with: | " << k.keys << " | "
            << k.action;
        std::string line = std::string("  ") + k.keys;
        line.resize(20, ' ');
        EXPECT_NE(help.find("\n" + line + k.action + "\n"), std::string::npos) << k.keys;
    }
}

TEST(Usage, ReadmeGivesTheProgramsLimits) {
    const std::string readme = Readme();
    const std::vector<std::string> figures = {
        "from " + std::to_string(kMinPlaySpeed) + " % to the chart's limit",
        std::to_string(PlaySpeedLimit(44100)) + " % for 44.1 kHz sounds",
        std::to_string(PlaySpeedLimit(48000)) + " % for 48 kHz",
        std::to_string(PlaySpeedLimit(0)) + " % for a chart without sounds",
        "after " + std::to_string(kKeyRepeatFirst_ms) + " ms",
        "after " + std::to_string(kReloadHold_ms / 1000.0).substr(0, 3) + " s, once per hold",
    };
    for (const std::string& figure : figures)
        EXPECT_NE(readme.find(figure), std::string::npos) << figure;
}

}  // namespace
}  // namespace cvk
