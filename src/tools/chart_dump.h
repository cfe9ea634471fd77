#pragma once
// The JSON form of a loaded chart printed by `corvink-chart dump`.
#include <string>

namespace cvk {

struct App;

// JSON text for a string: quotes, backslashes and control characters
// escaped; bytes that are not UTF-8 become U+FFFD.
std::string JsonString(const std::string& s);

// One JSON object describing the loaded chart (header, measures, objects,
// media, id tables).
std::string DumpChartJson(const App& app);

}  // namespace cvk
