// The animations the export tests show, written by the project's FLIC
// writer: small pictures, so that a pass and its encodings take little time.
#pragma once

#include "support/run.h"
#include "tools/prepare/writers/flic.h"

namespace exporttest {

// An 8-bit FLC of 64x40 (mode 13h) whose picture stays while its palette
// turns from frame to frame (palette chunks alone after the first frame):
// blocks of 8x4 pixels, every colour a block of its own.
flic::Animation paletteanimation(int frames, uint32_t speed);
// A 24-bit FLC of 64x40 (VESA 320x200x24): a gradient of thousands of
// colours under a box that moves.
flic::Animation truecolouranimation(int frames, uint32_t speed);
// The same with the magic of frame `frame` broken.
flic::Animation damaged(flic::Animation a, size_t frame);

} // namespace exporttest
