// Quantisation of true colour for the palette formats through libimagequant
// at its own speed, without dithering (colours.h): of the ways measured in
// BENCHMARKS.md (libimagequant with and without dithering and at a higher
// speed, a median cut with and without dithering), the one of the lowest
// error; undithered frames also keep the pixels that did not change from
// one frame to the next the same, which GIF leaves transparent.
#include "tools/export/colours.h"

#include <memory>

#include <libimagequant.h>

namespace tools::exporting {

namespace {

struct Free {
    void operator()(liq_attr* p) const { liq_attr_destroy(p); }
    void operator()(liq_image* p) const { liq_image_destroy(p); }
    void operator()(liq_result* p) const { liq_result_destroy(p); }
};

} // namespace

bool changedcolours(const pc::Image* before, const pc::Image& after, const Rect& r, size_t limit, Colours& colours,
                    size_t& changed)
{
    changed = 0;
    for (uint32_t y = 0; y < r.height; ++y) {
        const size_t at = (static_cast<size_t>(r.y) + y) * after.width + r.x;
        const uint8_t* p = after.rgb.data() + at * 3;
        const uint8_t* q = before ? before->rgb.data() + at * 3 : nullptr;
        uint32_t last = ~0u;
        for (uint32_t x = 0; x < r.width; ++x, p += 3) {
            const uint32_t c = rgbat(p);
            if (q && c == rgbat(q + 3 * x)) continue;
            ++changed;
            if (c == last) continue;
            if (colours.add(c, limit) < 0) return false;
            last = c;
        }
    }
    return true;
}

void paletteindices(const pc::Image* before, const pc::Image& after, const Rect& r, const Colours& palette,
                    uint8_t transparent, uint8_t* out)
{
    for (uint32_t y = 0; y < r.height; ++y, out += r.width) {
        const size_t at = (static_cast<size_t>(r.y) + y) * after.width + r.x;
        const uint8_t* p = after.rgb.data() + at * 3;
        const uint8_t* q = before ? before->rgb.data() + at * 3 : nullptr;
        uint32_t last = ~0u;
        int entry = -1;
        for (uint32_t x = 0; x < r.width; ++x, p += 3) {
            const uint32_t c = rgbat(p);
            if (c != last) {
                last = c;
                entry = palette.find(c);
            }
            if (!q || c != rgbat(q + 3 * x))
                out[x] = static_cast<uint8_t>(entry);
            else
                out[x] = x > 0 && entry >= 0 && out[x - 1] == entry ? out[x - 1] : transparent;
        }
    }
}

bool quantise(const uint8_t* rgba, uint32_t width, uint32_t height, Quantised& out)
{
    const std::unique_ptr<liq_attr, Free> attr(liq_attr_create());
    if (!attr || liq_set_max_colors(attr.get(), 256) != LIQ_OK) return false;
    const std::unique_ptr<liq_image, Free> image(
        liq_image_create_rgba(attr.get(), rgba, static_cast<int>(width), static_cast<int>(height), 0));
    if (!image) return false;
    liq_result* made = nullptr;
    if (liq_image_quantize(image.get(), attr.get(), &made) != LIQ_OK || !made) return false;
    const std::unique_ptr<liq_result, Free> result(made);
    liq_set_dithering_level(result.get(), 0.0f);
    out.indices.resize(static_cast<size_t>(width) * height);
    if (liq_write_remapped_image(result.get(), image.get(), out.indices.data(), out.indices.size()) != LIQ_OK)
        return false;
    const liq_palette* palette = liq_get_palette(result.get());
    out.palette.clear();
    out.transparent = -1;
    for (unsigned i = 0; i < palette->count; ++i) {
        const liq_color& c = palette->entries[i];
        if (c.a == 0 && out.transparent < 0) out.transparent = static_cast<int>(i);
        out.palette.push_back({c.r, c.g, c.b});
    }
    return true;
}

} // namespace tools::exporting
