// Orientation: a picture turned and mirrored as EXIF's orientation tag says
// it is to be seen (2: mirrored, 3: turned half round, 4: flipped, 5-8 the
// same with rows and columns exchanged).
#include "tools/prepare/steps/steps.h"

#include <cstring>
#include <utility>

namespace tools::convert {

void orient(Still& s)
{
    const int o = s.orientation;
    s.orientation = 1;
    if (o < 2 || o > 8) return;
    const uint32_t w = s.width, h = s.height;
    const bool swap = o >= 5;
    const uint32_t ow = swap ? h : w, oh = swap ? w : h;
    const size_t bpp = s.bpp();
    Bytes out(s.pixels.size());
    for (uint32_t y = 0; y < oh; y++)
        for (uint32_t x = 0; x < ow; x++) {
            uint32_t sx = x, sy = y;
            switch (o) {
            case 2: sx = w - 1 - x; break;
            case 3:
                sx = w - 1 - x;
                sy = h - 1 - y;
                break;
            case 4: sy = h - 1 - y; break;
            case 5:
                sx = y;
                sy = x;
                break;
            case 6:
                sx = y;
                sy = h - 1 - x;
                break;
            case 7:
                sx = w - 1 - y;
                sy = h - 1 - x;
                break;
            default: // 8
                sx = w - 1 - y;
                sy = x;
                break;
            }
            std::memcpy(&out[(static_cast<size_t>(y) * ow + x) * bpp],
                        &s.pixels[(static_cast<size_t>(sy) * w + sx) * bpp], bpp);
        }
    s.pixels = std::move(out);
    s.width = ow;
    s.height = oh;
    if (swap) std::swap(s.filewidth, s.fileheight);
}

} // namespace tools::convert
