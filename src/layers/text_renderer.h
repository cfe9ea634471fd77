#pragma once
// Renders one line of UTF-8 text, white on black, with the main window's
// font. The font is looked up by name through fontconfig; when that font
// lacks a glyph of the text (a Japanese title in a Latin font), an installed
// CJK-capable font is used instead, so that titles in any script show.
//
// Thread: main thread only (SDL2_ttf and the fontconfig handle are not shared).
#include <cstdint>
#include <string>

struct _TTF_Font;
struct _FcConfig;

namespace cvk {

struct Surface;

class TextRenderer {
  public:
    // The fallback used when the window's font is missing or lacks a glyph.
    static constexpr const char* kFallbackFamily = "Noto Sans CJK JP";
    // The window's font size: the default GUI font's cell height in pixels.
    static constexpr int32_t kDefaultSize_px = 12;

    explicit TextRenderer(std::string fontName = {}, int32_t size_px = kDefaultSize_px);
    ~TextRenderer();
    TextRenderer(const TextRenderer&) = delete;
    TextRenderer& operator=(const TextRenderer&) = delete;

    // Changes the font (the window's font name can change when the settings
    // load); the fonts are opened again on the next use.
    void setFontName(const std::string& fontName);
    const std::string& fontName() const { return fontName_; }

    // The text's size in pixels as `render` will draw it. False when no font
    // can be opened. An empty text measures 0 wide.
    bool measure(const std::string& utf8, int32_t& cx_px, int32_t& cy_px);
    // Draws the text at (0, 0) of `dst`, white on black (antialiased edges are
    // grey). `dst` must be the measured size. False when the text cannot be
    // rendered (no font, empty text) or does not come out at that size.
    bool render(const std::string& utf8, Surface& dst);

    // The font file that text would be drawn with; empty when none opens.
    std::string fontFileFor(const std::string& utf8);

  private:
    _TTF_Font* fontFor(const std::string& utf8);
    _TTF_Font* openFamily(const std::string& family, std::string& path);
    void closeFonts();

    std::string fontName_;
    int32_t size_px_;
    bool ttfReady_ = false;
    _FcConfig* fc_ = nullptr;
    _TTF_Font* primary_ = nullptr;
    _TTF_Font* fallback_ = nullptr;
    std::string primaryPath_, fallbackPath_;
    bool primaryTried_ = false, fallbackTried_ = false;
};

}  // namespace cvk
