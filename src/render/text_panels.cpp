/*
 * Turns play state, settings and frame times into the text and small pictures around the lanes.
 * Panel text is made in two steps: BuildPanelLines only fills rs.render.panelLines and its count,
 * while putting characters on the back buffer is DrawText's work, which takes glyph cells from the
 * font layer. The pause overlay, measure counter and time line go through DrawText as well; the
 * title and progress strip blit pieces of their own layers. Horizontal positions rest on
 * panelWidth and progressX, which are 0 until the layout has been set.
 */
#include "render/text_panels.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/numeric.h"
#include "base/text.h"
#include "render/draw_common.h"

namespace cvk {

namespace {

// Both the cell size in the font picture and the pen advance in DrawText, so the picture and the
// text spacing change together.
constexpr int kGlyphWidth = 8;
constexpr int kGlyphHeight = 11;

// Length in bytes of the UTF-8 character starting at s[i]; 1 for a byte
// that starts none, which is drawn as a character of its own.
size_t SequenceLength(const std::string& s, size_t i) {
    const size_t n = Utf8SequenceAt(s, i);
    // Never 0: the loops in DrawText advance by this value and would not end otherwise.
    return n == 0 ? 1 : n;
}

int64_t FloorFixed(Fixed v) {
    int64_t q = v.raw / Fixed::kScale;
    if (v.raw % Fixed::kScale != 0 && v.raw < 0) --q;
    return q;
}

// Null when v is not in the table. Callers must test for it, since appending a null pointer to a
// std::string is undefined.
const char* Pick(int32_t v, std::initializer_list<std::pair<int32_t, const char*>> table) {
    for (const auto& [k, text] : table)
        if (k == v) return text;
    return nullptr;
}

class LineBuilder {
  public:
    explicit LineBuilder(RenderState& r) : r_(r) { r_.panelLineCount = 0; }
    std::string& next() {
        // Lines past the limit all land in this one spare string, which is never shown, so callers
        // can write without checking for room.
        if (r_.panelLineCount >= kMaxPanelLines) return overflow_;
        std::string& s = r_.panelLines[size_t(r_.panelLineCount++)];
        // clear() drops last frame's text but normally keeps the capacity, which spares an
        // allocation per line per frame.
        s.clear();
        return s;
    }
    void add(const char* text) { next() += text; }

  private:
    RenderState& r_;
    std::string overflow_;
};

std::string TwoDigits(int64_t v) {
    return ZeroPad(v, 2);
}

void SongPanel(const RenderStates& rs, LineBuilder& out) {
    const ChartModel& c = rs.chart;
    out.add("[BMS Info]");
    std::string& bpm = out.next();
    bpm = "BPM   :";
    // During a stop the chart does not scroll, so the tempo reads 0. Otherwise it is scaled by the
    // play speed in percent: 120 BPM at 150 shows 180.
    if (rs.play.stopRemain.raw != 0)
        bpm += "0";
    else
        // A 32-bit integer times a float is a double product: 60.06 BPM shows
        // as 60.060001373291, the float's own value.
        bpm += FormatGeneralNumber(double(rs.settings.playSpeed) * double(c.bpm) * 0.01);
    out.next().append("Level :").append(c.playLevel);
    std::string& rank = out.next();
    rank = "Rank  :";
    if (const char* t =
            Pick(c.judgeRank, {{0, "VERY HARD"}, {1, "HARD"}, {2, "NORMAL"}, {3, "EASY"}}))
        rank += t;
    else
        rank.append("ERROR(").append(std::to_string(c.judgeRank)).append(")");
    std::string& notes = out.next();
    notes = "Notes :";
    notes += std::to_string(c.noteCount[0]);
    // The split by side is left out only for a player value of 1 with nothing counted in
    // noteCount[2]; otherwise the line reads like "500(300+200)".
    if (!(c.noteCount[2] == 0 && c.player == 1))
        notes.append("(")
            .append(std::to_string(c.noteCount[1]))
            .append("+")
            .append(std::to_string(c.noteCount[2]))
            .append(")");
    std::string& format = out.next();
    format = "Format:";
    const char* name = Pick(c.chartFormat, {{1, "5KEYS"},
                                            {2, "7KEYS"},
                                            {4, "PMS"},
                                            {8, "10KEYS"},
                                            {16, "14KEYS"},
                                            {32, "OCT/FP"},
                                            {64, "PMS (BME-type)"},
                                            {128, "PMS (Double)"}});
    format += name ? name : "?";
    std::string& random = out.next();
    // The first character of the trace is skipped. The emptiness test is needed because append
    // throws when the start position lies past the end. The line itself is taken either way and
    // stays blank without a trace.
    if (!c.randomTrace.empty())
        random.append("Random:").append(c.randomTrace, 1, std::string::npos);
}

void OptionPanel(const RenderStates& rs, LineBuilder& out) {
    const Settings& s = rs.settings;
    auto flag = [](bool b) { return b ? "TRUE" : "FALSE"; };
    // A setting value missing from its table leaves the label with nothing after it.
    auto append = [](std::string& line, const char* t) {
        if (t) line += t;
    };
    out.add("[Option]");
    {
        std::string& l = out.next();
        double whole = std::floor(double(s.hiSpeed));
        std::string fraction = FormatDecimals(double(s.hiSpeed) - whole, 2, 0);
        // A fraction that rounds up to a whole one carries into the whole
        // part: 1.999 shows "2.00", not "11.00".
        if (fraction[0] != '.') {
            whole += 1.0;
            fraction = ".00";
        }
        l.append("1,2:HiSpeed     :").append(FormatGeneralNumber(whole)).append(fraction);
    }
    {
        std::string& l = out.next();
        // Percent to a factor with two decimals: 150 gives "1.50", and 105 gives "1.05" because
        // the remainder is zero-padded.
        auto rate = [](int32_t v) {
            return std::to_string(int64_t(std::floor(v * 0.01))) + "." + TwoDigits(v % 100);
        };
        l.append("3,4:RealHS      :")
            .append(rate(s.playSpeed))
            .append("/")
            .append(rate(s.freqPercentMax));
    }
    append(
        out.next().append(" 5 :BGA         :"),
        Pick(s.bgaMode,
             {{0, "OFF"}, {1, "BASE ONLY"}, {2, "LAYER ONLY"}, {3, "NORMAL"}, {4, "ALWAYS MISS"}}));
    append(out.next().append(" 6 :Effect      :"),
           Pick(s.effectMode, {{0, "NONE"}, {1, "LIGHT"}, {3, "MIDDLE"}, {7, "HEAVY"}}));
    out.next().append(" 7 :AlwaysOnTop :").append(flag(s.alwaysOnTop));
    append(out.next().append(" 8 :Scratch     :"),
           Pick(s.skinType, {{0, "L/R"}, {1, "R/R"}, {2, "L/L"}, {3, "R/L"}, {4, "PMS"}}));
    append(out.next().append(" 9 :Information :"), Pick(s.infoMode, {{1, "Play"},
                                                                     {2, "Song"},
                                                                     {3, "Play/Song"},
                                                                     {4, "Option"},
                                                                     {5, "Play/Option"},
                                                                     {6, "Song/Option"},
                                                                     {7, "ALL"}}));
    out.next().append(" 0 :PAUSE       :").append(flag(rs.play.playState == kStatePaused));
    append(out.next().append("F1 :AutoPlay    :"), Pick(s.autoPlay, {{1, "BGM ONLY"},
                                                                     {2, "KEY ONLY"},
                                                                     {3, "KEY&BGM"},
                                                                     {4, "MINE ONLY"},
                                                                     {7, "KEY&BGM&MINE"}}));
    out.next().append("F2 :AutoSeparate:").append(flag(s.autoSeparate));
    if (s.volume != 100.0f) {
        out.next()
            .append("ini:Volume      :")
            .append(FormatDecimals(double(s.volume), 1))
            .append("%");
    }
    if (s.transparent != 0)
        out.next().append("ini:Transparent :").append(std::to_string(s.transparent));
}

void DebugPanel(const RenderStates& rs, LineBuilder& out) {
    const ChartModel& c = rs.chart;
    const PlayState& p = rs.play;
    const JudgeDisplay& e0 = p.judgeDisplays[0];
    const JudgeDisplay& e1 = p.judgeDisplays[1];
    auto pair = [](int64_t a, int64_t b) { return std::to_string(a) + "/" + std::to_string(b); };
    out.add("[DEBUG]");
    auto score = [](const JudgeDisplay& e, int32_t notes) {
        return CalcScore(e.count[0], e.count[1], e.count[2], notes);
    };
    // For these player values one score is worked out against the total note count and the second
    // is a fixed 0; otherwise each side is scored against its own count.
    if (c.player == 1 || c.player == 3)
        out.next()
            .append("SCORE   :")
            .append(std::to_string(score(e0, c.noteCount[0])))
            .append("/0");
    else
        out.next()
            .append("SCORE   :")
            .append(pair(score(e0, c.noteCount[1]), score(e1, c.noteCount[2])));
    const char* names[5] = {"PERFECT :", "GREAT   :", "GOOD    :", "BAD     :", "POOR    :"};
    for (int k = 0; k < 5; ++k)
        out.next().append(names[k]).append(pair(e0.count[size_t(k)], e1.count[size_t(k)]));
    out.next().append("MAXCOMBO:").append(pair(e0.maxCombo, e1.maxCombo));
    out.next().append("TIME :").append(pair(FloorFixed(p.nowTime), FloorFixed(c.playTime)));
    const int32_t lm = c.lastMeasure;
    // lastMeasure is checked before it indexes barLines; out of range, the end position shows as
    // 0.
    const Fixed lastBar = lm >= 0 && lm < kMeasureCount ? c.barLines[size_t(lm)] : Fixed{};
    out.next().append("POS  :").append(pair(FloorFixed(p.nowPos), FloorFixed(lastBar)));
    out.next().append("WAIT :").append(std::to_string(FloorFixed(p.stopRemain)));
    // Converted to signed before subtracting, so an empty list gives -1 and not a huge unsigned
    // number.
    const int64_t lastIndex = int64_t(c.chartObjects.size()) - 1;
    if (lastIndex == 0)
        out.add("OBJ  :0");
    else
        out.next().append("OBJ  :").append(pair(p.firstPending, lastIndex));
    // A blank line that separates play values from timings.
    out.next();
    const FrameTimes& in = rs.frameTimes;
    out.next().append("Load :").append(std::to_string(c.loadTime));
    out.next().append("Key  :").append(std::to_string(in.key_ms));
    out.next().append("Count:").append(std::to_string(in.count_ms));
    out.next().append("Sound:").append(std::to_string(in.sound_ms));
    out.next().append("Draw :").append(std::to_string(in.draw_ms));
    out.next().append("All  :").append(std::to_string(in.all_ms));
    out.next()
        .append("FPS  :")
        .append(FormatDecimals(double(in.fps), 2))
        .append("(")
        .append(rs.settings.vsync ? "VSYNC" : "Timer")
        .append(")");
}

}  // namespace

// Cells lie 32 to a row, starting with code 33, inside a one-pixel margin at the left and top.
// Code 33 gives column 0, row 0 and corner (1, 1); code 65 gives column 0, row 1 and corner (1,
// 12).
Rect GlyphRect(int32_t code) {
    const int32_t col = (code - 1) & 31;
    const int32_t row = (code - 1) / 32 - 1;
    const int32_t left = kGlyphWidth * col + 1, top = kGlyphHeight * row + 1;
    return Rect{left, top, left + kGlyphWidth, top + kGlyphHeight};
}

void DrawText(const RenderStates& rs, int32_t x, int32_t y, const std::string& text) {
    RunProcedure(rs.fatal, "DrawText", [&] {
        RenderState& r = rs.render;
        if (x < 0) {
            int64_t chars = 0;
            // Counts characters, not bytes, because each takes one cell however long its UTF-8
            // form is.
            for (size_t i = 0; i < text.size(); i += SequenceLength(text, i)) ++chars;
            x = NarrowInt32((kBackBufferWidth - kGlyphWidth * chars) / 2);
        }
        if (y < 0) y = 122;
        // A glyph must lie wholly on the back buffer.
        const bool rowVisible = y + kGlyphHeight <= kBackBufferHeight;
        int64_t px = x;
        for (size_t i = 0; i < text.size();) {
            // The pen only moves right, so nothing later can fit. A pen left of the buffer, as
            // with centred text that is too wide, merely skips glyphs until it reaches 0.
            if (px + kGlyphWidth > kBackBufferWidth) break;
            const size_t n = SequenceLength(text, i);
            const int32_t code = r.glyphs.singleByteCode(text.data() + i, n);
            // Spaces, control codes and characters without a single-byte code draw nothing but
            // still advance the pen, leaving a gap one cell wide.
            if (code >= 33 && code <= 255 && rowVisible && px >= 0) {
                Rect cell = GlyphRect(code);
                r.fontLayer->drawFast(int32_t(px), y, cell);
            }
            px += kGlyphWidth;
            i += n;
        }
    });
}

// The debug panel replaces the others. Otherwise infoMode is a bit set: 2 asks for the song panel,
// 4 for the options, and 6 lists both, song first.
void BuildPanelLines(const RenderStates& rs) {
    LineBuilder out(rs.render);
    if (rs.play.debugPanel) {
        DebugPanel(rs, out);
        return;
    }
    if (rs.settings.infoMode & 2) SongPanel(rs, out);
    if (rs.settings.infoMode & 4) OptionPanel(rs, out);
}

// The total alone decides which units appear, so both halves have the same shape: 65000 ms of
// 3725000 ms gives "00:01:05/01:02:05".
std::string PlayTimeLine(Fixed nowTime_ms, Fixed playTime_ms) {
    auto seconds = [](Fixed ms) { return int64_t(std::floor(ms.toDouble() * 0.001)); };
    const int64_t total = seconds(playTime_ms);
    const int64_t tm = total / 60, th = tm / 60, td = th / 24, ty = td / 365;
    auto text = [&](int64_t t) {
        const int64_t m = t / 60, h = m / 60, d = h / 24, y = d / 365;
        std::string s;
        if (ty > 0) s += std::to_string(y) + "y";
        if (td > 0) s += std::to_string(d % 365) + "d";
        if (th > 0) s += TwoDigits(h % 24) + ":";
        s += TwoDigits(m % 60) + ":" + TwoDigits(t % 60);
        return s;
    };
    return text(seconds(nowTime_ms)) + "/" + text(total);
}

// Scrolls the title leftward through a window V pixels wide starting at x 60, one pixel per 20 ms.
// With W 300 and V 100, step 50 gives a = 350: source columns 0 to 50 go to x 110, entering at the
// right edge. Step 250 gives a = 150: columns 150 to 250 fill the window. Without a clock the step
// stays 0, where the source is empty.
void DrawTitle(const RenderStates& rs) {
    RenderState& r = rs.render;
    clsDrawSurface& title = *r.titleLayer;
    const int64_t W = title.width(), H = title.height();
    const int64_t V = int64_t{r.panelWidth} - 64;
    const uint32_t now = rs.clock ? rs.clock->timeGetTime() : 0u;
    const int64_t s = std::llabs(int64_t{static_cast<int32_t>(now)} / 20);
    const int64_t period = W + V;
    // Must come before the remainder below, which would divide by zero for an empty title and a
    // panel 64 wide.
    if (period <= 0) RaiseError(kErrDivisionByZero);
    const int64_t a = W + V - (s % period);
    Rect src{0, 0, 0, NarrowInt32(H)};
    int64_t x;
    if (a < W) {
        src.left = NarrowInt32(W - a);
        src.right = NarrowInt32(a > V ? W - a + V : W);
        x = 60;
    } else {
        src.left = 0;
        src.right = NarrowInt32(a > V ? W - (a - V) : W);
        x = 60 + a - W;
    }
    if (src.right > src.left && H > 0 && 2 + H <= kBackBufferHeight &&
        x + src.width() <= kBackBufferWidth)
        title.drawFast(NarrowInt32(x), 2, src);
}

void DrawProgress(const RenderStates& rs) {
    if (rs.settings.skinType == 4) return;
    RenderState& r = rs.render;
    const PlayState& p = rs.play;
    if (p.nowTime < rs.chart.playTime) {
        float ratio = static_cast<float>(p.nowTime.toDouble()) /
                      static_cast<float>(rs.chart.playTime.toDouble());
        // Written as a negated test so that NaN becomes 0 too.
        if (!(ratio >= 0.0f)) ratio = 0.0f;
        if (ratio > 1.0f) ratio = 1.0f;
        // Source and destination tops move down together while the height shrinks, so the bar
        // empties from the top with its bottom in place: at ratio 0.25, top is 60 and h is 180,
        // drawn from y 67 to 247.
        const int32_t top = ToInt32(double(ratio * 240.0f));
        const int32_t h = ToInt32(double((1.0f - ratio) * 240.0f));
        Rect src{1, top + 1, 8, top + 1 + h};
        if (h > 0) r.skinLayers[2]->drawFast(r.progressX + 4, top + 7, src);
    }
    Rect strip{158, 0, 173, 256};
    // Drawn after the bar, whose columns it overlaps, and also once the play time is over.
    r.skinLayers[0]->drawFast(r.progressX, 0, strip);
}

void DrawPause(const RenderStates& rs) {
    if (rs.play.playState != kStatePaused) return;
    Surface& bb = rs.display.backBuffer;
    const int32_t W = rs.render.panelWidth;
    // Blanks every other row, then every other column in the band behind the word, so only a
    // quarter of the band's pixels keep the picture.
    for (int32_t y = 1; y <= 255; y += 2) BltColorFill(bb, Rect{0, y, W, y + 1}, 0);
    for (int32_t x = 1; x <= W - 1; x += 2) BltColorFill(bb, Rect{x, 122, x + 1, 134}, 0);
    // Five glyphs of 8 pixels are 40 wide, so 20 left of the middle centres the word on the panel;
    // a negative x would centre it on the whole back buffer.
    DrawText(rs, W / 2 - 20, 123, "PAUSE");
}

void DrawPlayInfo(const RenderStates& rs) {
    // Two three-digit numbers and the slash take 56 pixels from x 2, ending at 58, just short of
    // the title window at 60.
    DrawText(rs, 2, 2, ZeroPad(rs.play.nowMeasure, 3) + "/" + ZeroPad(rs.chart.lastMeasure, 3));
    DrawTitle(rs);
    DrawText(rs, 2, 16, PlayTimeLine(rs.play.nowTime, rs.chart.playTime));
}

}  // namespace cvk
