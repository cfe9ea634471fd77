#pragma once
// A test double for the layer interface that records every draw call.
#include <string>
#include <vector>

#include "layers/draw_surface.h"

namespace cvk::test {

struct DrawCall {
    char op;    // 'd' draw, 'f' drawFast, 's' drawStretch
    Rect dest;  // for draw and drawFast: (X, Y) and the source's size
    Rect src;
};

class RecordingLayer : public clsDrawSurface {
  public:
    explicit RecordingLayer(int32_t w = 512, int32_t h = 512) : w_(w), h_(h) {}
    void draw(int32_t X, int32_t Y, Rect& s) override {
        calls.push_back({'d', {X, Y, X + s.width(), Y + s.height()}, s});
    }
    void drawFast(int32_t X, int32_t Y, Rect& s) override {
        calls.push_back({'f', {X, Y, X + s.width(), Y + s.height()}, s});
    }
    void drawStretch(Rect& d, Rect& s) override { calls.push_back({'s', d, s}); }
    bool isInitialized() const override { return true; }
    int32_t width() const override { return w_; }
    int32_t height() const override { return h_; }
    std::vector<DrawCall> calls;

  private:
    int32_t w_, h_;
};

}  // namespace cvk::test
