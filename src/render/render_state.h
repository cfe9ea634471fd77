#pragma once
// Layout values, the font, skin and title layers, and the drawing state.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/error.h"
#include "base/rect.h"
#include "base/settings.h"
#include "chart/chart_model.h"
#include "layers/draw_surface.h"
#include "layers/text_renderer.h"
#include "platform/platform.h"
#include "play/play_state.h"
#include "render/display_device.h"

namespace cvk {

// One lit-key picture per lane: final position on the back buffer and the
// rectangle in the key skin image (image 1, or image 4 for the PMS layout).
// An empty srcRect draws nothing.
struct KeySprite {
    int16_t x = 0;
    int16_t y = 0;
    Rect srcRect;
};

// UTF-8 to the single-byte code page of the bitmap font (CP932), one
// character at a time. The iconv handle is opened on first use.
class GlyphCoder {
  public:
    GlyphCoder() = default;
    ~GlyphCoder();
    GlyphCoder(const GlyphCoder&) = delete;
    GlyphCoder& operator=(const GlyphCoder&) = delete;
    // The single-byte code of one character given as UTF-8 bytes; -1 when the
    // character has no single-byte code (double-byte, unknown or invalid).
    int32_t singleByteCode(const char* utf8, size_t length);

  private:
    void* handle_ = nullptr;  // iconv_t
    bool failed_ = false;
};

inline constexpr int kMaxPanelLines = 32;
inline constexpr int kSkinCount = 5;

struct RenderState {
    // Layout (SetLayout). All 0 before the first call.
    int16_t field1PX = 0;
    int16_t field2PX = 0;
    int16_t progressX = 0;
    int16_t bgaX = 0;
    int16_t panelWidth = 0;
    int16_t judgeLineY = 0;
    std::array<int16_t, kLaneCount> laneX{};
    std::array<KeySprite, kLaneCount> keySprites{};

    // Pictures kept for the whole run; every entry always holds a layer (an
    // empty clsDrawSurface until start-up loads the real one).
    std::unique_ptr<clsDrawSurface> fontLayer = std::make_unique<clsDrawSurface>();
    std::unique_ptr<clsDrawSurface> titleLayer = std::make_unique<clsDrawSurface>();
    // Renders the title line into titleLayer (initText at each chart load).
    std::unique_ptr<TextRenderer> titleText;
    std::array<std::unique_ptr<clsDrawSurface>, kSkinCount> skinLayers{
        std::make_unique<clsDrawSurface>(), std::make_unique<clsDrawSurface>(),
        std::make_unique<clsDrawSurface>(), std::make_unique<clsDrawSurface>(),
        std::make_unique<clsDrawSurface>()};

    // sin(k * pi / 128), k = 0..255.
    std::array<float, 256> sinTable = MakeSinTable();

    // The panel list of the current frame; the strings keep their storage
    // from frame to frame.
    std::array<std::string, kMaxPanelLines> panelLines{};
    int32_t panelLineCount = 0;

    GlyphCoder glyphs;

    // The hidden modes' drawing over the finished frame (set by that module).
    std::function<void()> drawHidden;

    // When the load's progress was last presented (DrawLoadProgress).
    uint32_t lastProgress_ms = 0;
    bool progressShown = false;

    static std::array<float, 256> MakeSinTable();
};

// The frame loop's phase times (ms, averaged) and frame rate, for the debug
// panel.
struct FrameTimes {
    int32_t key_ms = 0, count_ms = 0, sound_ms = 0, draw_ms = 0, all_ms = 0;
    float fps = 1.0f;
};

// What the drawing procedures read and write, assembled by their caller: the
// render state, the back buffer, the chart and play state drawn (the lane
// lights and hit effects go out here when their time is over), the
// settings, the clock and window (either may be null), the frame loop's
// times and the error routine.
struct RenderStates {
    RenderState& render;
    DisplayDevice& display;
    ChartModel& chart;
    PlayState& play;
    const Settings& settings;
    IClock* clock;
    IWindow* window;
    FrameTimes frameTimes;
    const FatalReport& fatal;
};

}  // namespace cvk
