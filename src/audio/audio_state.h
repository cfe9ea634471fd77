#pragma once
// The sound device (mixer and output) shared by the sound buffers.
namespace cvk {

struct AudioState {};

}  // namespace cvk
