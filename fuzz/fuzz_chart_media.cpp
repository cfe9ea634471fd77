// libFuzzer target for loading a chart with its media: the input is a chart
// file, optionally followed by a line "#~MEDIA" and bytes that become the
// file fuzzed.bin beside it; the chart may name that file and the small
// sound, picture and movie files the folder holds (s.wav, p.bmp,
// clip.avi, copied from fuzz/media/ at start), and the load runs through
// the player's real loader and worker pool, then a few frames of play. A
// fault the player reports through its fault routine (the session's exit)
// is an accepted outcome; anything else is a finding.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/platform.h"
#include "tools/offline_play.h"

namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Le(uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return s;
}

// A 0.1 s mono 16-bit WAV and a 4 x 4 24-bit BMP.
std::string SmallWav() {
    const uint32_t frames = 4410;
    std::string d = "RIFF" + Le(36 + frames * 2, 4) + "WAVEfmt " + Le(16, 4) + Le(1, 2) + Le(1, 2) +
                    Le(44100, 4) + Le(88200, 4) + Le(2, 2) + Le(16, 2) + "data" + Le(frames * 2, 4);
    for (uint32_t i = 0; i < frames; ++i) d += Le(uint32_t(int16_t((i % 100) * 300 - 15000)), 2);
    return d;
}

std::string SmallBmp() {
    const uint32_t row = 12, size = 54 + row * 4;
    std::string d = "BM" + Le(size, 4) + Le(0, 4) + Le(54, 4) + Le(40, 4) + Le(4, 4) + Le(4, 4) +
                    Le(1, 2) + Le(24, 2) + Le(0, 4) + Le(row * 4, 4) + Le(2835, 4) + Le(2835, 4) +
                    Le(0, 4) + Le(0, 4);
    for (uint32_t i = 0; i < row * 4; ++i) d.push_back(static_cast<char>(i * 37));
    return d;
}

fs::path Folder() {
    static const fs::path dir = [] {
        char tmpl[] = "/tmp/cvk-fuzz-media-XXXXXX";
        const fs::path d = mkdtemp(tmpl) ? fs::path(tmpl) : fs::path("/tmp");
        WriteFile(d / "s.wav", SmallWav());
        WriteFile(d / "p.bmp", SmallBmp());
        std::error_code ec;
        fs::copy_file(fs::path(CORVINK_SOURCE_DIR) / "fuzz" / "media" / "clip.avi", d / "clip.avi",
                      fs::copy_options::overwrite_existing, ec);
        return d;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path dir = Folder();
    std::string chart(reinterpret_cast<const char*>(data), size), media;
    const std::size_t split = chart.find("\n#~MEDIA\n");
    if (split != std::string::npos) {
        media = chart.substr(split + 9);
        chart.resize(split);
    }
    WriteFile(dir / "chart.bms", chart);
    WriteFile(dir / "fuzzed.bin", media);
    cvk::OfflineOptions options;
    options.chartPath = (dir / "chart.bms").string();
    options.pictures = false;
    try {
        cvk::OfflineSession session(options);
        if (session.load() == cvk::ToolLoadResult::kLoaded)
            for (int i = 0; i < 30 && session.playState() == 10; ++i) session.frame(16);
    } catch (const cvk::ProcessExit&) {
    }
    return 0;
}
