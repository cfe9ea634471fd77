// The shell's per-frame costs: one pass of the frame loop with empty phases
// (virtual clock, so no sleeping), and presenting the back buffer to an SDL
// window under the dummy video driver; saving the settings into a large
// cvk.ini, key by key and in one go.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/null_window.h"
#include "platform/sdl_platform.h"
#include "platform/timer.h"
#include "shell/app.h"
#include "shell/ini_file.h"
#include "shell/startup.h"

namespace cvk {
namespace {

// The clock never moves, so every pass "sleeps" the whole period at no cost.
class FrozenClock : public IClock {
  public:
    uint32_t timeGetTime() override { return 12345; }
    void sleep(uint32_t) override {}
};

void BM_FrameLoopPassEmptyPhases(benchmark::State& state) {
    auto app = std::make_unique<App>();
    FrozenClock clock;
    NullWindow window;
    app->platform.clock = &clock;
    app->platform.window = &window;
    for (clsTimer* t : {&app->shell.fpsTimer, &app->shell.phaseTimer}) t->setClock(&clock);
    app->shell.frameRate = 60;
    FrameLoop loop = BeginFrameLoop(*app);
    for (auto _ : state) {
        RunFrame(*app, loop);
        benchmark::DoNotOptimize(app->shell.fpsFrames);
        app->shell.fpsFrames = 1;  // keep the counter inside its 16-bit range
    }
}
BENCHMARK(BM_FrameLoopPassEmptyPhases);

void BM_PresentBackBuffer(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    SdlWindow window;
    window.create(kBackBufferWidth, kBackBufferHeight);
    window.setClientScale(static_cast<int>(state.range(0)));
    if (!window.createDisplay()) {
        state.SkipWithError("no SDL renderer");
        return;
    }
    Surface back(kBackBufferWidth, kBackBufferHeight);
    for (std::size_t i = 0; i < back.pixels.size(); ++i)
        back.pixels[i] = uint32_t(i * 2654435761u) & 0xFFFFFF;
    for (auto _ : state) window.present(back.pixels.data(), back.width, back.height);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PresentBackBuffer)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// A 4 MB cvk.ini of 300k sections and the 13 keys a save writes.
struct BigIni {
    std::string path;
    std::vector<IniEntry> keys;
    BigIni() {
        char tmpl[] = "/tmp/cvk-bench-ini-XXXXXX";
        const int fd = mkstemp(tmpl);
        if (fd >= 0) close(fd);
        path = tmpl;
        std::ofstream out(path, std::ios::binary);
        out << "[Main]\r\nKey=Corvink\r\n";
        for (int i = 0; i < 300000; ++i) out << "[S" << i << "]\r\n";
        for (const char* k : {"Key", "X", "Y", "RecentFile", "AlwaysOnTop", "ExactTiming"})
            keys.push_back({"Main", k, "1"});
        for (const char* k : {"HS", "BGA", "Effect", "SkinType", "Info", "AutoSeparate"})
            keys.push_back({"Option", k, "1"});
        keys.push_back({"Sound", "MineDefault", "sound\\engine.ogg"});
    }
    ~BigIni() { unlink(path.c_str()); }
};

void BM_SaveSettingsKeyByKey(benchmark::State& state) {
    BigIni ini;
    for (auto _ : state)
        for (const IniEntry& e : ini.keys) WriteProfileString(ini.path, e.section, e.key, e.value);
}
BENCHMARK(BM_SaveSettingsKeyByKey)->Unit(benchmark::kMillisecond);

void BM_SaveSettingsInOneGo(benchmark::State& state) {
    BigIni ini;
    for (auto _ : state) WriteProfileStrings(ini.path, ini.keys);
}
BENCHMARK(BM_SaveSettingsInOneGo)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace cvk
