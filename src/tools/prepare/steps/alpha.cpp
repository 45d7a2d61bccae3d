// Transparency where the viewer has none: alpha dropped where every pixel is
// opaque.
#include "tools/prepare/steps/steps.h"

#include <cstring>

namespace tools::convert {

bool allopaque(const Still& s)
{
    if (s.kind != Still::Kind::rgba) return true;
    const size_t pixels = static_cast<size_t>(s.width) * s.height, bpp = s.bpp(), at = bpp - 1;
    // The most significant byte of a 16-bit alpha sample is 255 only for
    // 65280 and above: all of it is checked.
    for (size_t i = 0; i < pixels; i++)
        if (s.pixels[bpp * i + at] != 255 || (bpp == 8 && s.pixels[bpp * i + at - 1] != 255)) return false;
    return true;
}

void dropopaquealpha(Still& s)
{
    if (s.kind != Still::Kind::rgba || s.depth != 8 || !allopaque(s)) return;
    const size_t pixels = static_cast<size_t>(s.width) * s.height;
    for (size_t i = 0; i < pixels; i++) std::memmove(&s.pixels[3 * i], &s.pixels[4 * i], 3);
    s.pixels.resize(3 * pixels);
    s.kind = Still::Kind::rgb;
}

} // namespace tools::convert
