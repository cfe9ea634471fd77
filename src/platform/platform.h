#pragma once
// The small platform interfaces the core talks to. The player plugs in the
// SDL/POSIX implementations; tests plug in virtual ones.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"

namespace cvk {

// Millisecond clock in the style of timeGetTime: wraps around at 2^32.
class IClock {
  public:
    virtual ~IClock() = default;
    virtual uint32_t timeGetTime() = 0;
    virtual void sleep(uint32_t ms) = 0;
    // Timer resolution requests; the real clock needs none on this platform.
    virtual void timeBeginPeriod(uint32_t) {}
    virtual void timeEndPeriod(uint32_t) {}
    // True for a clock that moves only when told (tests, offline rendering):
    // work that would wait for real time (movie decoding) runs on the
    // caller's thread against this clock instead.
    virtual bool isVirtual() const { return false; }
};

// State of the 256 Windows virtual-key codes, and whether our window has focus.
class IKeySource {
  public:
    virtual ~IKeySource() = default;
    virtual bool isKeyDown(int vk) = 0;
    virtual bool isWindowActive() = 0;
};

// The running copy's verdict on a second start's command line, which goes
// back to the second start.
struct HandOffResult {
    bool usable = true;  // a token in it was an existing chart or a known switch
    std::string reason;  // a short text saying why not (may be empty)
};

// What the window system delivers when the frame loop lets messages through.
struct WindowEvents {
    std::function<void()> onCloseRequest;  // Form_QueryUnload
    // The files of one drop on the window, in their order.
    std::function<void(const std::vector<std::string>& paths)> onFilesDropped;
    std::function<void()> onDoubleClick;  // opens the file chooser
    // Whole wheel notches (smooth-scroll fractions added up), + away from the user.
    std::function<void(int notches)> onMouseWheel;
    // The user began moving the window by its title bar (a move with the
    // left button held), and released it again.
    std::function<void()> onTitleBarDrag;
    std::function<void()> onTitleBarRelease;
    // A second start's command line, applied; the verdict goes back to it.
    std::function<HandOffResult(const std::string& cmdLine)> onHandOff;
};

// The main window.
class IWindow {
  public:
    virtual ~IWindow() = default;
    // First use: creates the (hidden) window with a client area of the given
    // size in pixels. When the window system itself cannot start, no window
    // is made and systemReady() tells so; when it starts but refuses the
    // window, a RuntimeError is raised.
    virtual void create(int width_px, int height_px) = 0;
    // Whether the window system started (for SDL, its video subsystem). Until
    // it has, the other calls do nothing and report empty values.
    virtual bool systemReady() const { return true; }
    // What the window system said when starting it or making the display
    // failed (for SDL, its error text and video driver); empty when nothing
    // failed or nothing is known.
    virtual std::string systemError() const { return {}; }
    // Whole-number magnification of the client area (1 to 4); the back
    // buffer is drawn enlarged with nearest-neighbour pixels.
    virtual void setClientScale(int scale) = 0;
    // Client area size in pixels as the window system reports it.
    virtual void getClientSize(int& w_px, int& h_px) const = 0;
    // The drawing device of the window (renderer and the texture the back
    // buffer is uploaded to); false when it cannot be created.
    virtual bool createDisplay() = 0;
    virtual void releaseDisplay() = 0;
    virtual void setCaption(const std::string& caption) = 0;
    virtual std::string caption() const = 0;
    virtual void show() = 0;
    virtual bool isMinimized() const = 0;
    // Window position of the client area on the screen, in pixels.
    virtual void getPosition(int& x_px, int& y_px) const = 0;
    virtual void setPosition(int x_px, int y_px) = 0;
    virtual void getScreenSize(int& w_px, int& h_px) const = 0;
    virtual void setTopmost(bool on) = 0;
    virtual std::string fontName() const = 0;
    virtual void setFontName(const std::string& name) = 0;
    // Lets pending window messages through to the handlers.
    virtual void pumpEvents(const WindowEvents& events) = 0;
    // Lets only a second start's command line through (onHandOff), as a
    // modal dialog does while the window takes no input.
    virtual void pumpHandOff(const WindowEvents&) {}
    // What the last pump spent on the hand-off channel itself (accepting,
    // reading and answering; applying a command line not counted): the
    // thread's processor microseconds and the times it waited, and the
    // command lines taken so far.
    virtual int64_t handOffCpuUs() const { return 0; }
    virtual int64_t handOffWaits() const { return 0; }
    virtual uint64_t handOffsTaken() const { return 0; }
    // Copies the back buffer (0x00RRGGBB pixels, row-major, `width` per row)
    // into the client area, once per frame.
    virtual void present(const uint32_t* pixels, int32_t width, int32_t height) = 0;
    virtual void waitForVerticalBlank() = 0;
    // Display refresh rate in Hz; 0 when unknown.
    virtual int refreshRate() = 0;
};

// The fatal message box: critical icon, one OK button.
class IMessageBox {
  public:
    virtual ~IMessageBox() = default;
    virtual void showFatal(const std::string& title, const std::string& text) = 0;
};

// A file filter of the open dialog: its name and its patterns ("*.bms").
struct FileFilter {
    std::string name;
    std::vector<std::string> patterns;
};

// The desktop's open dialog, modal.
class IFileChooser {
  public:
    virtual ~IFileChooser() = default;
    // Shows the dialog starting at `preset` (a folder ending in "/", or a
    // file to preselect in its folder). True with `chosen` set when the user
    // picked an existing regular file; false when the dialog was cancelled
    // or could not be shown. `whileWaiting` (may be empty) runs every few
    // tens of milliseconds while the dialog is open.
    virtual bool chooseExistingFile(const std::string& title, const std::string& preset,
                                    const std::vector<FileFilter>& filters, std::string& chosen,
                                    const std::function<void()>& whileWaiting = {}) = 0;
};

// Ends the process. Tests replace it with one that throws ProcessExit.
using ExitFunction = std::function<void(int code)>;

}  // namespace cvk
