#pragma once
// What the tests of corvink-chart's commands share: the built tool and the
// runs of it, a temporary folder per test for the chart and what the tool
// writes, and the writers of the fixtures put there.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "audio/audio_fixtures.h"
#include "support/click_times.h"
#include "support/tool_run.h"
#include "tools/png_read.h"

namespace cvk::test {

namespace fs = std::filesystem;
using TempDir = cvk::testing::TempFolder;
using cvk::testing::WriteBytes;

// A 256 x 256 PNG of one 0xRRGGBB colour.
inline void WriteSolidPng(const std::string& path, uint32_t colour) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 256, 256, 24, SDL_PIXELFORMAT_RGB24);
    ASSERT_NE(s, nullptr);
    SDL_FillRect(
        s, nullptr,
        SDL_MapRGB(s->format, uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)));
    EXPECT_EQ(IMG_SavePNG(s, path.c_str()), 0) << path;
    SDL_FreeSurface(s);
}

}  // namespace cvk::test
