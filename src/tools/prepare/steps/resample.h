// The resampler of the fitting: a separable windowed sinc (Lanczos, three
// lobes) in linear light, alpha premultiplied.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tools::convert {

// Scales 8-bit sRGB pixels of `channels` samples (3: RGB, 4: RGBA with
// straight alpha) from w x h to ow x oh; `out` holds ow x oh pixels.  Rows
// are tightly packed.  False when its working memory cannot be had.
bool resample(const uint8_t* in, uint32_t w, uint32_t h, int channels, uint8_t* out, uint32_t ow, uint32_t oh);

} // namespace tools::convert
