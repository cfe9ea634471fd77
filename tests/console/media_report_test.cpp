// Sounds and pictures a chart names that do not load: one line on standard
// error after the load, from the player and from each chart-tool command,
// and each dump entry's "problem"; no line when everything loads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/e2e_support.h"
#include "support/tool_run.h"

namespace cvk {
namespace {

namespace fs = std::filesystem;
using e2e::ReadAll;
using test::Has;

class MediaReport : public e2e::PlayerFolderTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(makePlayerFolder("cvk-media-report", true));
        e2e::WriteConstantWav(dir / "tone.wav", 1000, 4410);
        // The first 600 bytes of a real Vorbis file: its headers cut off.
        const std::string ogg = ReadAll(CORVINK_SOURCE_DIR "/data/demo/pad.ogg");
        std::ofstream(dir / "trunc.ogg", std::ios::binary) << ogg.substr(0, 600);
        // A sound file under another extension than the chart gives, and one
        // at a rate the sound device does not take.
        std::ofstream(dir / "other.ogg", std::ios::binary) << "not a sound at all";
        std::ofstream(dir / "good.bms", std::ios::binary)
            << "#BPM 600\r\n#WAV01 tone.wav\r\n#00111:01\r\n";
        std::ofstream(dir / "bad.bms", std::ios::binary)
            << "#BPM 600\r\n#WAV01 tone.wav\r\n#WAV02 missing.wav\r\n#WAV03 trunc.ogg\r\n"
               "#WAV04 other.wav\r\n#WAV05 missing.wav\r\n#BMP01 gone.bmp\r\n"
               "#00111:0102030405\r\n#00104:01\r\n";
    }
    std::string chart(const char* name) const { return (dir / name).string(); }
    // corvink-chart with `args`, its standard output or (`errOnly`) error.
    // libsndfile leaves libvorbis's header record behind when it refuses
    // the cut Vorbis file; the sanitizer build's leak check passes over
    // exactly that allocation, as the sound decoder tests do.
    test::ToolRun Tool(const std::string& args, bool errOnly = false) const {
        const fs::path suppressions = dir / "lsan.supp";
        if (!fs::exists(suppressions)) std::ofstream(suppressions) << "leak:vorbis_info_init\n";
        return test::RunCommand("LSAN_OPTIONS=print_suppressions=0:suppressions=" +
                                suppressions.string() + " " CORVINK_BINARY_DIR "/corvink-chart " +
                                args + (errOnly ? " 2>&1 >/dev/null" : " 2>/dev/null"));
    }
    // What the bad chart's line says after the program's name and the chart.
    static std::string badSummary() {
        return "4 of 5 sounds and 1 of 1 picture not loaded: missing.wav (not found under any "
               "extension), trunc.ogg (cannot decode: damaged or of an unknown kind), other.wav "
               "(other.ogg: cannot decode: not a sound file), gone.bmp (not found under any "
               "extension)\n";
    }
};

TEST_F(MediaReport, ChartToolCommandsPrintTheLineAndDumpGivesEachProblem) {
    const std::string bad = chart("bad.bms");
    for (const char* jobs : {"--jobs 1 ", "--jobs 4 "}) {
        const test::ToolRun err = Tool(std::string("dump ") + jobs + bad, true);
        EXPECT_EQ(err.status, 0);
        EXPECT_EQ(err.out, "corvink-chart: " + bad + ": " + badSummary()) << jobs;
        const test::ToolRun out = Tool(std::string("dump ") + jobs + bad);
        EXPECT_TRUE(Has(out.out, "\"file\":\"" + chart("tone.wav") + "\",\"problem\":null,"));
        EXPECT_TRUE(
            Has(out.out, "\"file\":null,\"problem\":\"not found under any extension\",\"rate\":0"));
        EXPECT_TRUE(Has(out.out, "\"problem\":\"cannot decode: damaged or of an unknown kind\""));
        EXPECT_TRUE(Has(out.out, "\"problem\":\"other.ogg: cannot decode: not a sound file\""));
        EXPECT_TRUE(Has(out.out,
                        "\"file\":null,\"problem\":\"not found under any extension\","
                        "\"layer\":\"empty\""))
            << out.out;
    }
    // --no-media decodes nothing: only the files that are not there.
    EXPECT_EQ(Tool("dump --no-media " + bad, true).out,
              "corvink-chart: " + bad +
                  ": 2 of 5 sounds and 1 of 1 picture not loaded: missing.wav (not found under "
                  "any extension), gone.bmp (not found under any extension)\n");

    const std::string wav = (dir / "out.wav").string();
    const test::ToolRun render = Tool("render-wav " + bad + " " + wav, true);
    EXPECT_EQ(render.status, 0);
    EXPECT_EQ(render.out.rfind("corvink-chart: " + bad + ": " + badSummary(), 0), 0u) << render.out;
    const std::string png = (dir / "out.png").string();
    EXPECT_EQ(Tool("frame " + bad + " " + png + " --at 100", true).out,
              "corvink-chart: " + bad + ": " + badSummary());

    // A bmson chart's sounds and pictures are reported the same way.
    std::ofstream(dir / "c.bmson")
        << R"({"version":"1.0.0","info":{"title":"t","init_bpm":120,"resolution":240},)"
           R"("sound_channels":[{"name":"tone.wav","notes":[{"x":1,"y":0,"l":0,"c":false}]},)"
           R"({"name":"missing.wav","notes":[{"x":2,"y":0,"l":0,"c":false}]}]})";
    EXPECT_EQ(Tool("dump " + chart("c.bmson"), true).out,
              "corvink-chart: " + chart("c.bmson") +
                  ": 1 of 2 sounds not loaded: missing.wav (not found under any extension)\n");

    // Everything there: nothing on standard error from dump and frame.
    EXPECT_EQ(Tool("dump " + chart("good.bms"), true).out, "");
    EXPECT_EQ(Tool("frame " + chart("good.bms") + " " + png + " --at 100", true).out, "");
}

TEST_F(MediaReport, PlayerPrintsTheLineAfterEachLoad) {
    auto play = [&](const char* name) {
        return e2e::SpawnLogged({"timeout", "60", (dir / "corvink").string(), "-SP", chart(name)},
                                dir / "run.log", {"XDG_RUNTIME_DIR="},
                                {"XDG_RUNTIME_DIR=" + (dir / "run").string()});
    };
    const e2e::ScriptRun bad = play("bad.bms");
    EXPECT_TRUE(bad.exitedWith(0)) << bad.output;
    EXPECT_EQ(bad.output, "corvink: " + chart("bad.bms") + ": " + badSummary());
    const e2e::ScriptRun good = play("good.bms");
    EXPECT_TRUE(good.exitedWith(0)) << good.output;
    EXPECT_EQ(good.output, "");
}

}  // namespace
}  // namespace cvk
