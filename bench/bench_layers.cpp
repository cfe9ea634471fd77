// Layer costs: picture decode time per file, one movie frame drawn into the
// 256-pixel background area, and the movie decoder's frames per second.
// Fixtures are made at start in a private temporary folder (movies with the
// ffmpeg command).
#include <SDL.h>
#include <SDL_image.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gfx/surface.h"
#include "layers/movie_decoder.h"
#include "layers/movie_stream.h"
#include "layers/movie_surface.h"
#include "layers/picture_decoder.h"
#include "layers/texture_surface.h"
#include "render/display_device.h"

namespace {

using namespace cvk;

class Fixtures {
  public:
    Fixtures() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "cvk-bench-XXXXXX").string();
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) return;
        dir_ = buf.data();
        savePicture(256, 256, "bmp");
        savePicture(256, 256, "png");
        savePicture(512, 512, "jpg");
        saveAlphaPicture(256, 256);
        movieOk_ = std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=640x480:rate=30 -t 4 "
                                "-c:v mpeg4 -q:v 4 '" +
                                file("clip.avi") + "' >/dev/null 2>&1")
                                   .c_str()) == 0;
    }
    ~Fixtures() {
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    std::string file(const std::string& name) const { return dir_ + "/" + name; }
    bool movieOk() const { return movieOk_; }

  private:
    // A picture with smooth gradients and some detail, like a typical BGA.
    // A w x h surface of `format` whose pixel at (x, y) is pixel(x, y).
    template <typename Pixel>
    static SDL_Surface* Painted(int w, int h, uint32_t format, Pixel pixel) {
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, format);
        if (!s) return nullptr;
        SDL_LockSurface(s);
        for (int y = 0; y < h; ++y) {
            auto* row =
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch);
            for (int x = 0; x < w; ++x) row[x] = pixel(x, y);
        }
        SDL_UnlockSurface(s);
        return s;
    }
    static uint32_t Gradient(int x, int y, int w, int h) {
        return Rgb(uint8_t(x * 255 / w), uint8_t(y * 255 / h), uint8_t((x ^ y) & 0xFF));
    }
    void savePicture(int w, int h, const std::string& ext) {
        SDL_Surface* s = Painted(w, h, SDL_PIXELFORMAT_RGB888,
                                 [&](int x, int y) { return Gradient(x, y, w, h); });
        if (!s) return;
        const std::string path = file(std::to_string(w) + "." + ext);
        if (ext == "bmp") {
            SDL_Surface* rgb = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_BGR24, 0);
            if (rgb) SDL_SaveBMP(rgb, path.c_str());
            SDL_FreeSurface(rgb);
        } else if (ext == "png") {
            IMG_SavePNG(s, path.c_str());
        } else {
            IMG_SaveJPG(s, path.c_str(), 90);
        }
        SDL_FreeSurface(s);
    }
    // The same picture with an alpha that runs from transparent to opaque.
    void saveAlphaPicture(int w, int h) {
        SDL_Surface* s = Painted(w, h, SDL_PIXELFORMAT_ARGB8888, [&](int x, int y) {
            return uint32_t((x + y) * 255 / (w + h)) << 24 | Gradient(x, y, w, h);
        });
        if (!s) return;
        IMG_SavePNG(s, file(std::to_string(w) + "a.png").c_str());
        SDL_FreeSurface(s);
    }
    std::string dir_;
    bool movieOk_ = false;
};

const Fixtures& GetFixtures() {
    static const Fixtures fixtures;
    return fixtures;
}

void DecodePicture(benchmark::State& state, const std::string& name) {
    const std::string path = GetFixtures().file(name);
    PictureDecoder decoder;
    for (auto _ : state) {
        if (decoder.imageOpen(path) != 0) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(decoder.imagePixels().data());
        decoder.imageClose();
    }
}
void BM_DecodeBmp256(benchmark::State& state) {
    DecodePicture(state, "256.bmp");
}
void BM_DecodePng256(benchmark::State& state) {
    DecodePicture(state, "256.png");
}
void BM_DecodeJpeg512(benchmark::State& state) {
    DecodePicture(state, "512.jpg");
}
BENCHMARK(BM_DecodeBmp256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodePng256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeJpeg512)->Unit(benchmark::kMicrosecond);

// A 256 x 256 still picture drawn whole into the back buffer, as the BGA draw
// does every frame for the base and the layer: with the black key (a BMS
// chart), opaque (a bmson chart's picture without alpha) or blended by its
// alpha (a bmson chart's picture with alpha).
void StillDraw(benchmark::State& state, const std::string& name, bool blackKey) {
    DisplayDevice device;
    clsTextureSurface layer(device.backBuffer);
    if (!layer.init(GetFixtures().file(name), true)) {
        state.SkipWithError("load failed");
        return;
    }
    layer.setBlackKey(blackKey);
    Rect all{0, 0, 256, 256};
    for (auto _ : state) {
        layer.draw(165, 0, all);
        benchmark::DoNotOptimize(device.backBuffer.pixels.data());
    }
}
void BM_StillDrawKeyed256(benchmark::State& state) {
    StillDraw(state, "256.png", true);
}
void BM_StillDrawOpaque256(benchmark::State& state) {
    StillDraw(state, "256.png", false);
}
void BM_StillDrawBlended256(benchmark::State& state) {
    StillDraw(state, "256a.png", false);
}
BENCHMARK(BM_StillDrawKeyed256);
BENCHMARK(BM_StillDrawOpaque256);
BENCHMARK(BM_StillDrawBlended256);

// One new 640 x 480 frame: taken from the decoder into the layer's surface,
// then drawn scaled and keyed into the 256 x 192 area, as drawFast does.
void BM_MovieFrameDraw640(benchmark::State& state) {
    if (!GetFixtures().movieOk()) {
        state.SkipWithError("the ffmpeg command is missing");
        return;
    }
    DisplayDevice device;
    MovieDecoder movie;
    if (movie.movieOpen(GetFixtures().file("clip.avi")) != 0) {
        state.SkipWithError("open failed");
        return;
    }
    movie.movieSetPosition(1.0f);
    while (movie.movieFramePosition_s() < 0.9) SDL_Delay(1);
    Surface surface(640, 480);
    surface.setColorKey(kKeyBlack);
    const Rect dst{0, 32, 256, 224}, src{0, 0, 640, 480};
    for (auto _ : state) {
        movie.movieCopyFrame(surface);
        Blt(device.backBuffer, dst, surface, src, true);
        benchmark::DoNotOptimize(device.backBuffer.pixels.data());
    }
}
BENCHMARK(BM_MovieFrameDraw640)->Unit(benchmark::kMicrosecond);

// A frame already in the layer's surface: the draw of a frame without a new one.
void BM_MovieLayerDrawFast640(benchmark::State& state) {
    if (!GetFixtures().movieOk()) {
        state.SkipWithError("the ffmpeg command is missing");
        return;
    }
    DisplayDevice device;
    clsMovieSurface layer(device.backBuffer);
    if (!layer.init(GetFixtures().file("clip.avi"))) {
        state.SkipWithError("open failed");
        return;
    }
    layer.pause();
    layer.attach(Fixed::FromInt(1000), false);
    Rect all{0, 0, 256, 192};
    for (auto _ : state) {
        layer.drawFast(0, 0, all);
        benchmark::DoNotOptimize(device.backBuffer.pixels.data());
    }
}
BENCHMARK(BM_MovieLayerDrawFast640)->Unit(benchmark::kMicrosecond);

// Decoding and converting every frame of a 4 s 640 x 480 MPEG-4 clip as fast as
// the decoder can; "frames/s" is the decoder's rate without a clock.
void BM_MovieDecodeFps640(benchmark::State& state) {
    if (!GetFixtures().movieOk()) {
        state.SkipWithError("the ffmpeg command is missing");
        return;
    }
    std::vector<uint32_t> pixels;
    int64_t frames = 0;
    for (auto _ : state) {
        MovieStream stream;
        if (!stream.open(GetFixtures().file("clip.avi"))) {
            state.SkipWithError("open failed");
            break;
        }
        do {
            if (stream.convertPending(pixels)) ++frames;
        } while (stream.decodeNext());
    }
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MovieDecodeFps640)->Unit(benchmark::kMillisecond);

}  // namespace
