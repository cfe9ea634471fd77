/*
 * Lets shell code run in a test without touching a real window, clock or dialog, and without
 * ending the test process. SetUp points the App's platform at members of the fixture, and a test
 * then reads the outcome from log, box and the files under dir. Code that ends the process unwinds
 * by exception up to ExpectExit, which turns it into an exit code, so the App can still be
 * inspected afterwards. A derived SetUp must call this one first, because app is null until then.
 */
#pragma once
// An application object with virtual platform pieces: a virtual clock, a
// window that records what is done to it, a message box that remembers what
// it showed, an exit that throws ProcessExit, and a fresh program folder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/timer.h"
#include "shell/app.h"

namespace cvk::test {

class FakeWindow : public IWindow {
  public:
    explicit FakeWindow(std::vector<std::string>* log) : log_(log) {}
    void create(int w, int h) override {
        note("create");
        w_ = w;
        h_ = h;
    }
    bool systemReady() const override { return systemOk; }
    void setClientScale(int s) override { scale = s; }
    void getClientSize(int& w, int& h) const override {
        // The created size times the scale: 640 x 480 at scale 2 gives 1280 x 960. Before create
        // it is 0 x 0.
        w = w_ * scale;
        h = h_ * scale;
    }
    bool createDisplay() override {
        note("createDisplay");
        return displayOk;
    }
    void releaseDisplay() override { note("releaseDisplay"); }
    void setCaption(const std::string& c) override { caption_ = c; }
    std::string caption() const override { return caption_; }
    void show() override { note("show"); }
    bool isMinimized() const override { return false; }
    void getPosition(int& x, int& y) const override {
        x = x_px;
        y = y_px;
    }
    void setPosition(int x, int y) override {
        x_px = x;
        y_px = y;
    }
    void getScreenSize(int& w, int& h) const override {
        w = screenW;
        h = screenH;
    }
    void setTopmost(bool on) override { topmost = on; }
    std::string fontName() const override { return font; }
    void setFontName(const std::string& n) override { font = n; }
    void pumpEvents(const WindowEvents& events) override {
        note("pump");
        if (closeOnNextPump && events.onCloseRequest) {
            // Cleared before the call: a handler that throws ProcessExit would otherwise leave it
            // set, and the next pump would ask to close again.
            closeOnNextPump = false;
            events.onCloseRequest();
        }
    }
    void present(const uint32_t*, int32_t, int32_t) override {}
    void waitForVerticalBlank() override { note("vblank"); }
    int refreshRate() override { return rate; }

    int scale = 1, x_px = 0, y_px = 0, screenW = 1920, screenH = 1080, rate = 60;
    bool topmost = false, displayOk = true, closeOnNextPump = false, systemOk = true;
    std::string font = "Test Sans";

  private:
    void note(const char* what) {
        if (log_) log_->push_back(what);
    }
    // Not owned, and may be null; the vector must outlive the window.
    std::vector<std::string>* log_;
    int w_ = 0, h_ = 0;
    std::string caption_;
};

class RecordingMessageBox : public IMessageBox {
  public:
    void showFatal(const std::string& title, const std::string& text) override {
        shown.push_back({title, text});
    }
    struct Shown {
        std::string title, text;
    };
    std::vector<Shown> shown;
};

// A missing file reads as an empty string, so a test that cares about the difference must check
// existence too.
inline std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void WriteFile(const std::filesystem::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

class ShellFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X's in place.
        char tmpl[] = "/tmp/cvk-shell-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        app = std::make_unique<App>();
        app->platform.clock = &clock;
        app->platform.window = &window;
        app->platform.messageBox = &box;
        app->platform.exit = [](int code) { throw ProcessExit{code}; };
        app->platform.programFolder = dir.string() + "/";
        app->shell.appPath = dir.string() + "/";
    }
    void TearDown() override {
        std::error_code ec;
        // A test may have taken write permission from the folder, which would stop the removal.
        // The error_code overloads keep a failed cleanup from throwing.
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path ini() const { return dir / "cvk.ini"; }
    std::string iniText() const { return ReadFile(ini()); }
    // Runs `f`, which must end the process; returns the exit code.
    template <typename F>
    int ExpectExit(F&& f) {
        // Only ProcessExit is caught; any other exception passes through and fails the test.
        try {
            f();
        } catch (const ProcessExit& e) {
            return e.code;
        }
        ADD_FAILURE() << "the process did not end";
        return -1;
    }

    std::filesystem::path dir;
    std::vector<std::string> log;
    VirtualClock clock{1000};
    FakeWindow window{&log};
    RecordingMessageBox box;
    // Declared last so that it is destroyed first, while the clock, window and box it points at
    // still exist.
    std::unique_ptr<App> app;
};

}  // namespace cvk::test
