// Fitting: a picture or an animation scaled down, its shape kept, so that it
// lies within a screen or the viewer's limits.
#include "tools/prepare/steps/steps.h"

#include <stb_image_resize.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace tools::convert {

namespace {

// The size that keeps the shape and lies within the bounds.
void fitted(uint32_t w, uint32_t h, uint32_t maxw, uint32_t maxh, uint32_t& ow, uint32_t& oh)
{
    if (static_cast<uint64_t>(w) * maxh > static_cast<uint64_t>(h) * maxw) {
        ow = maxw;
        oh = static_cast<uint32_t>(std::max<uint64_t>(1, static_cast<uint64_t>(h) * maxw / w));
    } else {
        oh = maxh;
        ow = static_cast<uint32_t>(std::max<uint64_t>(1, static_cast<uint64_t>(w) * maxh / h));
    }
}

// Resamples RGB or RGBA (channels 3 or 4) with stb_image_resize's default
// filter in linear light, alpha weighted.
bool resample(const Bytes& in, uint32_t w, uint32_t h, Bytes& out, uint32_t ow, uint32_t oh, int channels)
{
    out.assign(static_cast<size_t>(ow) * oh * static_cast<size_t>(channels), 0);
    return stbir_resize_uint8_srgb(in.data(), static_cast<int>(w), static_cast<int>(h), 0, out.data(),
                                   static_cast<int>(ow), static_cast<int>(oh), 0, channels,
                                   channels == 4 ? 3 : STBIR_ALPHA_CHANNEL_NONE, 0) != 0;
}

} // namespace

bool fit(Still& s, uint32_t maxwidth, uint32_t maxheight, Report& report)
{
    if (s.width <= maxwidth && s.height <= maxheight) return true;
    if (s.kind == Still::Kind::palette) {
        Bytes rgb(static_cast<size_t>(s.width) * s.height * 3);
        for (size_t i = 0; i < static_cast<size_t>(s.width) * s.height; i++) {
            const uint8_t index = s.pixels[i];
            const Colour c = index < s.palette.size() ? s.palette[index] : Colour{0, 0, 0};
            std::memcpy(&rgb[3 * i], c.data(), 3);
        }
        s.pixels = std::move(rgb);
        s.palette.clear();
        s.kind = Still::Kind::rgb;
    }
    uint32_t ow = 0, oh = 0;
    fitted(s.width, s.height, maxwidth, maxheight, ow, oh);
    Bytes out;
    if (!resample(s.pixels, s.width, s.height, out, ow, oh, static_cast<int>(s.bpp())))
        return report.fail("scaling failed");
    report.notes.push_back("scaled " + std::to_string(s.width) + "x" + std::to_string(s.height) + " down to " +
                           std::to_string(ow) + "x" + std::to_string(oh));
    s.pixels = std::move(out);
    s.width = ow;
    s.height = oh;
    return true;
}

bool fit(Movie& m, uint32_t maxwidth, uint32_t maxheight, Report& report)
{
    if (m.width <= maxwidth && m.height <= maxheight) return true;
    uint32_t ow = 0, oh = 0;
    fitted(m.width, m.height, maxwidth, maxheight, ow, oh);
    for (Bytes& f : m.frames) {
        Bytes out;
        if (!resample(f, m.width, m.height, out, ow, oh, 4)) return report.fail("scaling failed");
        f = std::move(out);
    }
    report.notes.push_back("scaled " + std::to_string(m.width) + "x" + std::to_string(m.height) + " down to " +
                           std::to_string(ow) + "x" + std::to_string(oh));
    m.width = ow;
    m.height = oh;
    return true;
}

} // namespace tools::convert
