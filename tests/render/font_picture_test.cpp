// The pictures the text is drawn from: image/font.png against its hand-drawn
// source (data/image/generator/font.txt), the glyph box and edge, the pairs
// of characters that must not look alike, and the judgement words of
// image/skin_02.png against the combo digits.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "render/text_panels.h"

namespace cvk {
namespace {

const std::string kImageDir = std::string(CORVINK_SOURCE_DIR) + "/data/image/";

struct Picture {
    int w = 0, h = 0;
    std::vector<uint32_t> px;  // 0x00RRGGBB
    uint32_t at(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
};

Picture Load(const std::string& path) {
    Picture p;
    SDL_Surface* in = IMG_Load(path.c_str());
    if (!in) return p;
    SDL_Surface* c = SDL_ConvertSurfaceFormat(in, SDL_PIXELFORMAT_RGB888, 0);
    SDL_FreeSurface(in);
    if (!c) return p;
    p.w = c->w;
    p.h = c->h;
    p.px.resize(size_t(p.w) * size_t(p.h));
    for (int y = 0; y < p.h; ++y) {
        const auto* row =
            reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(c->pixels) + y * c->pitch);
        for (int x = 0; x < p.w; ++x) p.px[size_t(y) * size_t(p.w) + size_t(x)] = row[x] & 0xFFFFFF;
    }
    SDL_FreeSurface(c);
    return p;
}

int Brightness(uint32_t p) {
    return int(p >> 16 & 255) + int(p >> 8 & 255) + int(p & 255);
}

// What one cell of the font shows: 'G' glyph (bright), 'e' edge (dark but not
// the key), ' ' the key.
using Cell = std::array<std::string, 11>;

Cell ReadCell(const Picture& font, int code) {
    const Rect r = GlyphRect(code);
    Cell cell;
    for (int y = 0; y < 11; ++y) {
        cell[size_t(y)].assign(8, ' ');
        for (int x = 0; x < 8; ++x) {
            const uint32_t p = font.at(r.left + x, r.top + y);
            cell[size_t(y)][size_t(x)] = p == 0 ? ' ' : Brightness(p) >= 384 ? 'G' : 'e';
        }
    }
    return cell;
}

std::vector<std::string> GlyphOf(const Cell& c) {
    std::vector<std::string> rows;
    for (const std::string& r : c) {
        std::string g;
        for (char ch : r) g += ch == 'G' ? '#' : '.';
        rows.push_back(g);
    }
    return rows;
}

int Differences(const Cell& a, const Cell& b) {
    int n = 0;
    for (size_t y = 0; y < 11; ++y)
        for (size_t x = 0; x < 8; ++x) n += (a[y][x] == 'G') != (b[y][x] == 'G');
    return n;
}

class FontPicture : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_EQ(IMG_Init(IMG_INIT_PNG) & IMG_INIT_PNG, IMG_INIT_PNG); }
    void SetUp() override {
        font = Load(kImageDir + "font.png");
        ASSERT_EQ(font.w, 257);
        ASSERT_EQ(font.h, 78);
    }
    static bool HasGlyph(int code) {
        return (code >= 0x21 && code <= 0x7E) || (code >= 0xA1 && code <= 0xDF);
    }
    Picture font;
};

TEST_F(FontPicture, EveryGlyphFitsSevenByTenWithANearBlackEdgeAllRound) {
    for (int code = 33; code <= 255; ++code) {
        const Cell c = ReadCell(font, code);
        int glyph = 0;
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 8; ++x) {
                const char k = c[size_t(y)][size_t(x)];
                if (k == ' ') continue;
                // Column 7 and row 10 stay clear between neighbours.
                EXPECT_TRUE(x <= 6 && y <= 9)
                    << "code " << code << " inks (" << x << "," << y << ")";
                if (k == 'e') {
                    EXPECT_EQ(font.at(GlyphRect(code).left + x, GlyphRect(code).top + y), 0x101010u)
                        << "code " << code;
                    continue;
                }
                ++glyph;
                // A glyph pixel never touches the key, except below the
                // descenders where the box ends.
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = x + dx, ny = y + dy;
                        if (ny >= 10) continue;
                        const bool key =
                            nx < 0 || ny < 0 || nx > 7 || c[size_t(ny)][size_t(nx)] == ' ';
                        EXPECT_FALSE(key) << "code " << code << " glyph pixel (" << x << "," << y
                                          << ") has no edge towards (" << nx << "," << ny << ")";
                    }
            }
        if (HasGlyph(code))
            EXPECT_GE(glyph, 2) << "code " << code << " has no glyph";
        else
            EXPECT_EQ(glyph, 0) << "code " << code << " is no character of the code page";
    }
}

TEST_F(FontPicture, IsTheHandDrawnSource) {
    std::ifstream in(kImageDir + "generator/font.txt");
    ASSERT_TRUE(in.good());
    std::map<int, std::vector<std::string>> source;
    int code = -1;
    std::string line;
    while (std::getline(in, line)) {
        const bool row = line.size() == 5 && line.find_first_not_of(".#") == std::string::npos;
        if (line.rfind("== 0x", 0) == 0) {
            code = int(std::strtol(line.c_str() + 3, nullptr, 16));
            source[code];
        } else if (row && code >= 0) {
            source[code].push_back(line);
        }
    }
    ASSERT_EQ(source.size(), 94u + 63u);
    for (const auto& [c, rows] : source) {
        ASSERT_TRUE(HasGlyph(c)) << c;
        ASSERT_LE(rows.size(), 9u) << c;
        // Source pixel (x, y) is cell pixel (x + 1, y + 1).
        std::vector<std::string> want(11, std::string(8, '.'));
        for (size_t y = 0; y < rows.size(); ++y)
            for (size_t x = 0; x < 5; ++x) want[y + 1][x + 1] = rows[y][x];
        EXPECT_EQ(GlyphOf(ReadCell(font, c)), want) << "code 0x" << std::hex << c;
    }
}

TEST_F(FontPicture, LookAlikesDifferInSeveralPixels) {
    const std::vector<std::string> groups = {"ft", "MHN", "O0Q", "Il1", "B8", "S5",
                                             "DO", "Z2",  "gq",  "uv",  "rn", "UV"};
    for (const std::string& g : groups)
        for (size_t i = 0; i < g.size(); ++i)
            for (size_t j = i + 1; j < g.size(); ++j) {
                const int a = static_cast<unsigned char>(g[i]),
                          b = static_cast<unsigned char>(g[j]);
                EXPECT_GE(Differences(ReadCell(font, a), ReadCell(font, b)), 3)
                    << "codes " << a << " and " << b;
            }
}

TEST_F(FontPicture, KanaStandTheirHeightAndSmallKanaSitLow) {
    auto rowsOf = [&](int code, int& top, int& bottom) {
        const Cell c = ReadCell(font, code);
        top = 99, bottom = -1;
        for (int y = 0; y < 11; ++y)
            if (c[size_t(y)].find('G') != std::string::npos) top = std::min(top, y), bottom = y;
    };
    int top = 0, bottom = 0;
    // Full-size katakana 0xA6 and 0xB1-0xDD: at least five rows, ending on
    // the baseline (cell row 7) or, for the flat ones, within a row of it.
    for (int code : {0xA6}) {
        rowsOf(code, top, bottom);
        EXPECT_LE(top, 2) << code;
        EXPECT_EQ(bottom, 7) << code;
    }
    for (int code = 0xB1; code <= 0xDD; ++code) {
        rowsOf(code, top, bottom);
        if (code == 0xCD) continue;  // he: a low, wide stroke
        EXPECT_GE(bottom - top + 1, 5) << std::hex << code;
        EXPECT_GE(bottom, 6) << std::hex << code;
        EXPECT_LE(top, 2) << std::hex << code;
    }
    // Small kana 0xA7-0xAF: inside the x-height, down to the baseline.
    for (int code = 0xA7; code <= 0xAF; ++code) {
        rowsOf(code, top, bottom);
        EXPECT_GE(top, 3) << std::hex << code;
        EXPECT_EQ(bottom, 7) << std::hex << code;
    }
    // The voiced marks stand at the top, the full stop and comma at the bottom.
    for (int code : {0xDE, 0xDF, 0xA2}) {
        rowsOf(code, top, bottom);
        EXPECT_EQ(top, 1) << std::hex << code;
        EXPECT_LE(bottom, 4) << std::hex << code;
    }
    for (int code : {0xA1, 0xA3, 0xA4}) {
        rowsOf(code, top, bottom);
        EXPECT_EQ(bottom, 7) << std::hex << code;
    }
}

TEST(JudgementWords, ThoseFollowedByDigitsStandAgainstThem) {
    ASSERT_EQ(IMG_Init(IMG_INIT_PNG) & IMG_INIT_PNG, IMG_INIT_PNG);
    const Picture skin = Load(kImageDir + "skin_02.png");
    ASSERT_GE(skin.w, 160);
    ASSERT_GE(skin.h, 241);
    // Word cells (9, top)-(90, top + 14); the first digit is drawn 8 pixels
    // to the right of the cell.
    auto inkColumns = [&](int top, int& left, int& right) {
        left = 999, right = -1;
        for (int y = top; y < top + 14; ++y)
            for (int x = 9; x < 90; ++x)
                if (skin.at(x, y) != 0) left = std::min(left, x), right = std::max(right, x);
    };
    int left = 0, right = 0;
    for (int top : {106, 121, 136, 151, 166, 181, 196}) {  // PERFECT x5, GREAT, GOOD
        inkColumns(top, left, right);
        EXPECT_GE(right, 87) << "word at " << top << " ends " << 90 - right << " px short";
    }
    for (int top : {211, 226}) {  // BAD, POOR: no digits, centred
        inkColumns(top, left, right);
        ASSERT_GE(right, left) << top;
        EXPECT_NEAR((left + right) / 2.0, 49.0, 2.0) << top;
    }
}

}  // namespace
}  // namespace cvk
