/*
 * Switches hidden-mode bits from marker files at start-up and from typed words later, and runs the
 * effects of the bits that are on: pitch, window movement, lane panning and drawn figures.
 * HiddenCount, HiddenSound and HiddenDraw test the bits and hand over to the effect functions,
 * which keep their state in the shared HiddenState. Both window effects read the position through
 * WindowTwips and write it through MoveWindowTwips, so their moves add up. CheckHiddenFiles has to
 * run first, since it seeds the generator and creates the timer and figures that the effects use.
 */
#include "hidden/hidden_modes.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "base/sine_table.h"
#include "layers/builtin_picture.h"
#include "layers/texture_surface.h"

namespace cvk {

namespace {

// Any stat failure reads as absent, not just a missing file; a directory of that name counts as
// present.
bool MarkerExists(const std::string& folder, const char* name) {
    struct stat st {};
    return ::stat((folder + name).c_str(), &st) == 0;
}

// The length test comes first because the unsigned subtraction would wrap for a text shorter than
// the word.
bool EndsWith(const std::string& text, const char* word) {
    const std::string w = word;
    return text.size() >= w.size() && text.compare(text.size() - w.size(), w.size(), w) == 0;
}

// Keeps the last 15 characters before appending, so a 16-character buffer stays at 16 and drops
// its oldest.
void Type(HiddenState& h, char c) {
    h.typedKeys = h.typedKeys.substr(h.typedKeys.size() >= 16 ? h.typedKeys.size() - 15 : 0) + c;
}

// The window's position in twips: the one the modes last set while the
// window is still where they put it, else what the window reports.
bool WindowTwips(const HiddenStates& hs, float& left, float& top) {
    IWindow* w = hs.window;
    if (!w) return false;
    HiddenState& h = hs.hidden;
    int x = 0, y = 0;
    w->getPosition(x, y);
    // The pixel position is the key that tells whether the finer twips value still holds. From
    // 1500 twips (pixel 100), a move of 7 gives 1507, still pixel 100; the next read returns 1507,
    // not 1500, so 8 more reach 1515, pixel 101.
    if (!h.windowTracked || x != h.windowSetX_px || y != h.windowSetY_px) {
        h.windowLeft_twips = float(x) * kTwipsPerPixel;
        h.windowTop_twips = float(y) * kTwipsPerPixel;
        h.windowSetX_px = x;
        h.windowSetY_px = y;
        h.windowTracked = true;
    }
    left = h.windowLeft_twips;
    top = h.windowTop_twips;
    return true;
}

// Needs a non-null window; callers get that from a true result of WindowTwips.
void MoveWindowTwips(const HiddenStates& hs, float left, float top) {
    HiddenState& h = hs.hidden;
    h.windowLeft_twips = left;
    h.windowTop_twips = top;
    h.windowSetX_px = ToInt32(double(left) / kTwipsPerPixel);
    h.windowSetY_px = ToInt32(double(top) / kTwipsPerPixel);
    hs.window->setPosition(h.windowSetX_px, h.windowSetY_px);
}

}  // namespace

double HiddenRandom(HiddenState& hidden) {
    // The largest draw, 4294967295, still gives less than 1, because the division by 2^32 is exact
    // in a double.
    return static_cast<double>(hidden.rnd()) / 4294967296.0;
}

void CheckHiddenFiles(const HiddenStates& hs) {
    HiddenState& h = hs.hidden;
    // The marker files sit with the program's own files: beside the
    // executable when run in place, in the configuration folder when installed.
    const std::string& folder = hs.markerFolder;
    // Markers only add bits; a missing file leaves a bit that is already set.
    if (MarkerExists(folder, kMarkerSaveScore)) h.hiddenFlags |= kHiddenSaveScore;
    if (MarkerExists(folder, kMarkerPitchBend)) h.hiddenFlags |= kHiddenPitchBend;
    if (MarkerExists(folder, kMarkerSiromaru)) h.hiddenFlags |= kHiddenSiromaru;
    // The STRIKESBACK marker is looked for only when the RANDOM one is absent, though typed words
    // can turn both modes on.
    if (MarkerExists(folder, kMarkerRandom))
        h.hiddenFlags |= kHiddenRandom;
    else if (MarkerExists(folder, kMarkerStrikesBack))
        h.hiddenFlags |= kHiddenStrikesBack;
    if (MarkerExists(folder, kMarkerEarthquake)) h.hiddenFlags |= kHiddenEarthquake;
    if (MarkerExists(folder, kMarkerMineChang)) {
        h.hiddenFlags |= kHiddenMineChang;
        // Only the marker file changes autoPlay; typing MINECHANG flips the bit alone.
        hs.settings.autoPlay = 7;
    }
    if (MarkerExists(folder, kMarkerAllScratch)) h.hiddenFlags |= kHiddenAllScratch;
    if (MarkerExists(folder, kMarkerSurround)) h.hiddenFlags |= kHiddenSurround;
    // Seeding comes before InitHiddenModes, which draws the figures' starting values from this
    // generator. Without a clock the present seed stays.
    if (hs.clock) h.rnd.seed(hs.clock->timeGetTime());
    InitHiddenModes(hs);
}

void InitHiddenModes(const HiddenStates& hs) {
    InitSiromaru(hs);
    hs.hidden.harlemTimer = std::make_unique<clsTimer>(hs.clock);
}

void ReleaseHidden(const HiddenStates& hs) {
    HiddenState& h = hs.hidden;
    // Separate try blocks let the figures' surface go even if dropping the timer throws.
    try {
        h.harlemTimer.reset();
    } catch (...) {
    }
    try {
        if (h.siromaruSurface) h.siromaruSurface->clear();
        h.siromaruSurface.reset();
    } catch (...) {
    }
}

void HiddenKeyInput(HiddenState& h, const std::array<bool, 256>& keyDown,
                    const std::array<bool, 256>& keyPressed) {
    if (keyDown[16]) {
        // These codes equal the ASCII codes of the digits and capital letters. Keys pressed in the
        // same frame are appended in code order, not in the order they were struck.
        for (int code = 48; code <= 90; ++code)
            if (keyPressed[size_t(code)]) Type(h, static_cast<char>(code));
        // Number pad codes map to digit characters: 101 becomes '5'.
        for (int code = 96; code <= 105; ++code)
            if (keyPressed[size_t(code)]) Type(h, static_cast<char>('0' + code - 96));
    }
    // Enter works without Shift.
    if (!keyPressed[13]) return;
    static constexpr struct {
        const char* word;
        int32_t bit;
    } kWords[] = {
        {"SAVESCORE", kHiddenSaveScore},     {"PITCHBEND", kHiddenPitchBend},
        {"SIROMARU", kHiddenSiromaru},       {"STRIKESBACK", kHiddenStrikesBack},
        {"RANDOM", kHiddenRandom},           {"EARTHQUAKE", kHiddenEarthquake},
        {"MINECHANG", kHiddenMineChang},     {"ALLSCRATCH", kHiddenAllScratch},
        {"HARLEMSHAKE", kHiddenHarlemShake}, {"SURROUND", kHiddenSurround},
    };
    // OFF clears the bits set by marker files as well as those set by typing.
    if (EndsWith(h.typedKeys, "OFF")) {
        h.hiddenFlags = 0;
        return;
    }
    for (const auto& w : kWords) {
        if (EndsWith(h.typedKeys, w.word)) {
            // The typed text is kept after a match, so a second Enter flips the same mode back.
            h.hiddenFlags ^= w.bit;
            return;
        }
    }
}

void HiddenCount(const HiddenStates& hs, Fixed delta) {
    HiddenState& h = hs.hidden;
    if (IsHiddenMode(h, kHiddenStrikesBack)) StrikesBack(hs, delta);
    if (IsHiddenMode(h, kHiddenHarlemShake)) HarlemShake(hs);
    if (IsHiddenMode(h, kHiddenSurround)) {
        if (hs.chart.player == 1)
            SurroundPan(h, 1, hs.settings.skinType);
        else
            SurroundHard(h, hs.settings.skinType);
        // Returning here keeps the pans just set from being zeroed below.
        return;
    }
    // Refilled on each count without surround, so switching the mode off recentres the lanes.
    h.lanePan.fill(0.0f);
}

void HiddenSound(const HiddenStates& hs) {
    if (hs.play.playState != kStateIdle && IsHiddenMode(hs.hidden, kHiddenPitchBend)) PitchBend(hs);
}

void HiddenDraw(const HiddenStates& hs) {
    if (IsHiddenMode(hs.hidden, kHiddenSiromaru)) DrawSiromaru(hs);
}

void PitchBend(const HiddenStates& hs) {
    const uint32_t now = hs.clock ? hs.clock->timeGetTime() : 0;
    // The tick count is an unsigned 32-bit count; times 0.1 and the speed it is a double.
    const int32_t index = ToInt32(double(now) * 0.1 * double(hs.settings.hiSpeed));
    // Single x Integer stays Single; plus the 32-bit playSpeed it is a double.
    const float bend = Sin256(hs.sinTable, index) * 20.0f;
    const int32_t p = ToInt32(double(bend) + double(hs.settings.playSpeed));
    // With exact timing the bend is heard on the sample of the chart time
    // now, with the starts this frame made, not one delay before them.
    const SoundSchedule& sc = hs.audio.schedule;
    const uint64_t at = hs.settings.exactTiming && hs.audio.mixer && sc.anchored
                            ? sc.stampOf(hs.play.nowTime.toDouble())
                            : 0;
    for (clsSoundBuffer& s : hs.chart.sounds) s.setFrequency(float(p), at);
}

void StrikesBack(const HiddenStates& hs, Fixed delta) {
    IWindow* w = hs.window;
    float left = 0, top = 0;
    if (!w || w->isMinimized() || !WindowTwips(hs, left, top)) return;
    HiddenState& h = hs.hidden;
    const Fixed move =
        Fixed::FromDouble(delta.toDouble() * kTwipsPerPixel * double(hs.settings.hiSpeed));
    // The rounded move is applied at once and its remainder collects in windowDrift, which gives
    // up whole twips as they build up. Two moves of 10.4 apply 10, then 11, leaving a drift of
    // -0.2.
    const Fixed whole = Fixed::FromInt(int64_t(RoundHalfEven(move.toDouble())));
    h.windowDrift += move - whole;
    const Fixed carry = Fixed::FromInt(int64_t(RoundHalfEven(h.windowDrift.toDouble())));
    double newTop = double(top) + (whole + carry).toDouble();
    h.windowDrift -= carry;
    int cw = 0, ch = 0, sw = 0, sh = 0;
    w->getClientSize(cw, ch);
    w->getScreenSize(sw, sh);
    const double height = double(ch) * kTwipsPerPixel;
    // With a 480-pixel client height and a 1080-pixel screen, a top of -7300 twips is past -7200
    // and becomes 16200 + 7200 - 7300 = 16100. The loop needs a positive sum, or it would never
    // end.
    const double screen = double(sh) * kTwipsPerPixel;
    // A window that has left the screen at the top comes back from the bottom.
    if (screen + height > 0)
        while (newTop < -RoundHalfEven(height)) newTop = screen + height + newTop;
    MoveWindowTwips(hs, left, float(newTop));
}

void RestartHarlemShake(const HiddenStates& hs) {
    if (hs.hidden.harlemTimer) hs.hidden.harlemTimer->Reset();
}

float HarlemShakeOffset(float t_ms) {
    // Written as a negated test so that NaN also gives 0.
    if (!(t_ms < 500.0f)) return 0.0f;
    // Four full waves in 500 ms: the first peak, 128 twips or about 8.5 pixels, comes at 31.25 ms.
    return 128.0f * std::sin(t_ms / 500.0f * 3.1415926535897f * 8.0f);
}

void HarlemShake(const HiddenStates& hs) {
    HiddenState& h = hs.hidden;
    if (!h.harlemTimer) return;
    const int32_t t = h.harlemTimer->GetElapsedTime();
    if (t >= 500 || t < 0) return;
    float left = 0, top = 0;
    if (!WindowTwips(hs, left, top)) return;
    // The offset is added to where the previous call left the window, not to a fixed origin.
    MoveWindowTwips(hs, left + HarlemShakeOffset(float(t)), top);
}

namespace {

// Gives each lane its column from the left, which starts out as the lane number. A scratch on the
// left takes its side's first column and moves seven lanes one column right.
std::array<int32_t, 27> LaneColumns(int32_t skinType) {
    std::array<int32_t, 27> c{};
    for (int l = 9; l <= 26; ++l) c[size_t(l)] = l;
    if ((skinType & 1) == 0) {  // first player's scratch on the left
        for (int l = 9; l <= 15; ++l) c[size_t(l)] = l + 1;
        c[17] = 9;
    }
    if ((skinType & 2) != 0) {  // second player's scratch on the left
        for (int l = 18; l <= 24; ++l) c[size_t(l)] = l + 1;
        c[26] = 18;
    }
    return c;
}

// Spreads columns 9 to hi evenly from -100 to 100, so hi must exceed 9. With hi 17, column 13
// gives 4 / 4 - 1 = 0; with hi 26, columns 17 and 18 give about -5.9 and 5.9.
void PanColumns(HiddenState& hidden, int32_t hi, int32_t skinType) {
    const std::array<int32_t, 27> c = LaneColumns(skinType);
    for (int l = 9; l <= hi; ++l)
        hidden.lanePan[size_t(l)] =
            float((double(c[size_t(l)] - 9) / (double(hi - 9) * 0.5) - 1.0) * 100.0);
    for (int l = hi + 1; l <= 26; ++l) hidden.lanePan[size_t(l)] = 100.0f;
}

}  // namespace

void SurroundPan(HiddenState& hidden, int32_t player, int32_t skinType) {
    PanColumns(hidden, player == 1 ? 17 : 26, skinType);
}

void SurroundHard(HiddenState& hidden, int32_t skinType) {
    // Across 18 columns none lands on 0, so the sign alone separates the two sides.
    PanColumns(hidden, 26, skinType);
    for (int l = 9; l <= 26; ++l)
        hidden.lanePan[size_t(l)] = hidden.lanePan[size_t(l)] < 0.0f ? -100.0f : 100.0f;
}

void InitSiromaru(const HiddenStates& hs) {
    HiddenState& h = hs.hidden;
    // The surface and sprite list are made once; a later call only scatters the figures again.
    if (!h.siromaruSurface) {
        auto layer = std::make_unique<clsTextureSurface>(hs.backBuffer);
        layer->initFromPictureBox(BuiltInPicture());
        h.siromaruSurface = std::move(layer);
        h.siromaruSprites.assign(size_t(kSiromaruLast) + 1, SiromaruSprite{});
    }
    for (SiromaruSprite& s : h.siromaruSprites) {
        s.x = float(HiddenRandom(h) * 587.0 - 16.0);
        s.y = float(HiddenRandom(h) * 256.0 - 16.0);
        s.phase = ToInt32(HiddenRandom(h) * 256.0);
        s.frame = ToInt32(HiddenRandom(h) * 256.0);
    }
}

void SwapSiromaru(std::vector<SiromaruSprite>& sprites, int32_t a, int32_t b) {
    std::swap(sprites[size_t(a)], sprites[size_t(b)]);
}

void SortSiromaru(std::vector<SiromaruSprite>& sprites, int32_t lo, int32_t hi) {
    while (lo < hi) {
        // Copied by value, because the swaps below can move the pivot's sprite.
        const float pivot = sprites[size_t((lo + hi) / 2)].y;
        int32_t i = lo, j = hi;
        while (i <= j) {
            while (sprites[size_t(i)].y < pivot) ++i;
            while (sprites[size_t(j)].y > pivot) --j;
            // Stepping both indices even after a swap of equal values guarantees progress.
            if (i <= j) SwapSiromaru(sprites, i++, j--);
        }
        // Recurse into the smaller part, loop over the larger: the depth stays logarithmic.
        if (j - lo < hi - i) {
            SortSiromaru(sprites, lo, j);
            lo = i;
        } else {
            SortSiromaru(sprites, i, hi);
            hi = j;
        }
    }
}

void DrawSiromaru(const HiddenStates& hs) {
    HiddenState& h = hs.hidden;
    if (!h.siromaruSurface || h.siromaruSprites.size() < size_t(kSiromaruLast) + 1) return;
    int32_t last = kSiromaruLast;
    if (!IsHiddenUnlocked(h, kHiddenSiromaru) && IsHiddenMode(h, kHiddenHarlemShake)) last = 46;
    std::vector<SiromaruSprite>& sprites = h.siromaruSprites;
    // Figures lower on the screen are drawn later and so cover those behind them. Only the sprites
    // in use are sorted.
    SortSiromaru(sprites, 0, last);
    const bool playing = hs.play.playState == kStatePlaying;
    // Long x Single x Double: a double.
    double speed = double(hs.settings.playSpeed) * double(hs.settings.hiSpeed) * 0.01;
    if (hs.play.stopRemain > Fixed{}) speed = 0.0;
    // Placed after the stop test, so a stop holds the figures only during play. Outside play they
    // keep their last direction and are not wrapped, so they run out of the picture.
    if (!playing) speed = 8.0;
    const auto& table = hs.sinTable;
    for (int32_t i = 0; i <= last; ++i) {
        SiromaruSprite& s = sprites[size_t(i)];
        // Each of the eight pictures lasts 6 counts, a cycle of 48.
        const int32_t a = (s.frame / 6) & 7;
        int32_t drawY = ToInt32(s.y);
        if (a == 0 && playing) s.phase = ToInt32(HiddenRandom(h) * 256.0);
        // A figure travels only during pictures 2 to 6, and the hop changes drawY alone, so s.y
        // stays the ground position used for sorting. At m = 24, j is 384 / 6 = 64, a quarter turn
        // and the top of the 32-pixel hop.
        if (a >= 2 && a <= 6) {
            s.x = float(double(s.x) + double(Cos256(table, s.phase)) * speed);
            s.y = float(double(s.y) + double(Sin256(table, s.phase)) * speed);
            const int32_t m = s.frame % 48;
            const int32_t j = ToInt32((double(m) / 6.0 - 1.0) * 128.0) / 6;
            drawY = ToInt32(double(s.y) - double(Sin256(table, j) * 32.0f));
        }
        Rect src{0, a * kBuiltInFrameSize, kBuiltInFrameSize, (a + 1) * kBuiltInFrameSize};
        h.siromaruSurface->draw(ToInt32(s.x), drawY, src);
        // A stop freezes the animation along with the movement.
        if (speed > 0) s.frame = s.frame + 1;
        if (playing) {
            if (s.x > 587.0f)
                s.x = -32.0f;
            else if (s.x < -32.0f)
                s.x = 587.0f;
            if (s.y > 288.0f)
                s.y = -32.0f;
            else if (s.y < -32.0f)
                s.y = 288.0f;
        }
    }
}

}  // namespace cvk
