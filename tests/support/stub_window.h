#pragma once
// A window for tests: every operation of the window interface does nothing
// or answers a fixed value. Tests derive from it and override what they watch.
#include <string>

#include "platform/platform.h"

namespace cvk::test {

class StubWindow : public IWindow {
  public:
    void create(int, int) override {}
    void setClientScale(int) override {}
    void getClientSize(int& w, int& h) const override { w = 587, h = 256; }
    bool createDisplay() override { return true; }
    void releaseDisplay() override {}
    void setCaption(const std::string& c) override { caption_ = c; }
    std::string caption() const override { return caption_; }
    void show() override {}
    bool isMinimized() const override { return false; }
    void getPosition(int& x, int& y) const override { x = y = 0; }
    void setPosition(int, int) override {}
    void getScreenSize(int& w, int& h) const override { w = 1920, h = 1080; }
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

}  // namespace cvk::test
