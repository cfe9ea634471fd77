// corvink-chart dump --start-measure: the tool seeks as the player's -N does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/tool_run.h"

namespace {

using cvk::test::Dump;
using cvk::test::Has;
using cvk::test::ToolRun;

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
    std::vector<std::string> outs;
    for (const Case& c : cases) {
        const ToolRun r =
            Dump(std::string(c.args) + " " CORVINK_SOURCE_DIR "/tests/tools/fixtures/sample.bme");
        EXPECT_EQ(r.status, 0) << c.args;
        EXPECT_TRUE(Has(r.out, c.start)) << c.args << "\n" << r.out.substr(0, 600);
        outs.push_back(r.out);
    }
    // From measure 5: the note of measure 1 is done, the note on measure 5's
    // bar line is ahead.
    const std::string& out = outs[1];
    EXPECT_TRUE(
        Has(out, "\"time\":2500.0001,\"value\":1,\"side\":1,\"link\":-1,\"pending\":false}"));
    EXPECT_TRUE(
        Has(out, "\"time\":9000.0001,\"value\":1,\"side\":1,\"link\":-1,\"pending\":true}"));
}

}  // namespace
