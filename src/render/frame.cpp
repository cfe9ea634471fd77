#include "render/frame.h"

#include <algorithm>
#include <cstdio>

#include "layers/texture_surface.h"
#include "render/bga.h"
#include "render/note_field.h"
#include "render/text_panels.h"
#include "shell/app.h"

namespace cvk {

std::string SkinFileName(int index) {
    char name[32];
    std::snprintf(name, sizeof name, "image/skin_%02X.png", unsigned(index) & 0xFF);
    return name;
}

void InitRenderLayers(App& app, const std::string& programFolder) {
    RenderState& r = app.render;
    r.titleText = std::make_unique<TextRenderer>(app.settings.fontName);
    r.titleLayer = std::make_unique<clsTextureSurface>(app.display.backBuffer, &app.settings,
                                                       r.titleText.get());
    r.fontLayer = std::make_unique<clsTextureSurface>(app.display.backBuffer);
    r.fontLayer->init(programFolder + "image/font.png", false);
    for (int i = 0; i < kSkinCount; ++i) {
        r.skinLayers[size_t(i)] = std::make_unique<clsTextureSurface>(app.display.backBuffer);
        r.skinLayers[size_t(i)]->init(programFolder + SkinFileName(i), false);
    }
}

namespace {

// The lane frames, judgement strips or lower panels: pieces of image 0 at
// (field1PX, y) and (field2PX, y), or image 4's piece in the PMS layout.
void DrawFieldPieces(App& app, int32_t top, int32_t height, const Rect& pmsSrc, int32_t pmsY) {
    RenderState& r = app.render;
    const int32_t skin = app.settings.skinType;
    if (skin == 4) {
        Rect src = pmsSrc;
        r.skinLayers[4]->drawFast(0, pmsY, src);
        return;
    }
    Rect left{(skin & 1) ? 173 : 0, top, 0, top + height};
    left.right = left.left + 158;
    Rect right{(skin & 2) ? 0 : 173, top, 0, top + height};
    right.right = right.left + 158;
    r.skinLayers[0]->drawFast(r.field1PX, top, left);
    r.skinLayers[0]->drawFast(r.field2PX, top, right);
}

}  // namespace

void DrawMain(App& app) {
    RenderState& r = app.render;
    const int32_t state = app.play.playState;
    const bool playing = state == kStatePlaying || state == kStatePaused || state == kStateEnding;
    IWindow* window = app.platform.window;

    if (!(window && window->isMinimized())) {
        BltColorFill(app.display.backBuffer, Rect{}, 0);
        DrawFieldPieces(app, 0, 219, Rect{0, 0, 197, 202}, 0);
        if (playing) DrawBGAs(app);
        DrawFieldPieces(app, 219, 5, Rect{0, 202, 197, 207}, 202);
        DrawKeyBeams(app);
        if (playing) DrawNotes(app);
        DrawFieldPieces(app, 224, 32, Rect{0, 208, 197, 256}, 207);
        DrawKeys(app);
        DrawProgress(app);
        DrawBomb(app);
        DrawJudge(app);
        DrawPause(app);
        BuildPanelLines(app);
        for (int32_t i = 0; i < r.panelLineCount; ++i)
            DrawText(app, r.bgaX + 1, 16 + 12 * i, r.panelLines[size_t(i)]);
        r.panelLineCount = 0;
    }
    if (app.settings.infoMode & 1) DrawPlayInfo(app);
    // The hidden modes draw over the finished frame.
    if (r.drawHidden) r.drawHidden(app);
    if (window) {
        const Surface& back = app.display.backBuffer;
        window->present(back.pixels.data(), back.width, back.height);
    }
}

void DrawLoadProgress(App& app, int32_t done, int32_t named, const std::string& currentFile) {
    RenderState& r = app.render;
    IWindow* window = app.platform.window;
    if (app.platform.clock) {
        const uint32_t now = app.platform.clock->timeGetTime();
        if (r.progressShown && now - r.lastProgress_ms < 16) return;
        r.lastProgress_ms = now;
    }
    r.progressShown = true;
    if (window && window->isMinimized()) return;
    Surface& back = app.display.backBuffer;
    BltColorFill(back, Rect{}, 0);
    DrawText(app, -1, 96, "NOW LOADING");
    DrawText(app, -1, 112, std::to_string(done) + " / " + std::to_string(named));
    // The bar: 400 pixels for all the files named.
    constexpr int32_t kBarLeft = (kBackBufferWidth - 400) / 2, kBarTop = 128;
    BltColorFill(back, Rect{kBarLeft - 1, kBarTop - 1, kBarLeft + 401, kBarTop + 7},
                 Rgb(96, 96, 96));
    BltColorFill(back, Rect{kBarLeft, kBarTop, kBarLeft + 400, kBarTop + 6}, 0);
    if (named > 0 && done > 0) {
        const int64_t w = int64_t{400} * std::min(done, named) / named;
        BltColorFill(back, Rect{kBarLeft, kBarTop, kBarLeft + static_cast<int32_t>(w), kBarTop + 6},
                     Rgb(255, 255, 255));
    }
    // The file's own name; a long one keeps its end, which tells files apart.
    std::string name = currentFile.substr(currentFile.find_last_of("/\\") + 1);
    constexpr size_t kMaxChars = 70;
    if (name.size() > kMaxChars) {
        size_t from = name.size() - (kMaxChars - 3);
        while (from < name.size() && (static_cast<unsigned char>(name[from]) & 0xC0) == 0x80)
            ++from;
        name = "..." + name.substr(from);
    }
    DrawText(app, -1, 144, name);
    if (window) window->present(back.pixels.data(), back.width, back.height);
}

}  // namespace cvk
