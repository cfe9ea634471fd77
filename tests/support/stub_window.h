#pragma once
// A window for tests: the platform's NullWindow, whose every operation does
// nothing or answers a fixed value. Tests derive from it and override what
// they watch.
#include "platform/null_window.h"

namespace cvk::test {

using StubWindow = NullWindow;

}  // namespace cvk::test
