// The animations the export tests show, written by the project's FLIC
// writer: small pictures, so that a pass and its encodings take little time.
#pragma once

#include <string>

#include "support/run.h"
#include "tools/prepare/writers/flic.h"

namespace exporttest {

// An 8-bit FLC of 64x40 (mode 13h) whose picture stays while its palette
// turns from frame to frame (palette chunks alone after the first frame):
// blocks of 8x4 pixels, every colour a block of its own.
flic::Animation paletteanimation(int frames, uint32_t speed);
// An 8-bit FLC of 64x40 (mode 13h): bands, noise and a gradient that stay,
// under a box that moves, in a palette that stays (the tests' scenes).
flic::Animation movinganimation(int frames, uint32_t speed);
// A 24-bit FLC of 64x40 (VESA 320x200x24): a gradient of thousands of
// colours under a box that moves.
flic::Animation truecolouranimation(int frames, uint32_t speed);
// A two-frame animated WebP of 4x4, red for 100 ms, then blue for `ms`, as
// img2webp makes it (in `dir`); empty when it cannot.
testsupport::Bytes longwebp(const std::string& dir, uint32_t ms);
// The same with the magic of frame `frame` broken.
flic::Animation damaged(flic::Animation a, size_t frame);

} // namespace exporttest
