// SVG through librsvg, drawn with cairo: at the size its width and height
// give (at 96 dots an inch), or its viewBox's when it gives only that, and
// smaller, its shape kept, where that does not fit the screen it is to be
// shown on; a drawing that gives no size at all fills that screen.  Nothing
// outside the file is loaded (no base is given to resolve references).
#include "tools/prepare/readers/readers.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace tools::convert {
namespace {

struct Unref {
    void operator()(RsvgHandle* h) const { g_object_unref(h); }
};
struct FreeSurface {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct FreeCairo {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};

std::string said(GError* error, const char* otherwise)
{
    std::string why = error && error->message ? error->message : otherwise;
    if (error) g_error_free(error);
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
    return why;
}

} // namespace

bool readsvg(View in, Still& out, uint32_t maxwidth, uint32_t maxheight, Report& report)
{
    GError* error = nullptr;
    const std::unique_ptr<RsvgHandle, Unref> handle(rsvg_handle_new_from_data(in.data(), in.size(), &error));
    if (!handle) return report.fail("damaged: " + said(error, "it cannot be read"));
    rsvg_handle_set_dpi(handle.get(), 96);
    double w = 0, h = 0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &w, &h)) {
        gboolean hasw = false, hash = false, hasviewbox = false;
        RsvgLength lw{}, lh{};
        RsvgRectangle viewbox{};
        rsvg_handle_get_intrinsic_dimensions(handle.get(), &hasw, &lw, &hash, &lh, &hasviewbox, &viewbox);
        if (hasviewbox && viewbox.width > 0 && viewbox.height > 0) {
            w = viewbox.width;
            h = viewbox.height;
        } else {
            w = maxwidth;
            h = maxheight;
        }
    }
    if (!(w > 0 && h > 0 && w < 1e9 && h < 1e9))
        return report.fail("damaged: a size of " + std::to_string(w) + "x" + std::to_string(h));
    const double scale = std::min({1.0, maxwidth / w, maxheight / h});
    const auto width = static_cast<uint32_t>(std::max(1.0, std::round(w * scale)));
    const auto height = static_cast<uint32_t>(std::max(1.0, std::round(h * scale)));
    if (!report.checksize(width, height)) return false;
    if (scale < 1)
        report.notes.push_back("drawn at " + std::to_string(width) + "x" + std::to_string(height) +
                               " to fit the screen (its own size " +
                               std::to_string(static_cast<uint64_t>(std::ceil(w))) + "x" +
                               std::to_string(static_cast<uint64_t>(std::ceil(h))) + ")");
    const std::unique_ptr<cairo_surface_t, FreeSurface> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height)));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return report.fail("out of memory");
    const std::unique_ptr<cairo_t, FreeCairo> cr(cairo_create(surface.get()));
    const RsvgRectangle viewport{0, 0, static_cast<double>(width), static_cast<double>(height)};
    if (!rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &error))
        return report.fail("damaged: " + said(error, "it cannot be drawn"));
    cairo_surface_flush(surface.get());
    // Cairo's pixels: native 32-bit words of premultiplied ARGB.
    const uint8_t* data = cairo_image_surface_get_data(surface.get());
    const auto stride = static_cast<size_t>(cairo_image_surface_get_stride(surface.get()));
    out.kind = Still::Kind::rgba;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<size_t>(width) * height * 4);
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++) {
            uint32_t v;
            std::memcpy(&v, data + y * stride + 4 * static_cast<size_t>(x), 4);
            uint8_t* o = &out.pixels[(static_cast<size_t>(y) * width + x) * 4];
            o[0] = static_cast<uint8_t>(v >> 16);
            o[1] = static_cast<uint8_t>(v >> 8);
            o[2] = static_cast<uint8_t>(v);
            o[3] = static_cast<uint8_t>(v >> 24);
        }
    unpremultiply(out);
    return true;
}

} // namespace tools::convert
