// Opens a real SDL window of 587 x 256, composes a fixture play frame with
// DrawMain and presents the back buffer in it for a few seconds, so that a
// screenshot of the desktop (run_screenshot.sh under xvfb-run) shows what a
// person sees. Built and run by run_screenshot.sh, not by CTest.
#include <SDL.h>
#include <SDL_image.h>

#include <cstdio>
#include <filesystem>

#include "layers/texture_surface.h"
#include "platform/timer.h"
#include "render/frame.h"
#include "render/layout.h"
#include "shell/app.h"

using namespace cvk;

namespace {

// Presents the back buffer through an SDL texture.
class ScreenshotWindow : public IWindow {
  public:
    // Makes window, renderer and texture in that order, since each is made from the one before. No
    // result is checked here: after a failure SDL leaves a null pointer, which ok() reports.
    ScreenshotWindow() {
        window_ =
            SDL_CreateWindow("Corvink render check", 0, 0, kBackBufferWidth, kBackBufferHeight, 0);
        // The software renderer needs no graphics card, so it also works on a virtual display.
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        // RGB888 takes four bytes a pixel and ignores the top one, so the back buffer's high byte
        // has no effect on what is shown.
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                     kBackBufferWidth, kBackBufferHeight);
    }
    ~ScreenshotWindow() override {
        // Reverse order of creation: a renderer frees its textures when it goes, so the texture
        // has to be destroyed first.
        SDL_DestroyTexture(texture_);
        SDL_DestroyRenderer(renderer_);
        SDL_DestroyWindow(window_);
    }
    bool ok() const { return window_ && renderer_ && texture_; }
    void setCaption(const std::string&) override {}
    std::string caption() const override { return {}; }
    void show() override {}
    bool isMinimized() const override { return false; }
    void getPosition(int& x, int& y) const override { SDL_GetWindowPosition(window_, &x, &y); }
    void setPosition(int, int) override {}
    void getScreenSize(int& w, int& h) const override { w = 1024, h = 768; }
    void setTopmost(bool) override {}
    std::string fontName() const override { return {}; }
    void setFontName(const std::string&) override {}
    // Empties the queue and drops what it finds, a quit request included, so closing the window
    // does not end the run early.
    void pumpEvents(const WindowEvents&) override {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
    }
    void present(const uint32_t* pixels, int32_t width, int32_t) override {
        // The pitch is in bytes: 587 pixels make 2348. The null rectangle updates the whole
        // texture, so pixels must hold kBackBufferHeight full rows.
        SDL_UpdateTexture(texture_, nullptr, pixels, width * 4);
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
        SDL_RenderPresent(renderer_);
    }
    void waitForVerticalBlank() override {}
    int refreshRate() override { return 60; }

  private:
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
};

ChartObject Obj(int lane, int kind, int pos) {
    ChartObject o;
    o.pending = kTrue16;
    o.channel = int16_t(lane);
    o.kind = kind;
    o.position = Fixed::FromInt(pos);
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dataDir = argc > 1 ? argv[1] : "data/";
    // atoi gives 0 for text that is no number; with 0 or less the frame loop never runs.
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 4;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    IMG_Init(IMG_INIT_PNG);
    {
        // The inner block ends the lives of app and window before IMG_Quit and SDL_Quit, so no SDL
        // object outlives the library on the normal path.
        App app;
        ScreenshotWindow window;
        if (!window.ok()) {
            std::fprintf(stderr, "window: %s\n", SDL_GetError());
            return 1;
        }
        VirtualClock clock(20 * 200);
        app.platform.clock = &clock;
        app.platform.window = &window;
        app.settings.fontName = "DejaVu Sans";
        InitRenderLayers(app, dataDir);
        app.render.titleLayer->initText("Screenshot fixture - a chart title that scrolls");
        // Gives every image slot a surface, so that none is a null pointer while drawing.
        for (auto& img : app.chart.images) img = std::make_unique<clsDrawSurface>();
        ChartModel& c = app.chart;
        // Entry 0 is a placeholder; the real objects start at index 1, which is why firstPending
        // is 1 below.
        c.chartObjects.assign(1, ChartObject{});
        // 7 and 16 share no factor, so (i * 7) % 16 visits all 16 lanes before it repeats: entries
        // 0, 7, 14, 5 give lanes 9, 17, 24, 14.
        const int lanes[] = {9, 10, 11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 22, 23, 24, 26};
        for (int i = 0; i < 80; ++i)
            c.chartObjects.push_back(Obj(lanes[(i * 7) % 16], kKindNormal, 230 + 18 * i));
        // The head at 150 is behind nowPos 220 and the end at 420 is ahead of it, so the long note
        // spans the current position.
        c.chartObjects.push_back(Obj(17, kKindLongHeld, 150));
        c.chartObjects.push_back(Obj(17, kKindLongEnd, 420));
        // Must follow the two pushes directly. With 83 entries in the list, the head at 81 gets
        // link 82, the index of its end.
        c.chartObjects[c.chartObjects.size() - 2].link = int32_t(c.chartObjects.size() - 1);
        c.chartObjects.push_back(Obj(12, kKindMine, 300));
        c.lastMeasure = 9;
        // Lines at 192, 384 and so on up to 1920. nowPos 220 lies between the first two, which
        // agrees with nowMeasure 1.
        for (int m = 0; m < 10; ++m) c.barLines[size_t(m)] = Fixed::FromInt(192 * (m + 1));
        c.playTime = Fixed::FromInt(20000);
        c.bpm = 150.0f;
        c.playLevel = "9";
        // 80 normal objects, the two ends of the long note and one mine make 83; the placeholder
        // is not counted.
        c.noteCount = {83, 83, 0};
        c.chartFormat = 2;
        app.settings.skinType = 0;
        app.settings.autoSeparate = false;
        app.settings.infoMode = 7;
        app.settings.volume = 100.0f;
        SetLayout(app);
        PlayState& p = app.play;
        p.playState = kStatePlaying;
        p.nowPos = Fixed::FromInt(220);
        p.nowTime = Fixed::FromInt(1900);
        p.nowMeasure = 1;
        p.firstPending = 1;
        // The values 4960, 4900 and 4700 below lie 40, 100 and 300 before this one. It stays fixed
        // in the loop, so their distance from it does not grow.
        p.playElapsed = 5000;
        p.laneLit[11] = p.laneLit[17] = true;
        p.laneLitTime[11] = p.laneLitTime[17] = 5000;
        p.bombs[11] = Bomb{true, 4960, 0, false};
        p.bombs[17] = Bomb{true, 4900, 0, true};
        p.judgeDisplays[0] = JudgeDisplay{kTrue16, 0, 4700, {}, 42, 42, 42};
        // 30 frames a second at 33 ms each: 4 seconds give 120 frames, about 3.96 s plus the
        // drawing time.
        for (int frame = 0; frame < seconds * 30; ++frame) {
            window.pumpEvents({});
            p.laneLitTime[11] = p.laneLitTime[17] = p.playElapsed;  // keep the keys lit
            DrawMain(app);
            SDL_Delay(33);
        }
    }
    IMG_Quit();
    SDL_Quit();
    return 0;
}
