// Draws the program's skin and font pictures and writes them as PNG files:
//   font.png from the hand-drawn glyphs of font.txt,
//   skin_00.png ... skin_04.png from code and the system's DejaVu fonts.
// Usage: make_images OUTPUT_FOLDER FONT_SOURCE   (see generate.sh)
// Black (0x000000) is the transparent colour of every picture, so nothing
// meant to be seen is drawn in pure black.
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char* kSansBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
const char* kCondBold = "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf";

struct Rgb {
    int r, g, b;
};

Rgb Scale(Rgb c, double f) {
    auto s = [f](int v) { return std::clamp(int(std::lround(v * f)), 0, 255); };
    return {s(c.r), s(c.g), s(c.b)};
}
Rgb Mix(Rgb a, Rgb b, double t) {
    return {int(std::lround(a.r + (b.r - a.r) * t)), int(std::lround(a.g + (b.g - a.g) * t)),
            int(std::lround(a.b + (b.b - a.b) * t))};
}

struct Canvas {
    int w, h;
    std::vector<uint32_t> px;
    Canvas(int width, int height) : w(width), h(height), px(size_t(width) * size_t(height), 0) {}

    // Never writes pure black for a visible colour: black is the key.
    void set(int x, int y, Rgb c) {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        int r = std::clamp(c.r, 0, 255), g = std::clamp(c.g, 0, 255), b = std::clamp(c.b, 0, 255);
        if (r == 0 && g == 0 && b == 0) b = 1;
        px[size_t(y) * size_t(w) + size_t(x)] =
            (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
    }
    void clear(int x, int y) {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        px[size_t(y) * size_t(w) + size_t(x)] = 0;
    }
    Rgb get(int x, int y) const {
        uint32_t p = px[size_t(y) * size_t(w) + size_t(x)];
        return {int(p >> 16 & 255), int(p >> 8 & 255), int(p & 255)};
    }
    // Blends colour c with coverage a (0..1) over what is there.
    void blend(int x, int y, Rgb c, double a) {
        if (x < 0 || y < 0 || x >= w || y >= h || a <= 0) return;
        a = std::min(a, 1.0);
        set(x, y, Mix(get(x, y), c, a));
    }
    void fill(int l, int t, int r, int b, Rgb c) {
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x) set(x, y, c);
    }
    void frame(int l, int t, int r, int b, Rgb c) {
        for (int x = l; x < r; ++x) set(x, t, c), set(x, b - 1, c);
        for (int y = t; y < b; ++y) set(l, y, c), set(r - 1, y, c);
    }
    // Vertical gradient from top colour to bottom colour.
    void vgrad(int l, int t, int r, int b, Rgb top, Rgb bottom) {
        for (int y = t; y < b; ++y) {
            double f = b - t > 1 ? double(y - t) / (b - t - 1) : 0.0;
            for (int x = l; x < r; ++x) set(x, y, Mix(top, bottom, f));
        }
    }
    // A bar whose middle row is brightest (a lit, rounded look).
    void bar(int l, int t, int r, int b, Rgb c, double glow) {
        int hgt = b - t;
        for (int y = t; y < b; ++y) {
            double d = hgt > 1 ? std::fabs((y - t) - (hgt - 1) / 2.0) / ((hgt - 1) / 2.0) : 0.0;
            Rgb row = Mix(Mix(c, Rgb{255, 255, 255}, glow * (1 - d)), Scale(c, 0.55), d * 0.8);
            for (int x = l; x < r; ++x) {
                Rgb p = row;
                if (x == l || x == r - 1) p = Scale(row, 0.7);
                set(x, y, p);
            }
        }
    }
    void disc(double cx, double cy, double rad, Rgb c, double alpha = 1.0) {
        for (int y = int(cy - rad - 1); y <= int(cy + rad + 1); ++y)
            for (int x = int(cx - rad - 1); x <= int(cx + rad + 1); ++x) {
                double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
                double a = std::clamp(rad - d + 0.5, 0.0, 1.0) * alpha;
                blend(x, y, c, a);
            }
    }
    void ring(double cx, double cy, double rad, double width, Rgb c, double alpha = 1.0) {
        for (int y = int(cy - rad - width - 1); y <= int(cy + rad + width + 1); ++y)
            for (int x = int(cx - rad - width - 1); x <= int(cx + rad + width + 1); ++x) {
                double d = std::fabs(std::hypot(x + 0.5 - cx, y + 0.5 - cy) - rad);
                double a = std::clamp(width / 2 - d + 0.5, 0.0, 1.0) * alpha;
                blend(x, y, c, a);
            }
    }
};

bool Save(const Canvas& c, const std::string& path) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, c.w, c.h, 32, SDL_PIXELFORMAT_RGB888);
    if (!s) return false;
    for (int y = 0; y < c.h; ++y)
        std::copy(c.px.begin() + long(y) * c.w, c.px.begin() + long(y + 1) * c.w,
                  reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch));
    SDL_Surface* rgb = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGB24, 0);
    SDL_FreeSurface(s);
    if (!rgb) return false;
    bool ok = IMG_SavePNG(rgb, path.c_str()) == 0;
    SDL_FreeSurface(rgb);
    if (!ok) std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), IMG_GetError());
    return ok;
}

// Renders UTF-8 text and returns its coverage (0..255 per pixel).
struct Coverage {
    int w = 0, h = 0;
    std::vector<uint8_t> a;
    uint8_t at(int x, int y) const { return a[size_t(y) * size_t(w) + size_t(x)]; }
};

Coverage RenderCoverage(TTF_Font* font, const std::string& text, bool smooth) {
    Coverage cov;
    SDL_Color white{255, 255, 255, 255};
    SDL_Surface* s = smooth ? TTF_RenderUTF8_Blended(font, text.c_str(), white)
                            : TTF_RenderUTF8_Solid(font, text.c_str(), white);
    if (!s) return cov;
    SDL_Surface* a = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(s);
    if (!a) return cov;
    cov.w = a->w;
    cov.h = a->h;
    cov.a.resize(size_t(cov.w) * size_t(cov.h));
    for (int y = 0; y < a->h; ++y) {
        const uint32_t* row =
            reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(a->pixels) + y * a->pitch);
        for (int x = 0; x < a->w; ++x) {
            uint32_t p = row[x];
            // Solid rendering gives an opaque palette colour; use brightness then.
            uint8_t alpha = uint8_t(p >> 24);
            uint8_t lum = uint8_t(p >> 16 & 255);
            cov.a[size_t(y) * size_t(cov.w) + size_t(x)] = smooth ? alpha : std::min(alpha, lum);
        }
    }
    SDL_FreeSurface(a);
    return cov;
}

// The tight box of non-zero coverage.
void Bounds(const Coverage& c, int& l, int& t, int& r, int& b) {
    l = c.w, t = c.h, r = 0, b = 0;
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x)
            if (c.at(x, y) > 40)
                l = std::min(l, x), t = std::min(t, y), r = std::max(r, x + 1),
                b = std::max(b, y + 1);
    if (l >= r) l = t = r = b = 0;
}

// ---------------------------------------------------------------- font.png
// Cells of 8 x 11 in rows of 32; code a (33..255) at column (a-1)&31, row (a-1)/32-1,
// its rectangle starting at (8*column+1, 11*row+1). The glyphs come from the
// hand-drawn grid in font.txt (its header describes the format).
constexpr int kGlyphCols = 5, kGlyphRows = 9;
const Rgb kGlyphTop{255, 255, 255};
const Rgb kGlyphBottom{196, 202, 218};
// The edge that keeps the text readable over a bright picture: near-black,
// since pure black is the font's transparent colour.
const Rgb kGlyphEdge{16, 16, 16};

struct Glyph {
    int code = 0;
    std::vector<std::string> rows;
};

bool ReadFontSource(const std::string& path, std::vector<Glyph>& glyphs) {
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    std::vector<std::string> lines;
    char buf[256];
    while (std::fgets(buf, sizeof buf, f)) {
        std::string line(buf);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        lines.push_back(line);
    }
    std::fclose(f);
    bool ok = true;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const bool gridRow =
            line.size() == size_t(kGlyphCols) && line.find_first_not_of(".#") == std::string::npos;
        // Comments start with '#' and are never a row of 5 grid characters.
        if (line.empty() || (line[0] == '#' && !gridRow)) continue;
        if (line.rfind("== 0x", 0) == 0) {
            Glyph g;
            g.code = int(std::strtol(line.c_str() + 3, nullptr, 16));
            glyphs.push_back(g);
            continue;
        }
        const bool wellFormed =
            gridRow && !glyphs.empty() && glyphs.back().rows.size() < size_t(kGlyphRows);
        if (!wellFormed) {
            std::fprintf(stderr, "%s:%zu: not a glyph row: \"%s\"\n", path.c_str(), i + 1,
                         line.c_str());
            ok = false;
            continue;
        }
        glyphs.back().rows.push_back(line);
    }
    // Every character of the code page once: 0x21-0x7E and 0xA1-0xDF.
    std::vector<int> seen(256, 0);
    for (const Glyph& g : glyphs) {
        if (g.code < 0 || g.code > 255) {
            std::fprintf(stderr, "%s: code 0x%X out of range\n", path.c_str(), unsigned(g.code));
            ok = false;
            continue;
        }
        ++seen[size_t(g.code)];
    }
    for (int code = 0; code < 256; ++code) {
        const bool wanted = (code >= 0x21 && code <= 0x7E) || (code >= 0xA1 && code <= 0xDF);
        if (seen[size_t(code)] != (wanted ? 1 : 0)) {
            std::fprintf(stderr, "%s: code 0x%02X drawn %d times\n", path.c_str(), unsigned(code),
                         seen[size_t(code)]);
            ok = false;
        }
    }
    return ok;
}

bool MakeFont(const std::string& out, const std::string& source) {
    std::vector<Glyph> glyphs;
    if (!ReadFontSource(source, glyphs)) return false;
    Canvas c(8 * 32 + 1, 11 * 7 + 1);
    for (const Glyph& g : glyphs) {
        const int col = (g.code - 1) & 31, row = (g.code - 1) / 32 - 1;
        const int left = 8 * col + 1, top = 11 * row + 1;
        auto ink = [&](int x, int y) {
            return y >= 0 && y < int(g.rows.size()) && x >= 0 && x < kGlyphCols &&
                   g.rows[size_t(y)][size_t(x)] == '#';
        };
        // Glyph pixel (x, y) lands at cell (x + 1, y + 1); the edge fills the
        // pixels around the glyph within cell columns 0-6 and rows 0-9.
        for (int cy = 0; cy <= kGlyphRows; ++cy)
            for (int cx = 0; cx <= kGlyphCols + 1; ++cx) {
                const int x = cx - 1, y = cy - 1;
                if (ink(x, y)) {
                    const double f = double(y) / (kGlyphRows - 1);
                    c.set(left + cx, top + cy, Mix(kGlyphTop, kGlyphBottom, f));
                    continue;
                }
                bool near = false;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) near = near || ink(x + dx, y + dy);
                if (near) c.set(left + cx, top + cy, kGlyphEdge);
            }
    }
    return Save(c, out);
}

// ---------------------------------------------------------------- colours
const Rgb kWhiteNote{235, 240, 250};
const Rgb kBlackNote{70, 150, 255};
const Rgb kScratchNote{255, 70, 90};
const Rgb kMineNote{200, 30, 30};
const Rgb kLaneWhite{14, 15, 22};
const Rgb kLaneBlack{10, 11, 20};
const Rgb kLaneScratch{20, 10, 14};
const Rgb kSeparator{58, 62, 80};

enum LaneClass { kWhite, kBlack, kScratch };

// --------------------------------------------------------------- skin_00
// One 158-wide lane frame. scratchLeft: scratch lane at x 1, keys from 34;
// else keys from 1 and the scratch at 125.
void LaneFrame(Canvas& c, int ox, bool scratchLeft) {
    struct Lane {
        int x, w;
        LaneClass k;
    };
    std::vector<Lane> lanes;
    int k1 = scratchLeft ? 34 : 1, k2 = scratchLeft ? 53 : 20;
    for (int i = 0; i < 7; ++i) {
        bool white = i % 2 == 0;
        int x = (white ? k1 : k2) + 35 * (i / 2);
        lanes.push_back({x, white ? 18 : 15, white ? kWhite : kBlack});
    }
    lanes.push_back({scratchLeft ? 1 : 125, 32, kScratch});
    // Frame: field background with separators.
    c.fill(ox, 0, ox + 158, 219, kSeparator);
    for (const Lane& l : lanes) {
        Rgb bg = l.k == kWhite ? kLaneWhite : l.k == kBlack ? kLaneBlack : kLaneScratch;
        c.vgrad(ox + l.x, 0, ox + l.x + l.w, 219, Scale(bg, 0.6), bg);
        // faint beat guide in the middle of the lane
    }
    // outer border a little brighter
    for (int y = 0; y < 219; ++y)
        c.set(ox, y, Rgb{90, 96, 124}), c.set(ox + 157, y, Rgb{90, 96, 124});
    // Judgement strip (y 219-224): a bright red line with a soft glow.
    const Rgb strip[5] = {
        {120, 20, 30}, {255, 60, 70}, {255, 200, 200}, {255, 60, 70}, {120, 20, 30}};
    for (int y = 0; y < 5; ++y) c.fill(ox, 219 + y, ox + 158, 220 + y, strip[y]);
    // Lower panel (y 224-256): a dark plate with the unlit keys.
    c.vgrad(ox, 224, ox + 158, 256, Rgb{40, 42, 56}, Rgb{18, 19, 28});
    for (int x = ox; x < ox + 158; ++x) c.set(x, 224, Rgb{90, 96, 124});
    for (const Lane& l : lanes) {
        int lx = ox + l.x;
        if (l.k == kWhite) {
            int x = lx + (scratchLeft ? 3 : 2);
            c.fill(x, 233, x + 13, 253, Rgb{110, 112, 124});
            c.fill(x + 1, 234, x + 12, 252, Rgb{170, 172, 184});
        } else if (l.k == kBlack) {
            int x = lx + (scratchLeft ? 2 : 1);
            c.fill(x, 227, x + 12, 247, Rgb{24, 26, 40});
            c.frame(x, 227, x + 12, 247, Rgb{80, 84, 110});
        } else {
            c.disc(lx + 2 + 14, 226 + 14, 13.5, Rgb{30, 32, 44});
            c.ring(lx + 2 + 14, 226 + 14, 12.5, 2.0, Rgb{110, 112, 130});
            c.ring(lx + 2 + 14, 226 + 14, 5.0, 1.5, Rgb{70, 72, 90});
        }
    }
}

bool MakeSkin0(const std::string& out) {
    Canvas c(331, 256);
    LaneFrame(c, 0, true);
    LaneFrame(c, 173, false);
    // Progress strip frame (158,0)-(173,256): a rail around the bar drawn at
    // x +4..+11, y 7..247; its inside stays black so the bar shows through.
    c.fill(158, 0, 173, 256, Rgb{20, 21, 30});
    c.fill(161, 5, 170, 250, Rgb{70, 74, 96});
    for (int y = 7; y < 247; ++y)
        for (int x = 162; x < 169; ++x) c.clear(x, y);
    c.fill(162, 6, 169, 7, Rgb{40, 42, 56});
    c.fill(162, 247, 169, 249, Rgb{40, 42, 56});
    return Save(c, out);
}

// --------------------------------------------------------------- skin_01
// Notes: 5 high, rows at 6-pixel steps. f 0..7 animates normal notes and mines,
// g 0..3 long-note pieces.
void NoteRow(Canvas& c, int l, int r, int top, Rgb col, int frame, int frames) {
    double phase = std::sin(frame * 2 * M_PI / frames);
    c.bar(l, top, r, top + 5, Scale(col, 0.92 + 0.08 * phase), 0.45 + 0.15 * phase);
}

void MineRow(Canvas& c, int l, int r, int top, int frame) {
    // Dark red bar with a travelling chevron pattern.
    for (int y = 0; y < 5; ++y)
        for (int x = l; x < r; ++x) {
            int k = (x - l + frame * 2 + std::abs(y - 2)) % 8;
            Rgb p = k < 4 ? kMineNote : Rgb{70, 10, 14};
            if (y == 0 || y == 4) p = Scale(p, 0.7);
            c.set(x, top + y, p);
        }
}

bool MakeSkin1(const std::string& out) {
    Canvas c(140, 224);
    // Key beams (1,1)-(16,220) black key, (17,1)-(35,220) white key, (36,1)-(68,220) scratch:
    // strongest at the judgement line, fading upwards.
    auto beam = [&](int l, int r, Rgb col) {
        for (int y = 1; y < 220; ++y) {
            double f = double(y - 1) / 218.0;  // 0 top .. 1 bottom
            double a = std::pow(f, 2.2) * 0.55;
            for (int x = l; x < r; ++x) {
                double edge = std::min(x - l, r - 1 - x) < 1 ? 0.7 : 1.0;
                Rgb p = Scale(col, a * edge);
                if (p.r + p.g + p.b < 3) continue;  // leave black: transparent
                c.set(x, y, p);
            }
        }
    };
    beam(1, 16, kBlackNote);
    beam(17, 35, Rgb{200, 210, 255});
    beam(36, 68, kScratchNote);
    struct Col {
        int l, r;
        Rgb col;
    };
    const Col cols[3] = {{69, 87, kWhiteNote}, {88, 103, kBlackNote}, {104, 136, kScratchNote}};
    for (const Col& k : cols) {
        for (int f = 0; f < 8; ++f) NoteRow(c, k.l, k.r, 1 + 6 * f, k.col, f, 8);
        for (int g = 0; g < 4; ++g) {
            // long-note end, body and start
            NoteRow(c, k.l, k.r, 49 + 6 * g, Mix(k.col, Rgb{255, 220, 90}, 0.35), g, 4);
            double p = 0.5 + 0.08 * std::sin(g * M_PI / 2);
            for (int y = 0; y < 5; ++y)
                for (int x = k.l; x < k.r; ++x) {
                    bool edge = x == k.l || x == k.r - 1 || x == k.l + 1 || x == k.r - 2;
                    c.set(x, 73 + 6 * g + y, Scale(k.col, edge ? p * 1.3 : p * 0.75));
                }
            NoteRow(c, k.l, k.r, 97 + 6 * g, Mix(k.col, Rgb{255, 220, 90}, 0.35), g, 4);
        }
        for (int f = 0; f < 8; ++f) MineRow(c, k.l, k.r, 173 + 6 * f, f);
    }
    // Key sprites (lit keys): white (69,139)-(82,159), black (83,139)-(95,159),
    // scratch (96,139)-(124,167).
    c.vgrad(69, 139, 82, 159, Rgb{255, 255, 255}, Rgb{190, 200, 255});
    c.frame(69, 139, 82, 159, Rgb{150, 170, 255});
    c.vgrad(83, 139, 95, 159, Rgb{120, 190, 255}, Rgb{40, 110, 240});
    c.frame(83, 139, 95, 159, Rgb{170, 220, 255});
    c.disc(110, 153, 13.5, Rgb{120, 30, 40});
    c.ring(110, 153, 12.5, 2.0, Rgb{255, 110, 120});
    c.ring(110, 153, 5.0, 1.5, Rgb{255, 180, 180});
    return Save(c, out);
}

// --------------------------------------------------------------- skin_02
enum class Align { kCentre, kRight };

// Draws text inside the cell (l, t, w, h), centred or against its right edge
// (one pixel of the cell left for the outline).
void DrawWord(Canvas& c, TTF_Font* font, const std::string& text, int l, int t, int w, int h,
              Rgb top, Rgb bottom, Rgb outline, Align align = Align::kCentre) {
    Coverage cov = RenderCoverage(font, text, true);
    if (cov.w == 0) return;
    int bl, bt, br, bb;
    Bounds(cov, bl, bt, br, bb);
    int gw = br - bl, gh = bb - bt;
    int dx = (align == Align::kRight ? l + w - 1 - gw : l + (w - gw) / 2) - bl;
    int dy = t + (h - gh) / 2 - bt;
    // outline first (dark, one pixel around), then the glyphs with a gradient
    for (int y = 0; y < cov.h; ++y)
        for (int x = 0; x < cov.w; ++x) {
            int a = cov.at(x, y);
            if (a < 60) continue;
            for (int oy = -1; oy <= 1; ++oy)
                for (int ox = -1; ox <= 1; ++ox) {
                    int px = x + dx + ox, py = y + dy + oy;
                    if (px < l || px >= l + w || py < t || py >= t + h) continue;
                    if (c.get(px, py).r + c.get(px, py).g + c.get(px, py).b == 0)
                        c.set(px, py, outline);
                }
        }
    for (int y = 0; y < cov.h; ++y)
        for (int x = 0; x < cov.w; ++x) {
            int a = cov.at(x, y);
            int px = x + dx, py = y + dy;
            if (a < 30 || px < l || px >= l + w || py < t || py >= t + h) continue;
            double f = gh > 1 ? double(py - (t + (h - gh) / 2)) / (gh - 1) : 0;
            Rgb col = Mix(top, bottom, std::clamp(f, 0.0, 1.0));
            c.set(px, py, Mix(outline, col, a / 255.0));
        }
}

bool MakeSkin2(const std::string& out) {
    Canvas c(160, 243);
    // Progress bar (1,1)-(8,241): a cyan-to-violet gradient column.
    for (int y = 1; y < 241; ++y) {
        Rgb col = Mix(Rgb{80, 230, 255}, Rgb{170, 90, 255}, (y - 1) / 239.0);
        c.set(1, y, Scale(col, 0.6));
        for (int x = 2; x < 7; ++x) c.set(x, y, col);
        c.set(7, y, Scale(col, 0.6));
    }
    // Bar line (1,242)-(157,243).
    c.fill(1, 242, 157, 243, Rgb{120, 124, 150});
    TTF_Font* words = TTF_OpenFont(kCondBold, 13);
    TTF_Font* digits = TTF_OpenFont(kSansBold, 14);
    if (!words || !digits) {
        std::fprintf(stderr, "font missing: %s\n", TTF_GetError());
        return false;
    }
    TTF_SetFontHinting(words, TTF_HINTING_LIGHT);
    TTF_SetFontHinting(digits, TTF_HINTING_LIGHT);
    // PERFECT in five frames (tops 106 + 15k): a shimmering gold/white.
    const Rgb perfectTop[5] = {
        {255, 255, 255}, {255, 250, 200}, {255, 235, 140}, {255, 250, 200}, {220, 250, 255}};
    const Rgb perfectBottom[5] = {
        {255, 190, 60}, {255, 160, 40}, {255, 210, 90}, {120, 220, 255}, {255, 170, 70}};
    // The words that a combo count follows (PERFECT, GREAT, GOOD) stand against
    // the right edge of their cells, next to the digits drawn 8 pixels to the
    // right of the cell; BAD and POOR never have digits and stay centred.
    for (int k = 0; k < 5; ++k)
        DrawWord(c, words, "PERFECT", 9, 106 + 15 * k, 81, 14, perfectTop[k], perfectBottom[k],
                 Rgb{60, 30, 10}, Align::kRight);
    DrawWord(c, words, "GREAT", 9, 181, 81, 14, Rgb{255, 255, 200}, Rgb{255, 200, 40},
             Rgb{60, 40, 8}, Align::kRight);
    DrawWord(c, words, "GOOD", 9, 196, 81, 14, Rgb{200, 255, 210}, Rgb{60, 210, 90},
             Rgb{10, 50, 20}, Align::kRight);
    DrawWord(c, words, "BAD", 9, 211, 81, 14, Rgb{230, 200, 255}, Rgb{150, 80, 230},
             Rgb{40, 16, 60});
    DrawWord(c, words, "POOR", 9, 226, 81, 14, Rgb{255, 190, 190}, Rgb{230, 50, 60},
             Rgb{60, 10, 14});
    // Combo digits: rows 1 + 15k for PERFECT's frames, 76 GREAT, 91 GOOD; digit v at x 9 + 15v.
    for (int row = 0; row < 7; ++row) {
        int top = 1 + 15 * row;
        Rgb t, b, o;
        if (row < 5)
            t = perfectTop[row], b = perfectBottom[row], o = Rgb{60, 30, 10};
        else if (row == 5)
            t = Rgb{255, 255, 200}, b = Rgb{255, 200, 40}, o = Rgb{60, 40, 8};
        else
            t = Rgb{200, 255, 210}, b = Rgb{60, 210, 90}, o = Rgb{10, 50, 20};
        for (int v = 0; v < 10; ++v)
            DrawWord(c, digits, std::string(1, char('0' + v)), 9 + 15 * v, top, 15, 14, t, b, o);
    }
    TTF_CloseFont(words);
    TTF_CloseFont(digits);
    return Save(c, out);
}

// --------------------------------------------------------------- skin_03
// Bombs: six frames each. x 1-65 GREAT (64 x 64), 66-162 PERFECT (96 x 96),
// 163-227 long-note start (64 x 64).
void Burst(Canvas& c, int l, int t, int size, int frame, Rgb core, Rgb edge, int rays) {
    double cx = l + size / 2.0, cy = t + size / 2.0;
    double p = (frame + 1) / 6.0;  // 0..1 over the animation
    double fade = 1.0 - 0.8 * p;
    double rad = size * (0.12 + 0.36 * p);
    // soft core glow
    for (int y = t; y < t + size; ++y)
        for (int x = l; x < l + size; ++x) {
            double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy) / (size / 2.0);
            double a = std::clamp(1.0 - d / (0.35 + 0.4 * p), 0.0, 1.0);
            a = a * a * fade;
            if (a > 0.02) c.blend(x, y, Mix(edge, core, a), a);
        }
    c.ring(cx, cy, rad, 2.0 + 2.0 * (1 - p), Mix(edge, Rgb{255, 255, 255}, 0.4 * fade), fade);
    // rays
    for (int i = 0; i < rays; ++i) {
        double ang = i * 2 * M_PI / rays + frame * 0.12;
        for (double s = rad * 0.5; s < rad * 1.35 && s < size / 2.0 - 1; s += 0.5) {
            double x = cx + std::cos(ang) * s, y = cy + std::sin(ang) * s;
            c.blend(int(x), int(y), core, fade * (1 - (s - rad * 0.5) / (rad * 0.9)));
        }
    }
}

bool MakeSkin3(const std::string& out) {
    Canvas c(228, 578);
    for (int n = 0; n < 6; ++n) {
        Burst(c, 1, 64 * n + 1, 64, n, Rgb{255, 255, 210}, Rgb{255, 170, 40}, 8);
        Burst(c, 66, 96 * n + 1, 96, n, Rgb{255, 255, 255}, Rgb{80, 200, 255}, 12);
        // long-note start: a steady pulsing ring
        double cx = 163 + 32, cy = 64 * n + 1 + 32;
        double pulse = 0.5 + 0.5 * std::cos(n * 2 * M_PI / 6);
        c.disc(cx, cy, 10 + 4 * pulse, Rgb{120, 255, 200}, 0.35 + 0.3 * pulse);
        c.ring(cx, cy, 18 + 6 * pulse, 3.0, Rgb{120, 255, 200}, 0.8);
        c.ring(cx, cy, 26 - 3 * pulse, 1.5, Rgb{200, 255, 240}, 0.6);
    }
    // The burst pictures must not spill into their neighbours' cells.
    for (int y = 0; y < 578; ++y) c.clear(0, y), c.clear(65, y), c.clear(162, y);
    return Save(c, out);
}

// --------------------------------------------------------------- skin_04
// PMS: nine buttons at x 6, 28, 47, 69, 88, 110, 129, 151, 170 (widths 21/18 alternating).
const int kPmsX[9] = {6, 28, 47, 69, 88, 110, 129, 151, 170};
const Rgb kPmsCol[9] = {{235, 235, 245}, {255, 220, 60}, {80, 220, 110},
                        {70, 150, 255},  {255, 70, 80},  {70, 150, 255},
                        {80, 220, 110},  {255, 220, 60}, {235, 235, 245}};

bool MakeSkin4(const std::string& out) {
    Canvas c(302, 256);
    // Frame (0,0)-(197,202)
    c.fill(0, 0, 197, 202, kSeparator);
    for (int i = 0; i < 9; ++i) {
        int w = i % 2 == 0 ? 21 : 18;
        c.vgrad(kPmsX[i], 0, kPmsX[i] + w, 202, Scale(kLaneWhite, 0.6),
                Mix(kLaneWhite, Scale(kPmsCol[i], 0.1), 0.5));
    }
    c.fill(0, 0, 5, 202, Rgb{24, 26, 36});
    c.fill(192, 0, 197, 202, Rgb{24, 26, 36});
    // Strip (0,202)-(197,207)
    const Rgb strip[5] = {
        {120, 20, 30}, {255, 60, 70}, {255, 200, 200}, {255, 60, 70}, {120, 20, 30}};
    for (int y = 0; y < 5; ++y) c.fill(0, 202 + y, 197, 203 + y, strip[y]);
    // Lower panel (0,208)-(197,256), drawn at y 207: unlit buttons.
    c.vgrad(0, 208, 197, 256, Rgb{40, 42, 56}, Rgb{18, 19, 28});
    for (int i = 0; i < 9; ++i) {
        // Key sprites land at lane + 1, y 228 (odd buttons) or lane - 1, y 210 (even).
        int sx = i % 2 == 0 ? kPmsX[i] + 1 : kPmsX[i] - 1;
        int sy = (i % 2 == 0 ? 228 : 210) + 1;  // panel is drawn one row higher
        c.disc(sx + 10, sy + 10, 9.5, Scale(kPmsCol[i], 0.35));
        c.ring(sx + 10, sy + 10, 9.0, 1.5, Scale(kPmsCol[i], 0.6));
    }
    // Note columns: 198-219, 220-238, 239-260, 261-279, 280-301.
    struct Col {
        int l, r;
        Rgb col;
    };
    const Col cols[5] = {{198, 219, kPmsCol[0]},
                         {220, 238, kPmsCol[1]},
                         {239, 260, kPmsCol[2]},
                         {261, 279, kPmsCol[3]},
                         {280, 301, kPmsCol[4]}};
    for (const Col& k : cols) {
        // normal and pedal 22-35: a rounded capsule
        for (int y = 22; y < 35; ++y)
            for (int x = k.l; x < k.r; ++x) {
                double ry = (y - 28.5) / 6.5,
                       rx = (x + 0.5 - (k.l + k.r) / 2.0) / ((k.r - k.l) / 2.0);
                double d = rx * rx * 0.35 + ry * ry;
                if (d > 1.0) continue;
                Rgb p = Mix(Rgb{255, 255, 255}, k.col, std::clamp(0.35 + d, 0.0, 1.0));
                if (d > 0.75) p = Scale(k.col, 0.55);
                c.set(x, y, p);
            }
        // body 36-37
        c.fill(k.l + 2, 36, k.r - 2, 37, Scale(k.col, 0.7));
        c.set(k.l + 1, 36, Scale(k.col, 0.9));
        c.set(k.r - 2, 36, Scale(k.col, 0.9));
    }
    // Mine (198,38)-(222,62): a dark bomb with a red core.
    c.disc(210, 50, 10.5, Rgb{60, 14, 18});
    c.ring(210, 50, 10.0, 1.5, Rgb{220, 40, 50});
    c.disc(210, 50, 4.5, Rgb{255, 80, 80});
    for (int i = 0; i < 8; ++i) {
        double a = i * M_PI / 4;
        c.set(int(210 + std::cos(a) * 11.5), int(50 + std::sin(a) * 11.5), Rgb{255, 120, 120});
    }
    // Key sprite (198,1)-(218,21): a lit button.
    c.disc(208, 11, 9.5, Rgb{255, 240, 200});
    c.ring(208, 11, 9.0, 1.5, Rgb{255, 190, 80});
    return Save(c, out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER FONT_SOURCE\n", argv[0]);
        return 2;
    }
    std::string dir = argv[1];
    const std::string fontSource = argv[2];
    if (!dir.empty() && dir.back() != '/') dir += '/';
    if (SDL_Init(0) != 0 || TTF_Init() != 0 || (IMG_Init(IMG_INIT_PNG) & IMG_INIT_PNG) == 0) {
        std::fprintf(stderr, "init failed: %s\n", SDL_GetError());
        return 1;
    }
    bool ok = MakeFont(dir + "font.png", fontSource) && MakeSkin0(dir + "skin_00.png") &&
              MakeSkin1(dir + "skin_01.png") && MakeSkin2(dir + "skin_02.png") &&
              MakeSkin3(dir + "skin_03.png") && MakeSkin4(dir + "skin_04.png");
    TTF_Quit();
    IMG_Quit();
    SDL_Quit();
    return ok ? 0 : 1;
}
