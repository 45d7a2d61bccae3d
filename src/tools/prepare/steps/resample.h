// The resampler of the fitting: a separable windowed sinc (Lanczos, three
// lobes) in linear light, alpha premultiplied.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tools::convert {

// Pixels that are each the mean of a box of a larger picture's, as a JPEG
// decoded at a reduced scale gives them (its DCT scaling), and the part of
// them that picture covers: `width` x `height` of them (the last column and
// row may be boxes cut short by its edge).  Their filter first undoes the
// boxes' blur, so that the picture comes out as sharp as from its own
// pixels.
struct Boxes {
    double width = 0, height = 0;
};

// Scales 8-bit sRGB pixels of `channels` samples (3: RGB, 4: RGBA with
// straight alpha) from w x h to ow x oh; `out` holds ow x oh pixels.  Rows
// are tightly packed.  False when its working memory cannot be had.
bool resample(const uint8_t* in, uint32_t w, uint32_t h, int channels, uint8_t* out, uint32_t ow, uint32_t oh,
              const Boxes* boxes = nullptr);

} // namespace tools::convert
