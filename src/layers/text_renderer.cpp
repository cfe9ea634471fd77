/*
 * Draws a line of text with SDL_ttf, using font files that fontconfig finds. Measuring, rendering
 * and naming the font file all go through fontFor, so the same text gets the same font in each.
 * Fonts are opened on first need and kept until the name changes or the renderer is destroyed. A
 * caller measures first, makes a surface of that size and passes it to render, which refuses any
 * other size.
 */
#include "layers/text_renderer.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "gfx/surface.h"
#include "layers/sdl_surface_ptr.h"

namespace cvk {

namespace {

// Decodes UTF-8; malformed sequences become U+FFFD so that they never hide
// the rest of the line.
template <typename F>
void ForEachCodePoint(const std::string& s, F&& f) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        // These defaults stand for bytes that cannot start a sequence, such as a stray
        // continuation byte: one replacement, one byte consumed.
        uint32_t cp = 0xFFFD;
        std::size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if (c >= 0xC2 && c < 0xE0) {
            len = 2;
        } else if (c >= 0xE0 && c < 0xF0) {
            len = 3;
        } else if (c >= 0xF0 && c < 0xF5) {
            len = 4;
        }
        if (len > 1) {
            if (i + len > s.size()) {
                len = 1;
            } else {
                // The mask keeps the lead byte's payload bits, 0x0F for three bytes. E3 81 82 goes
                // 0x3, 0xC1, 0x3042.
                cp = c & (0x7F >> len);
                for (std::size_t k = 1; k < len; ++k) {
                    const auto cc = static_cast<unsigned char>(s[i + k]);
                    if ((cc & 0xC0) != 0x80) {
                        cp = 0xFFFD;
                        // Consumes only the bytes before the bad one, which is then decoded
                        // afresh: in E3 41 42 the letters A and B survive.
                        len = k;
                        break;
                    }
                    cp = (cp << 6) | (cc & 0x3F);
                }
            }
        }
        f(cp);
        i += len;
    }
}

}  // namespace

TextRenderer::TextRenderer(std::string fontName, int32_t size_px)
    : fontName_(std::move(fontName)), size_px_(size_px) {
    // TTF_Init counts its callers; each renderer holds one reference.
    ttfReady_ = TTF_Init() == 0;
}

// The fonts must be closed while SDL_ttf is still up, so TTF_Quit comes last, and only if this
// renderer's TTF_Init succeeded.
TextRenderer::~TextRenderer() {
    closeFonts();
    if (fc_) FcConfigDestroy(fc_);
    if (ttfReady_) TTF_Quit();
}

void TextRenderer::closeFonts() {
    if (primary_) TTF_CloseFont(primary_);
    if (fallback_) TTF_CloseFont(fallback_);
    primary_ = fallback_ = nullptr;
    primaryPath_.clear();
    fallbackPath_.clear();
    // Clearing the flags is what lets fontFor open fonts again, also after an earlier failure.
    primaryTried_ = fallbackTried_ = false;
}

void TextRenderer::setFontName(const std::string& fontName) {
    if (fontName == fontName_) return;
    fontName_ = fontName;
    closeFonts();
}

TTF_Font* TextRenderer::openFamily(const std::string& family, std::string& path) {
    if (!ttfReady_) return nullptr;
    // Loaded once, on first use, and kept across font changes.
    if (!fc_) fc_ = FcInitLoadConfigAndFonts();
    if (!fc_) return nullptr;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return nullptr;
    if (!family.empty())
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // FcFontMatch expects both substitutions to have been applied. It returns the closest
    // installed font, so a missing family can still yield a font of another name.
    FcConfigSubstitute(fc_, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(fc_, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return nullptr;
    TTF_Font* font = nullptr;
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        // `file` points into `match`, so the path is copied before the pattern is destroyed. The
        // index picks a face in a font collection and stays 0 if none is given.
        path = reinterpret_cast<const char*>(file);
        font = TTF_OpenFontIndex(path.c_str(), size_px_, index);
    }
    FcPatternDestroy(match);
    if (!font) path.clear();
    return font;
}

TTF_Font* TextRenderer::fontFor(const std::string& utf8) {
    if (!primaryTried_) {
        // Set before opening, so a font that fails is not looked up again for each text.
        primaryTried_ = true;
        primary_ = openFamily(fontName_, primaryPath_);
    }
    bool covered = primary_ != nullptr;
    if (covered) {
        // One missing glyph sends the whole line to the fallback, so a line never mixes fonts.
        // Control characters below 0x20 are not looked up.
        ForEachCodePoint(utf8, [&](uint32_t cp) {
            if (covered && cp >= 0x20 && !TTF_GlyphIsProvided32(primary_, cp)) covered = false;
        });
        if (covered) return primary_;
    }
    if (!fallbackTried_) {
        fallbackTried_ = true;
        fallback_ = openFamily(kFallbackFamily, fallbackPath_);
    }
    // Without a fallback the primary font still draws the text, lacking some glyphs; null means
    // that neither opened.
    return fallback_ ? fallback_ : primary_;
}

std::string TextRenderer::fontFileFor(const std::string& utf8) {
    TTF_Font* f = fontFor(utf8);
    if (!f) return {};
    return f == primary_ ? primaryPath_ : fallbackPath_;
}

bool TextRenderer::measure(const std::string& utf8, int32_t& cx_px, int32_t& cy_px) {
    TTF_Font* font = fontFor(utf8);
    if (!font) return false;
    int w = 0, h = 0;
    // An empty text still gets the font's line height. The outputs are written only on success.
    if (utf8.empty()) {
        h = TTF_FontHeight(font);
    } else if (TTF_SizeUTF8(font, utf8.c_str(), &w, &h) != 0) {
        return false;
    }
    cx_px = w;
    cy_px = h;
    return true;
}

bool TextRenderer::render(const std::string& utf8, Surface& dst) {
    if (utf8.empty()) return false;
    TTF_Font* font = fontFor(utf8);
    if (!font) return false;
    const SDL_Color white{255, 255, 255, 255}, black{0, 0, 0, 255};
    SurfacePtr text(TTF_RenderUTF8_Shaded(font, utf8.c_str(), white, black));
    if (!text) return false;
    // Shaded text comes as an 8-bit palette surface, so it is converted to 32-bit pixels before
    // the copy.
    SurfacePtr argb(SDL_ConvertSurfaceFormat(text.get(), SDL_PIXELFORMAT_ARGB8888, 0));
    if (!argb) return false;
    // The picture is exactly the measured size.
    if (argb->w != dst.width || argb->h != dst.height) return false;
    // Such surfaces expose their pixels only while locked. The size check comes first, so no early
    // return leaves the surface locked.
    if (SDL_MUSTLOCK(argb.get()) && SDL_LockSurface(argb.get()) != 0) return false;
    CopyRowsAs0Rgb(argb->pixels, std::size_t(argb->pitch), dst.pixels.data(),
                   std::size_t(dst.width), argb->w, argb->h);
    if (SDL_MUSTLOCK(argb.get())) SDL_UnlockSurface(argb.get());
    return true;
}

}  // namespace cvk
