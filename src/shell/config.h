#pragma once
// cvk.ini: reading the settings at start-up, writing the defaults, and saving
// the persistent part at exit.
#include <cstdint>
#include <string>
#include <vector>

#include "shell/ini_file.h"

namespace cvk {

struct App;

// The marker value [Main] Key must hold.
inline constexpr const char* kConfigMarker = "Corvink";
// Window positions are kept in twips; the screen has 15 twips per pixel.
inline constexpr int kTwipsPerPixel = 15;

// appPath + "cvk.ini".
std::string ConfigPath(const App& app);

// One value of cvk.ini (at most 127 characters); `def` when missing.
std::string ReadIni(const App& app, const std::string& section, const std::string& key,
                    const std::string& def);
// Writes one value; false when the file could not be written.
bool WriteIni(const App& app, const std::string& section, const std::string& key,
              const std::string& value);
// Writes several values with one read, one write and one flush of the file.
bool WriteIniEntries(const App& app, const std::vector<IniEntry>& entries);

void LoadConfig(App& app);
void WriteDefaultConfig(App& app);
void SaveConfig(App& app);

// Conversions of setting texts. Text that is not a number (or, for a
// Boolean, not True or False in any letter case) raises Type mismatch (13);
// a number out of the type's range raises Overflow (6). Integers round half
// to even.
float SettingToSingle(const std::string& text);
int32_t SettingToLong(const std::string& text);
uint8_t SettingToByte(const std::string& text);
bool SettingToBoolean(const std::string& text);

// Decimal text of a 32-bit float: the shortest text that reads back as the
// same value ("1.25", "0.3", "1").
std::string SingleToText(float value);
inline const char* BooleanText(bool value) {
    return value ? "True" : "False";
}

}  // namespace cvk
