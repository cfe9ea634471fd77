// The shell's per-frame costs: one pass of the frame loop with empty phases
// (virtual clock, so no sleeping), and presenting the back buffer to an SDL
// window under the dummy video driver.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <memory>

#include "platform/null_window.h"
#include "platform/sdl_platform.h"
#include "platform/timer.h"
#include "shell/app.h"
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

}  // namespace
}  // namespace cvk
