#include "shell/config.h"

#include <sys/stat.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/error.h"
#include "base/numeric.h"
#include "base/text.h"
#include "gfx/surface.h"
#include "shell/app.h"
#include "shell/ini_file.h"
#include "shell/shutdown.h"
#include "shell/startup.h"

namespace cvk {

namespace {

// A decimal number filling the whole text (blanks around it allowed).
bool ParseNumber(const std::string& text, double& out) {
    const std::string_view t = TrimBlanks(text);
    std::size_t start = 0;
    bool negative = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        negative = t[0] == '-';
        start = 1;
    }
    if (start >= t.size()) return false;
    // Only digits, one point and an exponent; no "inf", "nan" or hex forms.
    const char c0 = t[start];
    if (!((c0 >= '0' && c0 <= '9') || c0 == '.')) return false;
    double v = 0.0;
    if (!ParseDecimal(t.substr(start), v)) return false;
    out = negative ? -v : v;
    return true;
}

double NumberOrMismatch(const std::string& text) {
    double v = 0.0;
    if (!ParseNumber(text, v)) RaiseError(kErrTypeMismatch);
    return v;
}

// Moves a window edge at `pos_px` back as far as its `size_px` needs to end
// on the screen, to 0 where it is larger than the screen.
void FitOnScreen(int& pos_px, int size_px, int screen_px) {
    if (pos_px + size_px > screen_px) pos_px = std::max(0, screen_px - size_px);
}

void ApplyWindowPosition(App& app) {
    IWindow* window = app.platform.window;
    float left = SettingToSingle(ReadIni(app, "Main", "X", "0"));
    float top = SettingToSingle(ReadIni(app, "Main", "Y", "0"));
    int screenW_px = 0, screenH_px = 0;
    if (window) window->getScreenSize(screenW_px, screenH_px);
    const double screenW = double(screenW_px) * kTwipsPerPixel;
    const double screenH = double(screenH_px) * kTwipsPerPixel;
    if (left < 0) left = 0;
    if (left > screenW) left = 0;
    if (top < 0) top = 0;
    if (top > screenH) top = 0;
    int x_px = ToInt32(left / kTwipsPerPixel), y_px = ToInt32(top / kTwipsPerPixel);
    // A magnified window is moved onto the screen it opens on (at scale 1 a
    // window partly off the screen stays where it was put).
    const int32_t scale = app.settings.scale;
    if (scale > 1 && screenW_px > 0 && screenH_px > 0) {
        FitOnScreen(x_px, kBackBufferWidth * scale, screenW_px);
        FitOnScreen(y_px, kBackBufferHeight * scale, screenH_px);
        left = static_cast<float>(x_px) * kTwipsPerPixel;
        top = static_cast<float>(y_px) * kTwipsPerPixel;
    }
    app.settings.windowLeft_twips = left;
    app.settings.windowTop_twips = top;
    if (window) window->setPosition(x_px, y_px);
}

// [Main] Scale: a whole factor 1 to 4; anything else, readable or not, is 1.
int32_t ReadScale(const App& app) {
    double v = 0.0;
    if (!ParseNumber(ReadIni(app, "Main", "Scale", "1"), v)) return 1;
    if (!(v >= 0.5 && v < 4.5)) return 1;
    const int32_t s = ToInt32(v);
    return (s >= 1 && s <= 4) ? s : 1;
}

}  // namespace

float SettingToSingle(const std::string& text) {
    const double v = NumberOrMismatch(text);
    if (std::fabs(v) > FLT_MAX) RaiseError(kErrOverflow);
    return static_cast<float>(v);
}

int32_t SettingToLong(const std::string& text) {
    return ToInt32(NumberOrMismatch(text));
}

uint8_t SettingToByte(const std::string& text) {
    return ToByte(NumberOrMismatch(text));
}

bool SettingToBoolean(const std::string& text) {
    const std::string_view t = TrimBlanks(text);
    if (EqualsIgnoreCase(t, "true")) return true;
    if (EqualsIgnoreCase(t, "false")) return false;
    return NumberOrMismatch(text) != 0.0;
}

std::string SingleToText(float value) {
    char buf[32];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
    if (ec != std::errc()) return "0";
    return std::string(buf, ptr);
}

std::string ConfigPath(const App& app) {
    return ConfigFolder(app) + "cvk.ini";
}

std::string ReadIni(const App& app, const std::string& section, const std::string& key,
                    const std::string& def) {
    if (!app.platform.keepsSettings) return IniLimitValue(def);
    return ReadProfileString(ConfigPath(app), section, key, def);
}

bool WriteIni(const App& app, const std::string& section, const std::string& key,
              const std::string& value) {
    if (!app.platform.keepsSettings) return false;
    return WriteProfileString(ConfigPath(app), section, key, value);
}

bool WriteIniEntries(const App& app, const std::vector<IniEntry>& entries) {
    return WriteProfileStrings(ConfigPath(app), entries);
}

void LoadConfig(App& app) {
    Settings& s = app.settings;
    int32_t errNumber = 0;
    std::string errDescription;
    s.configReadStarted = true;
    try {
        // Without a settings folder every key reads as its default, and the
        // marker too is taken as read.
        if (!app.platform.keepsSettings || ReadIni(app, "Main", "Key", "") == kConfigMarker) {
            IWindow* window = app.platform.window;
            s.scale = ReadScale(app);
            if (window) window->setClientScale(s.scale);
            ApplyWindowPosition(app);
            const std::string currentFont = window ? window->fontName() : s.fontName;
            s.fontName = ReadIni(app, "Main", "Font", currentFont);
            if (window) window->setFontName(s.fontName);
            s.chartPath = ReadIni(app, "Main", "RecentFile", "");
            s.alwaysOnTop = SettingToBoolean(ReadIni(app, "Main", "AlwaysOnTop", "False"));
            if (s.alwaysOnTop && window) window->setTopmost(true);
            s.vsync = SettingToBoolean(ReadIni(app, "Main", "VSYNC", "False"));
            s.singlePlay = SettingToBoolean(ReadIni(app, "Main", "SinglePlay", "False"));
            s.forceReload = SettingToBoolean(ReadIni(app, "Main", "ForceReload", "False"));
            s.exactTiming = SettingToBoolean(ReadIni(app, "Main", "ExactTiming", "True"));
            // Outside 0 ... 1000 ms it reads as the default, as HS and Scale do.
            s.audioLatency_ms = SettingToLong(ReadIni(app, "Main", "AudioLatency", "0"));
            if (s.audioLatency_ms < 0 || s.audioLatency_ms > kMaxAudioLatency_ms)
                s.audioLatency_ms = 0;

            s.hiSpeed = SettingToSingle(ReadIni(app, "Option", "HS", "1"));
            if (s.hiSpeed <= 0.0f) s.hiSpeed = 1.0f;
            s.playSpeed = 100;
            s.freqPercentMax = 200;
            s.bgaMode = SettingToLong(ReadIni(app, "Option", "BGA", "3"));
            s.effectMode = SettingToLong(ReadIni(app, "Option", "Effect", "7"));
            s.skinType = SettingToLong(ReadIni(app, "Option", "SkinType", "0"));
            s.infoMode = SettingToLong(ReadIni(app, "Option", "Info", "1"));
            s.autoPlay = 3;
            s.volume = SettingToSingle(ReadIni(app, "Option", "Volume", "50"));
            s.transparent = SettingToByte(ReadIni(app, "Option", "Transparent", "0"));
            s.autoSeparate = SettingToBoolean(ReadIni(app, "Option", "AutoSeparate", "True"));
            s.mineDefault = ReadIni(app, "Sound", "MineDefault", "sound\\engine.ogg");
            if (app.shell.hooks.setLayout) app.shell.hooks.setLayout(app);
            return;
        }
    } catch (const ProcessExit&) {
        throw;
    } catch (...) {
        const TrappedError e = TrapCurrentException();
        errNumber = e.number;
        errDescription = e.description;
    }
    // A wrong marker or a value that does not convert: write the defaults
    // and read again, at most four times in a run; the fifth failure ends
    // the program (quietly after a wrong marker, whose error number is 0).
    s.configRetries += 1;
    if (s.configRetries < 5) {
        WriteDefaultConfig(app);
        return;
    }
    if (errNumber == 0) {
        // Ending quietly: a settings file that is not a regular file (a FIFO
        // or device is never read or replaced) is the likely cause; say so.
        const std::string path = ConfigPath(app);
        struct stat st {};
        if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            std::fprintf(stderr, "corvink: cannot use settings file '%s': not a regular file\n",
                         path.c_str());
    }
    ShutDown(app, errNumber, errDescription, "LoadConfig");
}

void WriteDefaultConfig(App& app) {
    RunTrapped(app, "WriteDefaultConfig", [&] {
        WriteIniEntries(app, {{"Main", "Key", kConfigMarker},
                              {"Main", "X", "0"},
                              {"Main", "Y", "0"},
                              {"Main", "AlwaysOnTop", "False"},
                              {"Main", "VSYNC", "False"},
                              {"Main", "SinglePlay", "False"},
                              {"Main", "ExactTiming", "True"},
                              {"Main", "AudioLatency", "0"},
                              {"Option", "HS", "1"},
                              {"Option", "BGA", "3"},
                              {"Option", "Effect", "7"},
                              {"Option", "SkinType", "0"},
                              {"Option", "DispInfo", "False"},
                              {"Option", "Volume", "50"},
                              {"Option", "Transparent", "0"}});
    });
    LoadConfig(app);
}

// Runs inside ShutDown, whose step catches whatever fails here.
void SaveConfig(App& app) {
    // A run that ends before the settings were read, or without a window
    // system (so without a window position), leaves the file as it was.
    if (!app.settings.configReadStarted || !app.platform.keepsSettings) return;
    if (app.platform.window && !app.platform.window->systemReady()) return;
    {
        const Settings& s = app.settings;
        std::string x = SingleToText(s.windowLeft_twips);
        std::string y = SingleToText(s.windowTop_twips);
        if (app.platform.window) {
            int x_px = 0, y_px = 0;
            app.platform.window->getPosition(x_px, y_px);
            x = std::to_string(int64_t{x_px} * kTwipsPerPixel);
            y = std::to_string(int64_t{y_px} * kTwipsPerPixel);
        }
        // One read, one write and one flush for the whole save.
        WriteIniEntries(app, {{"Main", "Key", std::string("\"") + kConfigMarker + "\""},
                              {"Main", "X", x},
                              {"Main", "Y", y},
                              {"Main", "RecentFile", "\"" + s.chartPath + "\""},
                              {"Main", "AlwaysOnTop", BooleanText(s.alwaysOnTop)},
                              {"Main", "ExactTiming", BooleanText(s.exactTiming)},
                              {"Main", "AudioLatency", std::to_string(s.audioLatency_ms)},
                              {"Option", "HS", SingleToText(s.hiSpeed)},
                              {"Option", "BGA", std::to_string(s.bgaMode)},
                              {"Option", "Effect", std::to_string(s.effectMode)},
                              {"Option", "SkinType", std::to_string(s.skinType)},
                              {"Option", "Info", std::to_string(s.infoMode)},
                              {"Option", "AutoSeparate", BooleanText(s.autoSeparate)},
                              {"Sound", "MineDefault", s.mineDefault}});
    }
}

}  // namespace cvk
