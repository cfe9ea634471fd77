#include "platform/sdl_platform.h"

#include <fontconfig/fontconfig.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/error.h"
#include "base/text.h"
#include "platform/instance_channel.h"
#include "platform/posix_clock.h"

namespace cvk {

std::array<SDL_Keycode, 2> VirtualKeyToSdlKeys(int vk) {
    constexpr SDL_Keycode none = SDLK_UNKNOWN;
    if (vk >= 'A' && vk <= 'Z') return {SDL_Keycode(SDLK_a + (vk - 'A')), none};
    if (vk >= '0' && vk <= '9') return {SDL_Keycode(SDLK_0 + (vk - '0')), none};
    if (vk >= 96 && vk <= 105) {
        static constexpr SDL_Keycode pad[10] = {SDLK_KP_0, SDLK_KP_1, SDLK_KP_2, SDLK_KP_3,
                                                SDLK_KP_4, SDLK_KP_5, SDLK_KP_6, SDLK_KP_7,
                                                SDLK_KP_8, SDLK_KP_9};
        return {pad[vk - 96], none};
    }
    if (vk >= 112 && vk <= 123) return {SDL_Keycode(SDLK_F1 + (vk - 112)), none};
    switch (vk) {
        case 8:
            return {SDLK_BACKSPACE, none};
        case 9:
            return {SDLK_TAB, none};
        case 13:
            return {SDLK_RETURN, SDLK_KP_ENTER};
        case 16:
            return {SDLK_LSHIFT, SDLK_RSHIFT};
        case 17:
            return {SDLK_LCTRL, SDLK_RCTRL};
        case 18:
            return {SDLK_LALT, SDLK_RALT};
        case 19:
            return {SDLK_PAUSE, none};
        case 20:
            return {SDLK_CAPSLOCK, none};
        case 27:
            return {SDLK_ESCAPE, none};
        case 32:
            return {SDLK_SPACE, none};
        case 33:
            return {SDLK_PAGEUP, none};
        case 34:
            return {SDLK_PAGEDOWN, none};
        case 35:
            return {SDLK_END, none};
        case 36:
            return {SDLK_HOME, none};
        case 37:
            return {SDLK_LEFT, none};
        case 38:
            return {SDLK_UP, none};
        case 39:
            return {SDLK_RIGHT, none};
        case 40:
            return {SDLK_DOWN, none};
        case 44:
            return {SDLK_PRINTSCREEN, none};
        case 45:
            return {SDLK_INSERT, none};
        case 46:
            return {SDLK_DELETE, none};
        case 91:
            return {SDLK_LGUI, none};
        case 92:
            return {SDLK_RGUI, none};
        case 93:
            return {SDLK_APPLICATION, none};
        case 106:
            return {SDLK_KP_MULTIPLY, none};
        case 107:
            return {SDLK_KP_PLUS, none};
        case 109:
            return {SDLK_KP_MINUS, none};
        case 110:
            return {SDLK_KP_PERIOD, none};
        case 111:
            return {SDLK_KP_DIVIDE, none};
        case 144:
            return {SDLK_NUMLOCKCLEAR, none};
        case 145:
            return {SDLK_SCROLLLOCK, none};
        case 160:
            return {SDLK_LSHIFT, none};
        case 161:
            return {SDLK_RSHIFT, none};
        case 162:
            return {SDLK_LCTRL, none};
        case 163:
            return {SDLK_RCTRL, none};
        case 164:
            return {SDLK_LALT, none};
        case 165:
            return {SDLK_RALT, none};
        case 186:
            return {SDLK_SEMICOLON, none};
        case 187:
            return {SDLK_EQUALS, none};
        case 188:
            return {SDLK_COMMA, none};
        case 189:
            return {SDLK_MINUS, none};
        case 190:
            return {SDLK_PERIOD, none};
        case 191:
            return {SDLK_SLASH, none};
        case 192:
            return {SDLK_BACKQUOTE, none};
        case 219:
            return {SDLK_LEFTBRACKET, none};
        case 220:
            return {SDLK_BACKSLASH, none};
        case 221:
            return {SDLK_RIGHTBRACKET, none};
        case 222:
            return {SDLK_QUOTE, none};
        default:
            return {none, none};
    }
}

std::string DefaultGuiFontName() {
    std::string name;
    // A configuration of our own, destroyed after the one query, so that the
    // process-wide one of the font renderer is left alone.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return name;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    if (pattern) {
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(config, pattern, &result);
        if (match) {
            FcChar8* family = nullptr;
            if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch && family)
                name = reinterpret_cast<const char*>(family);
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }
    FcConfigDestroy(config);
    return name;
}

SdlWindow::~SdlWindow() {
    releaseDisplay();
    if (window_) SDL_DestroyWindow(window_);
    if (videoInit_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void SdlWindow::create(int width_px, int height_px) {
    if (window_) return;
    if (!videoInit_) {
        // SDL's own SIGINT and SIGTERM handlers stay installed: they turn
        // both signals into SDL_QUIT, which pumpEvents hands to the close
        // request like a click on the close button.
        // No video (no display, no usable driver) is not a window error:
        // start-up ends at its window-system step with the message for it.
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            systemError_ = SDL_GetError();
            return;
        }
        videoInit_ = true;
    }
    baseW_ = width_px;
    baseH_ = height_px;
    window_ = SDL_CreateWindow(caption_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               baseW_ * scale_, baseH_ * scale_, SDL_WINDOW_HIDDEN);
    if (!window_) throw RuntimeError(kErrInvalidCall, SDL_GetError());
    // The window's font is the desktop's default interface font until the
    // settings name another.
    if (fontName_.empty()) fontName_ = DefaultGuiFontName();
}

void SdlWindow::setClientScale(int scale) {
    scale_ = (scale >= 1 && scale <= 4) ? scale : 1;
    repaintAll_ = true;
    if (window_) SDL_SetWindowSize(window_, baseW_ * scale_, baseH_ * scale_);
}

void SdlWindow::getClientSize(int& w_px, int& h_px) const {
    w_px = h_px = 0;
    if (window_) SDL_GetWindowSize(window_, &w_px, &h_px);
}

bool IsSoftwareGlRenderer(const char* glRenderer) {
    if (!glRenderer) return false;
    std::string name(glRenderer);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* cpu : {"llvmpipe", "softpipe", "swrast", "software rasterizer",
                            "software renderer", "basic render driver", "gdi generic"})
        if (name.find(cpu) != std::string::npos) return true;
    return false;
}

namespace {

// Whether a freshly made renderer draws on a graphics card. SDL reports
// Mesa's CPU rasterisers as accelerated OpenGL, so an OpenGL renderer is asked
// for its GL_RENDERER string (its context is current right after creation).
bool RendererUsesGpu(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0) return false;
    if ((info.flags & SDL_RENDERER_SOFTWARE) != 0 || (info.flags & SDL_RENDERER_ACCELERATED) == 0)
        return false;
    const std::string name = info.name ? info.name : "";
    if (name.rfind("opengl", 0) != 0) return true;  // Direct3D, Metal: a real device
    using GetString = const unsigned char* (*)(unsigned int);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (!getString) return true;
    constexpr unsigned int kGlRenderer = 0x1F01;
    const unsigned char* text = getString(kGlRenderer);
    return !IsSoftwareGlRenderer(reinterpret_cast<const char*>(text));
}

}  // namespace

bool SdlWindow::createDisplay() {
    if (!window_) return false;
    if (path_ != PresentPath::kNone) return true;
    // The window surface is to be the video driver's own pixels (shared memory
    // under X11), never a texture of a renderer SDL would make behind it.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
    if (renderer_ && !RendererUsesGpu(renderer_)) {
        // A rasteriser on the CPU: its threads and copies cost several times
        // what writing the window's pixels does.
        SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
    }
    if (renderer_) {
        path_ = PresentPath::kRenderer;
    } else if (SDL_GetWindowSurface(window_)) {
        path_ = PresentPath::kWindowSurface;
    } else {
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer_) {
            const char* driver = SDL_GetCurrentVideoDriver();
            systemError_ =
                std::string("video driver ") + (driver ? driver : "?") + ": " + SDL_GetError();
            return false;
        }
        path_ = PresentPath::kRenderer;
    }
    vblankOrigin_ = SDL_GetPerformanceCounter();
    return true;
}

void SdlWindow::releaseDisplay() {
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = nullptr;
    textureW_ = textureH_ = 0;
    if (renderer_) SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    path_ = PresentPath::kNone;
    shown_.clear();
    shownSurface_ = nullptr;
    repaintAll_ = true;
}

void SdlWindow::setCaption(const std::string& caption) {
    caption_ = caption;
    // The window system takes UTF-8 only (a chart path of other bytes left
    // the old title standing): invalid bytes are shown as U+FFFD.
    if (window_) SDL_SetWindowTitle(window_, ValidUtf8(caption_).c_str());
}

void SdlWindow::show() {
    if (window_) SDL_ShowWindow(window_);
}

bool SdlWindow::isMinimized() const {
    return window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) != 0;
}

void SdlWindow::getPosition(int& x_px, int& y_px) const {
    x_px = y_px = 0;
    if (window_) SDL_GetWindowPosition(window_, &x_px, &y_px);
}

void SdlWindow::setPosition(int x_px, int y_px) {
    if (window_) SDL_SetWindowPosition(window_, x_px, y_px);
}

void SdlWindow::getScreenSize(int& w_px, int& h_px) const {
    w_px = h_px = 0;
    const int display = window_ ? SDL_GetWindowDisplayIndex(window_) : 0;
    SDL_Rect bounds{};
    if (SDL_GetDisplayBounds(display < 0 ? 0 : display, &bounds) == 0) {
        w_px = bounds.w;
        h_px = bounds.h;
    }
}

void SdlWindow::setTopmost(bool on) {
    if (window_) SDL_SetWindowAlwaysOnTop(window_, on ? SDL_TRUE : SDL_FALSE);
}

void SdlWindow::pumpEvents(const WindowEvents& events) {
    pumpHandOff(events);
    if (!videoInit_) return;
    auto flushDrops = [&] {
        if (drops_.empty()) return;
        std::vector<std::string> paths;
        paths.swap(drops_);
        if (events.onFilesDropped) events.onFilesDropped(paths);
    };
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_QUIT:
                if (events.onCloseRequest) events.onCloseRequest();
                break;
            case SDL_WINDOWEVENT:
                if (!window_ || e.window.windowID != SDL_GetWindowID(window_)) break;
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_CLOSE:
                        if (events.onCloseRequest) events.onCloseRequest();
                        break;
                    case SDL_WINDOWEVENT_MOVED:
                        // The window manager placing the window moves it
                        // too; only a move with the button held is a drag.
                        if (!dragging_ && leftButtonHeld()) {
                            dragging_ = true;
                            if (events.onTitleBarDrag) events.onTitleBarDrag();
                        }
                        break;
                    case SDL_WINDOWEVENT_EXPOSED:
                    case SDL_WINDOWEVENT_SHOWN:
                    case SDL_WINDOWEVENT_RESTORED:
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                        // The window system may have lost what the window showed.
                        repaintAll_ = true;
                        break;
                    case SDL_WINDOWEVENT_MAXIMIZED:
                        // The window keeps its size: maximizing does nothing.
                        SDL_RestoreWindow(window_);
                        break;
                    default:
                        break;
                }
                break;
            case SDL_KEYMAPCHANGED:
                scancodesValid_ = false;  // another keyboard layout
                break;
            case SDL_DROPBEGIN:
                drops_.clear();
                break;
            case SDL_DROPFILE:
                if (e.drop.file && *e.drop.file) drops_.emplace_back(e.drop.file);
                SDL_free(e.drop.file);
                break;
            case SDL_DROPCOMPLETE:
                flushDrops();
                break;
            case SDL_MOUSEBUTTONDOWN:
                if (e.button.button == SDL_BUTTON_LEFT && e.button.clicks == 2 &&
                    events.onDoubleClick)
                    events.onDoubleClick();
                break;
            case SDL_MOUSEWHEEL: {
#if SDL_VERSION_ATLEAST(2, 0, 18)
                float delta = e.wheel.preciseY;
                // An event made without the fine amount carries only the notches.
                if (delta == 0.0f) delta = static_cast<float>(e.wheel.y);
#else
                float delta = static_cast<float>(e.wheel.y);
#endif
                if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) delta = -delta;
                wheelRest_ += delta;
                // Whole notches go out; the fraction waits for the next event.
                const int notches = static_cast<int>(wheelRest_);
                wheelRest_ -= static_cast<float>(notches);
                if (notches != 0 && events.onMouseWheel) events.onMouseWheel(notches);
                break;
            }
            default:
                break;
        }
    }
    // A drop whose end was not reported (an older SDL) goes out as it is.
    flushDrops();
    if (dragging_ && !leftButtonHeld()) {
        dragging_ = false;
        if (events.onTitleBarRelease) events.onTitleBarRelease();
    }
}

void SdlWindow::pumpHandOff(const WindowEvents& events) {
    if (channel_) channel_->poll(events.onHandOff);
}

int64_t SdlWindow::handOffCpuUs() const {
    return channel_ ? channel_->lastPoll().cpuUs : 0;
}

int64_t SdlWindow::handOffWaits() const {
    return channel_ ? channel_->lastPoll().waits : 0;
}

uint64_t SdlWindow::handOffsTaken() const {
    return channel_ ? channel_->lastPoll().taken : 0;
}

bool SdlWindow::leftButtonHeld() const {
    if (buttonProbe_) return buttonProbe_();
    // The desktop's pointer: during a title-bar drag the window manager has
    // the pointer, and only the global state shows the held button.
    return (SDL_GetGlobalMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) != 0;
}

void SdlWindow::presentToSurface(const uint32_t* pixels, int32_t width, int32_t height) {
    SDL_Surface* dst = SDL_GetWindowSurface(window_);
    if (!dst) return;
    const size_t count = size_t(width) * size_t(height);
    // A new surface (the window changed size) or uncovered window pixels
    // need the whole picture; otherwise only the rows that changed since the
    // last frame go to the window (the idle screen changes a few rows).
    if (dst != shownSurface_ || dst->w != shownW_ || dst->h != shownH_ || shown_.size() != count ||
        shownWidth_ != width) {
        repaintAll_ = true;
        shownSurface_ = dst;
        shownW_ = dst->w;
        shownH_ = dst->h;
        shown_.assign(count, 0);
        shownWidth_ = width;
    }
    int32_t first = 0, last = height;  // changed rows [first, last)
    if (!repaintAll_) {
        const size_t rowBytes = size_t(width) * sizeof(uint32_t);
        auto same = [&](int32_t y) {
            const size_t at = size_t(y) * size_t(width);
            return std::memcmp(pixels + at, shown_.data() + at, rowBytes) == 0;
        };
        while (first < height && same(first)) ++first;
        if (first == height) return;  // nothing changed: the window already shows it
        while (last > first && same(last - 1)) --last;
    }
    // RGB888 is 0x00RRGGBB in a 32-bit word: the back buffer's own layout.
    SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint32_t*>(pixels), width, height, 32,
        width * static_cast<int>(sizeof(uint32_t)), SDL_PIXELFORMAT_RGB888);
    if (!src) return;
    SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
    SDL_Rect srcRect{0, first, width, last - first};
    SDL_Rect dstRect{0, first * scale_, width * scale_, (last - first) * scale_};
    if (repaintAll_ && (dst->w > width * scale_ || dst->h > height * scale_))
        SDL_FillRect(dst, nullptr, 0);
    // Nearest-neighbour stretch (the surface default): whole pixels at every scale.
    const int rc = scale_ == 1 ? SDL_BlitSurface(src, &srcRect, dst, &dstRect)
                               : SDL_BlitScaled(src, &srcRect, dst, &dstRect);
    SDL_FreeSurface(src);
    if (rc != 0) return;
    std::memcpy(shown_.data() + size_t(first) * size_t(width),
                pixels + size_t(first) * size_t(width),
                size_t(last - first) * size_t(width) * sizeof(uint32_t));
    if (repaintAll_) {
        SDL_UpdateWindowSurface(window_);
    } else {
        const SDL_Rect band{0, first * scale_, width * scale_, (last - first) * scale_};
        SDL_UpdateWindowSurfaceRects(window_, &band, 1);
    }
    repaintAll_ = false;
}

void SdlWindow::present(const uint32_t* pixels, int32_t width, int32_t height) {
    if (!pixels || width <= 0 || height <= 0) return;
    if (path_ == PresentPath::kWindowSurface) {
        if (window_) presentToSurface(pixels, width, height);
        return;
    }
    if (!renderer_) return;
    if (!texture_ || textureW_ != width || textureH_ != height) {
        if (texture_) SDL_DestroyTexture(texture_);
        // RGB888 is 0x00RRGGBB in a 32-bit word: the back buffer's own layout.
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                     width, height);
        if (!texture_) return;
        SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
        textureW_ = width;
        textureH_ = height;
    }
    SDL_UpdateTexture(texture_, nullptr, pixels, width * static_cast<int>(sizeof(uint32_t)));
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    const SDL_Rect dst{0, 0, width * scale_, height * scale_};
    SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
    SDL_RenderPresent(renderer_);
}

void SdlWindow::waitForVerticalBlank() {
    // SDL2's 2D renderer offers no wait for the blank of its own; the wait
    // ends at the next boundary of the display's refresh period counted from
    // the moment the display device was created.
    int rate = refreshRate();
    if (rate <= 0) rate = 60;
    const uint64_t freq = SDL_GetPerformanceFrequency();
    const uint64_t period = freq / static_cast<uint64_t>(rate);
    if (period == 0) return;
    const uint64_t now = SDL_GetPerformanceCounter();
    const uint64_t since = now - vblankOrigin_;
    const uint64_t wait = period - since % period;
    SleepNanoseconds(wait * 1000000000ull / freq);
}

int SdlWindow::refreshRate() {
    if (!videoInit_) return 0;
    const int display = window_ ? SDL_GetWindowDisplayIndex(window_) : 0;
    SDL_DisplayMode mode{};
    if (SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) != 0) return 0;
    return mode.refresh_rate;
}

bool SdlWindow::isKeyDown(int vk) {
    if (vk < 0 || vk > 255 || !videoInit_) return false;
    if (!scancodesValid_) {
        // SDL looks a key up by searching its whole key map; the frame asks
        // for all 256 codes, so the answers are kept until the layout changes.
        for (int code = 0; code < 256; ++code) {
            const auto keys = VirtualKeyToSdlKeys(code);
            for (size_t k = 0; k < keys.size(); ++k)
                scancodes_[size_t(code)][k] = keys[k] == SDLK_UNKNOWN
                                                  ? SDL_SCANCODE_UNKNOWN
                                                  : SDL_GetScancodeFromKey(keys[k]);
        }
        scancodesValid_ = true;
    }
    int count = 0;
    const Uint8* state = SDL_GetKeyboardState(&count);
    for (SDL_Scancode sc : scancodes_[size_t(vk)])
        if (sc > SDL_SCANCODE_UNKNOWN && sc < count && state[sc]) return true;
    return false;
}

bool SdlWindow::isWindowActive() {
    return window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

namespace {
// Whether a message box can appear at all: a desktop session to show it on,
// and a video driver that draws to one.
bool HaveDisplay() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland)) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver) driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0))
        return false;
    return true;
}
}  // namespace

namespace {
void ShowBoxOrPrint(const std::string& title, const std::string& text, SDL_Window* parent) {
    if (!HaveDisplay() ||
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), parent) != 0) {
        std::fprintf(stderr, "%s\n%s\n", title.c_str(), text.c_str());
        std::fflush(stderr);
    }
}
}  // namespace

void SdlMessageBox::showFatal(const std::string& title, const std::string& text) {
    SDL_Window* parent = parent_ ? parent_->sdlWindow() : nullptr;
    // SIGTERM, SIGINT and the child's end are taken by sigwait below, not by
    // the handlers (SDL's, which would only queue a quit event).
    sigset_t waitFor, old;
    sigemptyset(&waitFor);
    sigaddset(&waitFor, SIGTERM);
    sigaddset(&waitFor, SIGINT);
    sigaddset(&waitFor, SIGCHLD);
    pthread_sigmask(SIG_BLOCK, &waitFor, &old);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // The box opens a display connection of its own; the signals end
        // this process as they usually would.
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
        pthread_sigmask(SIG_UNBLOCK, &waitFor, nullptr);
        ShowBoxOrPrint(title, text, parent);
        std::fflush(nullptr);
        _exit(0);
    }
    if (child < 0) {
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        ShowBoxOrPrint(title, text, parent);
        return;
    }
    for (;;) {
        int sig = 0;
        if (sigwait(&waitFor, &sig) != 0) continue;
        if (sig == SIGCHLD) {
            int status = 0;
            if (waitpid(child, &status, WNOHANG) == child) break;  // OK pressed
            continue;                                              // another child of ours
        }
        kill(child, SIGKILL);  // SIGTERM or SIGINT: as if OK were pressed
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        break;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace cvk
