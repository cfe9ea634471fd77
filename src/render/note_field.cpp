/*
 * Draws what moves or lights up in the lanes: bar lines, notes, beams, keys, bombs, judgement
 * words and combo digits. For notes, DrawNotes gets the shared values from MakeNoteFrame and
 * passes each visible object to DrawObjIn, which places it with ScrollY. DrawKeys, DrawBomb and
 * DrawJudge also end their effects by clearing flags in PlayState, so they change state despite
 * the const RenderStates and must keep running for the effects to expire. The skin layers and the
 * layout have to be set up beforehand.
 */
#include "render/note_field.h"

#include <cmath>

#include "base/numeric.h"
#include "render/draw_common.h"
#include "render/layout.h"

namespace cvk {

namespace {

bool IsPms(const RenderStates& rs) {
    return rs.settings.skinType == 4;
}

// The layer skinLayers(i).
clsDrawSurface& Skin(const RenderStates& rs, int i) {
    // Dereferences the pointer unchecked, so InitRenderLayers must have created the layer.
    return *rs.render.skinLayers[size_t(i)];
}

// Columns of the 5/7-key note sprites by lane class.
bool NoteColumns(int32_t lane, int32_t& left, int32_t& right) {
    switch (ClassOfLane(lane)) {
        case LaneClass::kWhite:
            left = 69, right = 87;
            return true;
        case LaneClass::kBlack:
            left = 88, right = 103;
            return true;
        case LaneClass::kScratch:
        case LaneClass::kSpare:
            left = 104, right = 136;
            return true;
        default:
            return false;
    }
}

// The five sprite columns are mirrored around lane 13: lanes 9 and 22 use the first, 10 and 21 the
// second, and so on. Lanes 14 to 17 take the column of the lane they share a place with. A lane
// outside the layout returns false and its object is not drawn.
bool PmsColumns(int32_t lane, int32_t& left, int32_t& right) {
    switch (lane) {
        case 9:
        case 16:
        case 22:
            left = 198, right = 219;
            return true;
        case 10:
        case 17:
        case 21:
            left = 220, right = 238;
            return true;
        case 11:
        case 15:
        case 20:
            left = 239, right = 260;
            return true;
        case 12:
        case 14:
        case 19:
            left = 261, right = 279;
            return true;
        case 13:
            left = 280, right = 301;
            return true;
        default:
            return false;
    }
}

int32_t LaneIndex(int32_t lane) {
    if (lane < 0 || lane >= kLaneCount) RaiseError(kErrSubscript);
    return lane;
}

}  // namespace

// An object at nowPos lies on the judge line, and later ones lie higher. With the line at 220, an
// object 48 units ahead at speed 2 gets y 124.
int32_t ScrollY(int32_t judgeLineY, double position, double nowPos, float hiSpeed) {
    return ToInt32(judgeLineY - (position - nowPos) * double(hiSpeed));
}

namespace {

// What every note of one frame shares: the sprite picture, the scroll, and the
// animation rows of the 5/7-key sprites. DrawNotes works them out once.
struct NoteFrame {
    clsDrawSurface* picture;
    double nowPos;
    float hs;
    bool pms;
    int32_t f = 0;  // note and mine sprites: row 0..7
    int32_t g = 0;  // long-note sprites: row 0..3
};

NoteFrame MakeNoteFrame(const RenderStates& rs) {
    const bool pms = IsPms(rs);
    NoteFrame nf{&Skin(rs, pms ? 4 : 1), rs.play.nowPos.toDouble(), rs.settings.hiSpeed, pms};
    if (!pms) {
        // The row changes every 4.8 position units: position 30 gives row 6. Floor and the mask
        // keep it in 0 to 7 before position 0 as well, where -1 gives row 7.
        nf.f = static_cast<int32_t>(int64_t(std::floor(nf.nowPos / 4.8)) & 7);
        // Long-note rows change every 24 units, so position 100 is back at row 0.
        nf.g = static_cast<int32_t>((int64_t(RoundHalfEven(nf.nowPos)) / 24) & 3);
    }
    return nf;
}

// Chooses a source rectangle by layout and kind, then draws it at its own size or, when h is set,
// stretched upwards from y. Kinds and lanes without a picture return without drawing.
void DrawObjIn(const RenderStates& rs, const NoteFrame& nf, int16_t lane, int32_t kind,
               float position, int32_t link) {
    RunProcedure(rs.fatal, "DrawObj", [&] {
        RenderState& r = rs.render;
        const bool pms = nf.pms;
        clsDrawSurface& picture = *nf.picture;
        const double nowPos = nf.nowPos;
        const float hs = nf.hs;
        const int32_t x = r.laneX[size_t(LaneIndex(lane))];
        const int32_t y = ScrollY(r.judgeLineY, position, nowPos, hs);

        // The distance to the linked object in pixels: 96 units at speed 1.5 make 144. It is a
        // lambda so that link is checked only for held bodies, since other kinds need no valid
        // link.
        auto bodyHeight = [&]() -> int32_t {
            const auto& objects = rs.chart.chartObjects;
            if (link < 0 || size_t(link) >= objects.size()) RaiseError(kErrSubscript);
            return ToInt32((objects[size_t(link)].position.toDouble() - double(position)) *
                           double(hs));
        };

        Rect src;
        int32_t h = 0;
        if (pms) {
            // Handled before the column lookup because the mine picture is the same for every lane
            // here.
            if (kind == kKindMine) {
                src = Rect{198, 38, 222, 62};
            } else {
                if (!PmsColumns(lane, src.left, src.right)) return;
                switch (kind) {
                    case kKindNormal:
                    case kKindPedal:
                        src.top = 22, src.bottom = 35;
                        break;
                    case kKindLongStart:
                        src.top = 31, src.bottom = 35;
                        break;
                    case kKindLongHeld:
                        src.top = 36, src.bottom = 37, h = bodyHeight();
                        break;
                    case kKindLongEnd:
                        src.top = 22, src.bottom = 26;
                        break;
                    default:
                        return;
                }
                // A pedal note covers a fixed 48 position units, which is 96 pixels at speed 2.
                if (kind == kKindPedal) h = ToInt32(double(hs) * 48.0);
            }
        } else {
            if (!NoteColumns(lane, src.left, src.right)) return;
            const int32_t f = nf.f, g = nf.g;
            switch (kind) {
                case kKindNormal:
                    src.top = 1 + 6 * f;
                    break;
                case kKindMine:
                    src.top = 173 + 6 * f;
                    break;
                case kKindLongStart:
                    src.top = 97 + 6 * g;
                    break;
                case kKindLongHeld:
                    src.top = 73 + 6 * g, h = bodyHeight();
                    break;
                case kKindLongEnd:
                    src.top = 49 + 6 * g;
                    break;
                case kKindPedal:
                    src.top = 73 + 6 * g, h = ToInt32(double(hs) * 48.0);
                    break;
                default:
                    return;
            }
            // Sprite rows are 6 apart and 5 tall, which leaves one unused pixel row between them.
            src.bottom = src.top + 5;
        }
        // The body is drawn first so that the head lands on top of it. The nested call has kind
        // kKindLongHeld and therefore does not recurse again.
        if (kind == kKindLongStart) DrawObjIn(rs, nf, lane, kKindLongHeld, position, link);
        // The stretched piece has its bottom edge at y. A body of height 0 takes the other branch
        // and appears at its own size.
        if (h != 0) {
            Rect dest{x, NarrowInt32(int64_t{y} - h), NarrowInt32(int64_t{x} + src.width()), y};
            picture.drawStretch(dest, src);
        } else {
            picture.draw(x, y, src);
        }
    });
}

}  // namespace

// Works out a new NoteFrame for this one object, a cost DrawNotes avoids by sharing one among all
// its notes.
void DrawObj(const RenderStates& rs, int16_t lane, int32_t kind, float position, int32_t link) {
    DrawObjIn(rs, MakeNoteFrame(rs), lane, kind, position, link);
}

void DrawNotes(const RenderStates& rs) {
    RenderState& r = rs.render;
    const float hs = rs.settings.hiSpeed;
    const double nowPos = rs.play.nowPos.toDouble();
    const bool pms = IsPms(rs);
    clsDrawSurface& lines = Skin(rs, 2);

    // Bar lines.
    const int32_t last = rs.chart.lastMeasure;
    for (int32_t m = rs.play.nowMeasure; m <= last; ++m) {
        // A return inside the lambda leaves only the lambda, so this flag carries the end of the
        // loop out to it.
        bool stop = false;
        IgnoreFailure([&] {
            if (m < 0 || m >= kMeasureCount) RaiseError(kErrSubscript);
            const double d = (rs.chart.barLines[size_t(m)].toDouble() - nowPos) * double(hs);
            // A line this far above the buffer ends the loop, on the premise that later measures
            // lie higher still. With the judge line at 220 that happens once d exceeds 227.
            if (r.judgeLineY + 7 - d < 0) {
                stop = true;
                return;
            }
            const int32_t y = ToInt32(r.judgeLineY + 4 - d);
            // Just above the top edge a line is skipped without ending the loop.
            if (y < 0) return;
            Rect src{1, 242, 157, 243};
            if (pms) {
                Rect dest{5, y, 192, NarrowInt32(int64_t{y} + 1)};
                lines.drawStretch(dest, src);
            } else if (y < kBackBufferHeight) {
                lines.drawFast(r.field1PX + 1, y, src);
                lines.drawFast(r.field2PX + 1, y, src);
            }
        });
        if (stop) break;
    }

    // Notes, from the first that may still be pending.
    const NoteFrame nf = MakeNoteFrame(rs);
    const auto& objects = rs.chart.chartObjects;
    const int64_t lastIndex = int64_t(objects.size()) - 1;
    // A negative firstPending is stepped over until the index is valid.
    for (int64_t i = rs.play.firstPending; i <= lastIndex; ++i) {
        if (i < 0) continue;
        const ChartObject& o = objects[size_t(i)];
        const double ahead = (o.position.toDouble() - nowPos) * double(hs);
        // Leaving at the first object more than 225 pixels ahead relies on chartObjects being
        // sorted by position; a nearer object behind it would not be drawn. At speed 1.5 the limit
        // is 150 units.
        if (225 - ahead < 0) break;
        if (o.pending && IsLaneChannel(o.channel) && o.kind != kKindInvisible) {
            // Guarded per object, so one with a bad link does not stop the rest.
            IgnoreFailure([&] {
                DrawObjIn(rs, nf, o.channel, o.kind, static_cast<float>(o.position.toDouble()),
                          o.link);
            });
        }
    }
}

// Only reads laneLit. DrawKeys clears it, so the beams have to be drawn first to show in a lane's
// last lit frame.
void DrawKeyBeams(const RenderStates& rs) {
    if ((rs.settings.effectMode & 4) == 0) return;
    clsDrawSurface& beams = Skin(rs, 1);
    for (int lane = 9; lane <= 26; ++lane) {
        if (!rs.play.laneLit[size_t(lane)]) continue;
        Rect src;
        switch (ClassOfLane(lane)) {
            case LaneClass::kWhite:
                src = Rect{17, 1, 35, 220};
                break;
            case LaneClass::kBlack:
                src = Rect{1, 1, 16, 220};
                break;
            case LaneClass::kScratch:
                src = Rect{36, 1, 68, 220};
                break;
            // Spare lanes get no beam.
            default:
                continue;
        }
        const int32_t x = rs.render.laneX[size_t(lane)];
        // Leaves out a beam that would cross the left or right edge of the back buffer.
        if (x < 0 || x + src.width() > kBackBufferWidth) continue;
        beams.drawFast(x, 0, src);
    }
}

void DrawKeys(const RenderStates& rs) {
    clsDrawSurface& keys = Skin(rs, IsPms(rs) ? 4 : 1);
    PlayState& p = rs.play;
    for (int lane = 9; lane <= 26; ++lane) {
        if (!p.laneLit[size_t(lane)]) continue;
        if (rs.settings.effectMode & 4) {
            KeySprite& s = rs.render.keySprites[size_t(lane)];
            // Besides the buffer limits, this skips the lanes that SetLayout leaves with an empty
            // source rectangle.
            if (s.srcRect.width() > 0 && s.srcRect.height() > 0 && s.x >= 0 && s.y >= 0 &&
                s.x + s.srcRect.width() <= kBackBufferWidth &&
                s.y + s.srcRect.height() <= kBackBufferHeight)
                keys.drawFast(s.x, s.y, s.srcRect);
        }
        // Runs even when the effect bit is off, so a lane does not stay lit. It goes dark once
        // more than 50 has passed on playElapsed since laneLitTime.
        if (int64_t{p.playElapsed} - p.laneLitTime[size_t(lane)] > 50)
            p.laneLit[size_t(lane)] = false;
    }
}

void DrawBomb(const RenderStates& rs) {
    RunProcedure(rs.fatal, "DrawBomb", [&] {
        PlayState& p = rs.play;
        clsDrawSurface& bombs = Skin(rs, 3);
        for (int lane = 9; lane <= 26; ++lane) {
            Bomb& b = p.bombs[size_t(lane)];
            if (!b.active) continue;
            const int64_t age = int64_t{p.playElapsed} - b.startTime;
            if (rs.settings.effectMode & 2) {
                // Six pictures of 20 each make a cycle of 120. Age 50 gives n = 2, so a 64-pixel
                // picture is read from row 129.
                const int32_t n = static_cast<int32_t>((age / 20) % 6);
                Rect src;
                if (b.fromLongStart)
                    src = Rect{163, 64 * n + 1, 227, 64 * n + 65};
                else if (b.judge == 0)
                    src = Rect{66, 96 * n + 1, 162, 96 * n + 97};
                else
                    src = Rect{1, 64 * n + 1, 65, 64 * n + 65};
                // The pictures are square, so half the width centres them vertically too.
                const int32_t half = src.width() / 2;
                const LaneClass c = ClassOfLane(lane);
                const int32_t centre =
                    (c == LaneClass::kScratch || c == LaneClass::kSpare) ? 16 : 8;
                bombs.draw(rs.render.laneX[size_t(lane)] + centre - half,
                           rs.render.judgeLineY + 4 - half, src);
            }
            // An ordinary bomb ends after one cycle, while one from a long start is not ended here
            // and goes on repeating.
            if (!b.fromLongStart && age >= 120) b.active = false;
        }
    });
}

void DrawJudge(const RenderStates& rs) {
    RenderState& r = rs.render;
    PlayState& p = rs.play;
    const auto& sinTable = r.sinTable;
    clsDrawSurface& words = Skin(rs, 2);
    const bool pms = IsPms(rs);
    // The PMS layout has a single display, entry 2, placed by field1PX; the others use entries 0
    // and 1, one per field.
    const int first = pms ? 2 : 0, last = pms ? 2 : 1;
    for (int e = first; e <= last; ++e) {
        JudgeDisplay& jd = p.judgeDisplays[size_t(e)];
        if (!jd.visible) continue;
        const int32_t F = e == 1 ? r.field2PX : r.field1PX;
        const int64_t age = int64_t{p.playElapsed} - jd.judgeTime;
        // Tested before the effect bit, so a judgement also expires while its drawing is off. At
        // 1080 the sway of the digits below has just faded to 0.
        if (age >= 1080) {
            jd.visible = 0;
            continue;
        }
        if ((rs.settings.effectMode & 1) == 0) continue;
        // Steps through five rows, 50 each, for judgement 0; its word and its digits use the same
        // k and change together.
        const int32_t k = static_cast<int32_t>((p.playElapsed / 50) % 5);
        Rect word{9, 0, 90, 0};
        switch (jd.judge) {
            case 0:
                word.top = 106 + 15 * k;
                break;
            case 1:
                word.top = 181;
                break;
            case 2:
                word.top = 196;
                break;
            case 3:
                word.top = 211;
                break;
            case 4:
                word.top = 226;
                break;
            default:
                continue;
        }
        word.bottom = word.top + 14;
        const std::string digits =
            jd.comboShown != 0 ? std::to_string(jd.comboShown) : std::string();
        const int32_t L = static_cast<int32_t>(digits.size());
        // Centres word and digits together on F + 79, the middle of the 158-pixel field, at 15
        // pixels a digit. A combo of 123 gives x = F + 13, with the first digit at F + 102.
        const int32_t x = jd.comboShown != 0 ? F + 79 - (15 * L + 88) / 2 : F + 35;
        const int32_t base = r.judgeLineY - 59;
        // Other judgements are hidden for two frames out of four: playFrames 2 and 3 hide the
        // word, 4 and 5 show it.
        if (jd.judge != 0 && ((p.playFrames / 2) % 2) != 0) continue;  // blink
        const bool growing = age < 90;
        const float c = growing ? CosDeg(sinTable, age) : 0.0f;
        if (growing) {
            // With c at 1 the word is 21 rows tall, and with c at 0 it has its own 14. The top
            // moves up by half the extra height, so the word stays centred.
            const int32_t top = ToInt32(base - 3.5 * double(c));
            Rect dest{x, top, x + 81, NarrowInt32(int64_t{top} + ToInt32(7.0 * double(c) + 14.0))};
            words.drawStretch(dest, word);
        } else {
            words.draw(x, base, word);
        }
        // Judgements 3 and 4 show the word alone, though its place still allows for a combo.
        if (jd.judge > 2) continue;
        // Judgement 0 cycles through rows 1 to 61, judgement 1 reads row 76 and judgement 2 row
        // 91.
        const int32_t digitTop = jd.judge == 0 ? 1 + 15 * k : 61 + 15 * jd.judge;
        for (int32_t j = 1; j <= L; ++j) {
            const int32_t v = digits[size_t(j - 1)] - '0';
            if (v < 0 || v > 9) continue;  // the minus sign of a negative combo has no picture
            Rect src{9 + 15 * v, digitTop, 24 + 15 * v, digitTop + 14};
            const int32_t dx = x + 74 + 15 * j;
            // The swing starts at 3 pixels, is 1.5 at age 540 and reaches 0 at 1080. The 180
            // degrees per digit make neighbours move in opposite directions.
            const double sway = (6.0 - double(age) / 180.0) *
                                double(SinDeg(sinTable, 180 * int64_t{j} + p.playElapsed)) * 0.5;
            const int32_t y = ToInt32(base + sway);
            if (growing) {
                // Digits stretch more than the word, up to 28 rows, again around their own middle.
                const int32_t top = ToInt32(y - 7.0 * double(c));
                Rect dest{dx, top, dx + 15,
                          NarrowInt32(int64_t{top} + ToInt32(14.0 * double(c) + 14.0))};
                words.drawStretch(dest, src);
            } else {
                words.draw(dx, y, src);
            }
        }
    }
}

}  // namespace cvk
