// Fuzz target for the cvk.ini reader and writer: any bytes as the file's
// text, with section, key and value cut from the input, must read and write
// without a fault, and a value written must read back (cut to the limit).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // Layout: section \x01 key \x01 value \x01 file text.
    std::string_view parts[4];
    for (int i = 0; i < 3; ++i) {
        size_t cut = input.find('\x01');
        if (cut == std::string_view::npos) return 0;
        parts[i] = input.substr(0, cut);
        input.remove_prefix(cut + 1);
    }
    parts[3] = input;
    const std::string_view section = parts[0], key = parts[1], value = parts[2], text = parts[3];

    (void)cvk::IniLimitValue(cvk::IniGetValue(text, section, key, "default"));
    const bool plainNames =
        section.find_first_of("[]\r\n=;") == std::string_view::npos &&
        key.find_first_of("[]\r\n=;") == std::string_view::npos && !section.empty() &&
        !key.empty() && section.find_first_not_of(" \t") != std::string_view::npos &&
        key.find_first_not_of(" \t") != std::string_view::npos && section.front() != ' ' &&
        section.back() != ' ' && key.front() != ' ' && key.back() != ' ' && key.front() != '\t' &&
        key.back() != '\t' && section.front() != '\t' && section.back() != '\t';
    const bool plainValue = value.find_first_of("\r\n\"") == std::string_view::npos &&
                            (value.empty() || (value.front() != ' ' && value.back() != ' ' &&
                                               value.front() != '\t' && value.back() != '\t'));
    const std::string written = cvk::IniSetValue(text, section, key, value);
    if (plainNames && plainValue) {
        // What was written must read back.
        if (cvk::IniGetValue(written, section, key, "\x02missing") != value) std::abort();
    }
    return 0;
}
