#pragma once
// A window that shows nothing: every operation of the window interface does
// nothing or answers a fixed value (a 587 x 256 client area, a 1920 x 1080
// screen, 60 Hz, no font, no events). It keeps the caption it is given. The
// offline player and the tests build on it and override what they need.
#include <string>

#include "platform/platform.h"

namespace cvk {

class NullWindow : public IWindow {
  public:
    // The client area it reports: the back buffer's size at scale 1.
    static constexpr int kClientWidth = 587;
    static constexpr int kClientHeight = 256;

    void create(int, int) override {}
    void setClientScale(int) override {}
    void getClientSize(int& w, int& h) const override {
        w = kClientWidth;
        h = kClientHeight;
    }
    bool createDisplay() override { return true; }
    void releaseDisplay() override {}
    void setCaption(const std::string& caption) override { caption_ = caption; }
    std::string caption() const override { return caption_; }
    void show() override {}
    bool isMinimized() const override { return false; }
    void getPosition(int& x, int& y) const override { x = y = 0; }
    void setPosition(int, int) override {}
    void getScreenSize(int& w, int& h) const override {
        w = 1920;
        h = 1080;
    }
    void setTopmost(bool) override {}
    std::string fontName() const override { return {}; }
    void setFontName(const std::string&) override {}
    void pumpEvents(const WindowEvents&) override {}
    void present(const uint32_t*, int32_t, int32_t) override {}
    void waitForVerticalBlank() override {}
    int refreshRate() override { return 60; }

  private:
    std::string caption_;
};

}  // namespace cvk
