/*
 * Creates the picture layers and composes whole frames on the back buffer. InitRenderLayers has to
 * run before DrawMain, which draws through the skin layers without checking them. DrawMain clears
 * the buffer, paints from back to front and presents the result; DrawLoadProgress does the same
 * for the simpler loading picture, but limits how often it draws.
 */
#include "render/frame.h"

#include <algorithm>
#include <cstdio>

#include "layers/texture_surface.h"
#include "render/bga.h"
#include "render/note_field.h"
#include "render/text_panels.h"

namespace cvk {

std::string SkinFileName(int index) {
    char name[32];
    // The mask keeps the number to two digits: index 26 gives skin_1A.png.
    std::snprintf(name, sizeof name, "image/skin_%02X.png", unsigned(index) & 0xFF);
    return name;
}

void InitRenderLayers(const RenderStates& rs, const std::string& programFolder) {
    RenderState& r = rs.render;
    // The title layer takes a bare pointer to this renderer, so the renderer must be created
    // first.
    r.titleText = std::make_unique<TextRenderer>(rs.settings.fontName);
    r.titleLayer =
        std::make_unique<clsTextureSurface>(rs.display.backBuffer, &rs.settings, r.titleText.get());
    r.fontLayer = std::make_unique<clsTextureSurface>(rs.display.backBuffer);
    r.fontLayer->init(programFolder + "image/font.png", false);
    for (int i = 0; i < kSkinCount; ++i) {
        r.skinLayers[size_t(i)] = std::make_unique<clsTextureSurface>(rs.display.backBuffer);
        r.skinLayers[size_t(i)]->init(programFolder + SkinFileName(i), false);
    }
}

namespace {

// The lane frames, judgement strips or lower panels: pieces of image 0 at
// (field1PX, y) and (field2PX, y), or image 4's piece in the PMS layout.
void DrawFieldPieces(const RenderStates& rs, int32_t top, int32_t height, const Rect& pmsSrc,
                     int32_t pmsY) {
    RenderState& r = rs.render;
    const int32_t skin = rs.settings.skinType;
    if (skin == 4) {
        Rect src = pmsSrc;
        r.skinLayers[4]->drawFast(0, pmsY, src);
        return;
    }
    // Bit 1 of skinType moves the left piece's source from x 0 to 173, and bit 2 moves the right
    // piece's from 173 to 0. Type 0 thus reads 0 and 173, type 3 reads 173 and 0.
    Rect left{(skin & 1) ? 173 : 0, top, 0, top + height};
    left.right = left.left + 158;
    Rect right{(skin & 2) ? 0 : 173, top, 0, top + height};
    right.right = right.left + 158;
    r.skinLayers[0]->drawFast(r.field1PX, top, left);
    r.skinLayers[0]->drawFast(r.field2PX, top, right);
}

}  // namespace

void DrawMain(const RenderStates& rs) {
    RenderState& r = rs.render;
    const int32_t state = rs.play.playState;
    const bool playing = state == kStatePlaying || state == kStatePaused || state == kStateEnding;
    IWindow* window = rs.window;

    // While the window is minimized the composition is skipped, and with it the expiry of lit
    // lanes, bombs and judgements that happens inside DrawKeys, DrawBomb and DrawJudge. The steps
    // after this block still run.
    if (!(window && window->isMinimized())) {
        BltColorFill(rs.display.backBuffer, Rect{}, 0);
        DrawFieldPieces(rs, 0, 219, Rect{0, 0, 197, 202}, 0);
        if (playing) DrawBGAs(rs);
        // The order decides what covers what: beams go over this strip, notes over the beams, and
        // the lower panel hides the part of a note that runs below its top edge.
        DrawFieldPieces(rs, 219, 5, Rect{0, 202, 197, 207}, 202);
        DrawKeyBeams(rs);
        if (playing) DrawNotes(rs);
        DrawFieldPieces(rs, 224, 32, Rect{0, 208, 197, 256}, 207);
        DrawKeys(rs);
        DrawProgress(rs);
        DrawBomb(rs);
        DrawJudge(rs);
        DrawPause(rs);
        BuildPanelLines(rs);
        // Lines are 12 pixels apart, so the fourth one starts at y 52.
        for (int32_t i = 0; i < r.panelLineCount; ++i)
            DrawText(rs, r.bgaX + 1, 16 + 12 * i, r.panelLines[size_t(i)]);
        r.panelLineCount = 0;
    }
    if (rs.settings.infoMode & 1) DrawPlayInfo(rs);
    // The hidden modes draw over the finished frame.
    if (r.drawHidden) r.drawHidden();
    if (window) {
        const Surface& back = rs.display.backBuffer;
        window->present(back.pixels.data(), back.width, back.height);
    }
}

void DrawLoadProgress(const RenderStates& rs, int32_t done, int32_t named,
                      const std::string& currentFile) {
    RenderState& r = rs.render;
    IWindow* window = rs.window;
    if (rs.clock) {
        const uint32_t now = rs.clock->timeGetTime();
        // The unsigned difference survives the wrap of the millisecond counter: from 4294967290 to
        // 5 it gives 11. The first call draws regardless, because progressShown is still false.
        if (r.progressShown && now - r.lastProgress_ms < 16) return;
        r.lastProgress_ms = now;
    }
    r.progressShown = true;
    if (window && window->isMinimized()) return;
    Surface& back = rs.display.backBuffer;
    BltColorFill(back, Rect{}, 0);
    DrawText(rs, -1, 96, "NOW LOADING");
    DrawText(rs, -1, 112, std::to_string(done) + " / " + std::to_string(named));
    // The bar: 400 pixels for all the files named.
    constexpr int32_t kBarLeft = (kBackBufferWidth - 400) / 2, kBarTop = 128;
    // The grey box reaches one pixel beyond the bar on each side, and the black fill after it
    // leaves that pixel as a frame.
    BltColorFill(back, Rect{kBarLeft - 1, kBarTop - 1, kBarLeft + 401, kBarTop + 7},
                 Rgb(96, 96, 96));
    BltColorFill(back, Rect{kBarLeft, kBarTop, kBarLeft + 400, kBarTop + 6}, 0);
    if (named > 0 && done > 0) {
        // With 3 of 7 files done the bar is 171 pixels wide. The min keeps it inside the frame if
        // done exceeds named.
        const int64_t w = int64_t{400} * std::min(done, named) / named;
        BltColorFill(back, Rect{kBarLeft, kBarTop, kBarLeft + static_cast<int32_t>(w), kBarTop + 6},
                     Rgb(255, 255, 255));
    }
    // The file's own name; a long one keeps its end, which tells files apart.
    std::string name = currentFile.substr(currentFile.find_last_of("/\\") + 1);
    constexpr size_t kMaxChars = 70;
    if (name.size() > kMaxChars) {
        // The limit counts bytes: the last 67 stay and the dots make 70. The loop then skips UTF-8
        // continuation bytes, so the kept part does not begin inside a character.
        size_t from = name.size() - (kMaxChars - 3);
        while (from < name.size() && (static_cast<unsigned char>(name[from]) & 0xC0) == 0x80)
            ++from;
        name = "..." + name.substr(from);
    }
    DrawText(rs, -1, 144, name);
    if (window) window->present(back.pixels.data(), back.width, back.height);
}

}  // namespace cvk
