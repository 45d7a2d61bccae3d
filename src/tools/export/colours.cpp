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
