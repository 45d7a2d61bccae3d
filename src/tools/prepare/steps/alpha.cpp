// Transparency where the viewer has none: alpha dropped where every pixel is
// opaque, shown over black elsewhere.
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

void overblack(const uint8_t* rgba, uint8_t* rgb, size_t pixels)
{
    for (size_t i = 0; i < pixels; i++, rgba += 4, rgb += 3) {
        const unsigned a = rgba[3];
        if (a == 255) { // (most pixels: opaque ones, or transparent ones)
            std::memcpy(rgb, rgba, 3);
        } else if (a == 0) {
            std::memset(rgb, 0, 3);
        } else {
            for (int k = 0; k < 3; k++) rgb[k] = static_cast<uint8_t>((rgba[k] * a + 127) / 255);
        }
    }
}

} // namespace tools::convert
