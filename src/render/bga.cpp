/*
 * Picks and draws the pictures of the background area for one frame. DrawBGAs chooses the ids from
 * bgaMode and the judgements of two sides, ShowBga draws a crop or hands the id on to DrawBGA, and
 * DrawBGA centres a whole picture on bgaX + 128.
 */
#include "render/bga.h"

#include <algorithm>

#include "base/numeric.h"
#include "render/draw_common.h"

namespace cvk {

namespace {

size_t IdIndex(int64_t id) {
    if (id < 0 || id >= kIdCount) RaiseError(kErrSubscript);
    return size_t(id);
}

// One id: its #BGA crop when it has one, else the whole picture.
void ShowBga(const RenderStates& rs, int32_t n) {
    const BGADef& def = rs.chart.bgaDefs[IdIndex(n)];
    if (def.srcImage >= 0) {
        clsDrawSurface* layer = rs.chart.images[IdIndex(def.srcImage)].get();
        if (!layer) return;
        Rect src{def.left, def.top, def.right, def.bottom};
        layer->draw(NarrowInt32(int64_t{rs.render.bgaX} + def.destX), def.destY, src);
    } else {
        DrawBGA(rs, NarrowInt16(n));
    }
}

}  // namespace

void DrawBGA(const RenderStates& rs, int16_t n) {
    RunProcedure(rs.fatal, "DrawBGA", [&] {
        clsDrawSurface* layer = rs.chart.images[IdIndex(n)].get();
        if (!layer) return;
        const int32_t w = layer->width(), h = layer->height();
        Rect src{0, 0, w, std::min(h, 256)};
        // A picture 200 wide starts at bgaX + 28, one 300 wide at bgaX - 22.
        layer->draw(NarrowInt32(int64_t{rs.render.bgaX} + 128 - w / 2), 0, src);
    });
}

void DrawBGAs(const RenderStates& rs) {
    const PlayState& p = rs.play;
    const int32_t mode = rs.settings.bgaMode;
    // Mode 4 ends in the poor picture whatever the judgements are.
    if (p.judgeDisplays[0].judge < 3 && p.judgeDisplays[1].judge < 3 && mode != 4) {
        IgnoreFailure([&] {
            if (p.bgaBase != 0 && (mode & 1)) ShowBga(rs, p.bgaBase);
        });
        // Guarded apart from the base, so a failing base id does not cost the frame its layer
        // picture.
        IgnoreFailure([&] {
            if (p.bgaLayer != 0 && (mode & 2)) ShowBga(rs, p.bgaLayer);
        });
    } else {
        IgnoreFailure([&] { ShowBga(rs, p.bgaPoor); });
    }
}

}  // namespace cvk
