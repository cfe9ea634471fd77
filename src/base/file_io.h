#pragma once
// Small POSIX file helpers.
#include <string_view>

namespace cvk {

// Writes all of `data` to the open descriptor, going on after interrupted or
// short writes. False on the first real failure.
bool WriteAll(int fd, std::string_view data);

}  // namespace cvk
