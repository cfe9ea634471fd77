#pragma once
// The SDL2 implementations of the window, the key source and the fatal
// message box. All of them belong to the main thread.
#include <SDL.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace cvk {

// The SDL keyboard keys that stand for a Windows virtual-key code (up to two,
// e.g. both Shift keys for VK_SHIFT); unused entries are SDLK_UNKNOWN.
std::array<SDL_Keycode, 2> VirtualKeyToSdlKeys(int vk);

class InstanceChannel;

// Whether an OpenGL renderer string (glGetString(GL_RENDERER)) names a
// rasteriser that runs on the CPU (Mesa's llvmpipe, softpipe, swrast, a basic
// render driver): drawing through it costs more than a plain window surface.
bool IsSoftwareGlRenderer(const char* glRenderer);

// How present() puts the back buffer on the screen.
enum class PresentPath {
    kNone,           // no display device yet
    kRenderer,       // SDL's 2D renderer on the graphics card: a streaming texture
    kWindowSurface,  // no graphics card: the window's own pixels (X11 shared memory)
};

class SdlWindow : public IWindow, public IKeySource {
  public:
    SdlWindow() = default;
    ~SdlWindow() override;
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    // IWindow
    void create(int width_px, int height_px) override;
    void setClientScale(int scale) override;
    void getClientSize(int& w_px, int& h_px) const override;
    bool systemReady() const override { return videoInit_; }
    std::string systemError() const override { return systemError_; }
    bool createDisplay() override;
    void releaseDisplay() override;
    void setCaption(const std::string& caption) override;
    std::string caption() const override { return caption_; }
    void show() override;
    bool isMinimized() const override;
    void getPosition(int& x_px, int& y_px) const override;
    void setPosition(int x_px, int y_px) override;
    void getScreenSize(int& w_px, int& h_px) const override;
    void setTopmost(bool on) override;
    std::string fontName() const override { return fontName_; }
    void setFontName(const std::string& name) override { fontName_ = name; }
    void pumpEvents(const WindowEvents& events) override;
    void pumpHandOff(const WindowEvents& events) override;
    int64_t handOffCpuUs() const override;
    int64_t handOffWaits() const override;
    uint64_t handOffsTaken() const override;
    void present(const uint32_t* pixels, int32_t width, int32_t height) override;
    void waitForVerticalBlank() override;
    int refreshRate() override;

    // IKeySource
    bool isKeyDown(int vk) override;
    bool isWindowActive() override;

    // The running copy's hand-off socket, polled with the window's events so
    // that a second start's command line arrives wherever messages are let
    // through (between frames, while a chart is read).
    void setInstanceChannel(InstanceChannel* channel) { channel_ = channel; }
    // Replaces the query of the left mouse button (tests).
    void setButtonProbe(std::function<bool()> probe) { buttonProbe_ = std::move(probe); }

    SDL_Window* sdlWindow() const { return window_; }
    int clientScale() const { return scale_; }
    PresentPath presentPath() const { return path_; }

  private:
    void presentToSurface(const uint32_t* pixels, int32_t width, int32_t height);

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int textureW_ = 0, textureH_ = 0;
    PresentPath path_ = PresentPath::kNone;
    // The window-surface path: what the window shows, to send changed rows only.
    std::vector<uint32_t> shown_;
    int32_t shownWidth_ = 0;
    const SDL_Surface* shownSurface_ = nullptr;
    int shownW_ = 0, shownH_ = 0;
    bool repaintAll_ = true;
    // The scancodes of each virtual-key code, as of the last key map.
    std::array<std::array<SDL_Scancode, 2>, 256> scancodes_{};
    bool scancodesValid_ = false;
    int baseW_ = 0, baseH_ = 0;
    int scale_ = 1;
    bool videoInit_ = false;
    std::string systemError_;
    std::string caption_;
    std::string fontName_;
    uint64_t vblankOrigin_ = 0;  // performance-counter ticks of a presumed blank
    InstanceChannel* channel_ = nullptr;
    std::vector<std::string> drops_;  // the files of the drop in progress
    float wheelRest_ = 0.0f;          // smooth-scroll fraction of a notch, + away from the user
    bool dragging_ = false;           // moved with the left button held, not yet released
    std::function<bool()> buttonProbe_;
    bool leftButtonHeld() const;
};

// SDL_ShowSimpleMessageBox with the error icon; without a display the text
// goes to stderr instead. The box runs in a child process, so that SIGTERM
// or SIGINT while it is up closes it as its OK would (a modal box's own
// event loop never looks at the signals SDL turns into a quit event).
class SdlMessageBox : public IMessageBox {
  public:
    explicit SdlMessageBox(const SdlWindow* parent = nullptr) : parent_(parent) {}
    void showFatal(const std::string& title, const std::string& text) override;

  private:
    const SdlWindow* parent_;
};

// The face name fontconfig chooses for "sans-serif": the desktop's default
// user-interface font; empty when fontconfig finds none.
std::string DefaultGuiFontName();

}  // namespace cvk
