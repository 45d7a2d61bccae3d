// The steps between the readers and the payload writers, in the order a
// picture goes through them.
#pragma once

#include "tools/prepare/picture.h"

namespace tools::convert {

// RGBA whose every pixel is opaque becomes RGB.
void dropopaquealpha(Still& s);
// RGBA over black, the way transparency is shown where there is no alpha.
void overblack(const uint8_t* rgba, uint8_t* rgb, size_t pixels);
// Scales down with a library resampler so that the picture is at most
// maxwidth x maxheight, keeping its shape; a palette picture becomes RGB.
bool fit(Still& s, uint32_t maxwidth, uint32_t maxheight, Report& report);
bool fit(Movie& m, uint32_t maxwidth, uint32_t maxheight, Report& report);

} // namespace tools::convert
