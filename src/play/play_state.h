#pragma once
// Play state and chart clock, judgement records, key tables and live options.
namespace cvk {

struct PlayState {};

}  // namespace cvk
