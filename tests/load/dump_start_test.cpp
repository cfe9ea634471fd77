// corvink-chart dump --start-measure: the tool seeks as the player's -N does.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

std::string DumpOut(const std::string& args) {
    const std::string cmd = std::string(CORVINK_BINARY_DIR "/corvink-chart dump ") + args + " " +
                            CORVINK_SOURCE_DIR "/tests/tools/fixtures/sample.bme 2>/dev/null";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        const int st = pclose(p);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << cmd;
    }
    return out;
}

bool Has(const std::string& out, const std::string& piece) {
    return out.find(piece) != std::string::npos;
}

TEST(DumpStartMeasure, SeeksThereWithTheTempoInForceAndThePendingObjects) {
    // sample.bme (see tests/tools): 120 BPM, tempo 240 from measure 4,
    // measure 5 at 9000.0001 ms, the last measure holding an object is 6.
    struct Case {
        const char* args;
        const char* start;
    } cases[] = {
        {"--random 2",
         "\"start\":{\"measure\":0,\"nowTime\":0.0000,\"nowPos\":0.0000,\"bpm\":120,"
         "\"firstPending\":0,"},
        {"--random 2 --start-measure 5",
         "\"start\":{\"measure\":5,\"nowTime\":9000.0001,\"nowPos\":960.0000,\"bpm\":240,"
         "\"firstPending\":12,"},
        {"--random 2 --start-measure 50",  // past the last measure: clamped
         "\"start\":{\"measure\":6,\"nowTime\":11000.0001,\"nowPos\":1152.0000,\"bpm\":240,"
         "\"firstPending\":16,"},
    };
    for (const Case& c : cases) {
        const std::string out = DumpOut(c.args);
        EXPECT_TRUE(Has(out, c.start)) << c.args << "\n" << out.substr(0, 600);
    }
    const std::string out = DumpOut("--random 2 --start-measure 5");
    // The note of measure 1 is done, the note on measure 5's bar line is ahead.
    EXPECT_TRUE(
        Has(out, "\"time\":2500.0001,\"value\":1,\"side\":1,\"link\":-1,\"pending\":false}"));
    EXPECT_TRUE(
        Has(out, "\"time\":9000.0001,\"value\":1,\"side\":1,\"link\":-1,\"pending\":true}"));
}

}  // namespace
