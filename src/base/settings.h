#pragma once
// The settings record: the options the whole program reads by name.
#include <cstdint>
#include <string>

namespace cvk {

inline constexpr int32_t kMaxAudioLatency_ms = 1000;

struct Settings {
    // [Main]
    float windowLeft_twips = 0.0f;
    float windowTop_twips = 0.0f;
    std::string fontName;
    std::string chartPath;
    bool alwaysOnTop = false;
    bool vsync = false;
    bool singlePlay = false;
    bool forceReload = false;
    int32_t scale = 1;  // whole-number window scale, 1 to 4; read, never written
    // [Option]
    float hiSpeed = 1.0f;
    int32_t playSpeed = 100;
    int32_t freqPercentMax = 200;
    int32_t bgaMode = 3;
    int32_t effectMode = 7;
    int32_t skinType = 0;
    int32_t infoMode = 1;
    int32_t autoPlay = 3;
    float volume = 50.0f;
    uint8_t transparent = 0;
    bool autoSeparate = true;
    // [Main] ExactTiming: sounds start on the output sample of their chart
    // time (false: when the frame that reaches them runs).
    bool exactTiming = true;
    // [Main] AudioLatency: milliseconds the sound path adds after the
    // device's buffer (a desktop's mixer, headphones); the sounds start that
    // much earlier against the picture. 0 ... kMaxAudioLatency_ms.
    int32_t audioLatency_ms = 0;
    // [Sound]
    std::string mineDefault = "sound\\engine.ogg";

    int32_t configRetries = 0;
    // Set when LoadConfig first runs. Until then the record holds only the
    // built-in defaults, and saving it would overwrite the user's file.
    bool configReadStarted = false;
};

}  // namespace cvk
