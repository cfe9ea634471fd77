#pragma once
// Hidden-mode flags and their state.
namespace cvk {

struct HiddenState {};

}  // namespace cvk
