// HEIF pictures through libheif: HEIC (HEVC), AVIF (AV1) and the other
// codings it decodes.  The primary image is read, turned and mirrored as its
// irot and imir boxes say (libheif applies them; the EXIF orientation of
// such files is not to be applied again), with its colour profile (ICC, or
// nclx code points) for the colour step; samples of more than 8 bits become
// 16-bit ones.
#include "tools/media/media.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace tools::media {
using namespace convert;
namespace {

bool failed(const heif_error& e, Report& report)
{
    if (e.code == heif_error_Ok) return false;
    std::string why = e.message && *e.message ? e.message : "decoding failed";
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ' || why.back() == '.')) why.pop_back();
    if (e.subcode == heif_suberror_Security_limit_exceeded) return !report.fail("damaged: " + why);
    if (e.code == heif_error_Memory_allocation_error) return !report.fail("out of memory: " + why);
    if (e.code == heif_error_Unsupported_feature || e.code == heif_error_Unsupported_filetype)
        return !report.fail("unsupported: " + why);
    return !report.fail("damaged: " + why);
}

// The samples of the decoded image into the still: interleaved 8-bit ones as
// they are; deeper ones (little-endian, `bits` significant) scaled to 16.
void copysamples(const heif_image* image, bool deep, int bits, Still& out)
{
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    const size_t rowbytes = out.rowbytes();
    out.pixels.resize(rowbytes * out.height);
    for (uint32_t y = 0; y < out.height; y++) {
        const uint8_t* row = plane + static_cast<size_t>(y) * static_cast<size_t>(stride);
        uint8_t* o = &out.pixels[rowbytes * y];
        if (!deep) {
            std::memcpy(o, row, rowbytes);
            continue;
        }
        const uint32_t top = (1u << bits) - 1;
        for (size_t i = 0; i < rowbytes; i += 2) {
            const uint32_t v = std::min<uint32_t>(top, static_cast<uint32_t>(row[i] | row[i + 1] << 8));
            const auto wide = static_cast<uint16_t>((v * 65535 + top / 2) / top);
            std::memcpy(o + i, &wide, 2);
        }
    }
}

void colourof(const heif_image_handle* handle, ColourSpace& colour, Report& report)
{
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
        colour.icc.resize(heif_image_handle_get_raw_color_profile_size(handle));
        if (colour.icc.empty() ||
            heif_image_handle_get_raw_color_profile(handle, colour.icc.data()).code != heif_error_Ok) {
            colour.icc.clear();
            report.notes.push_back("warning: its colour profile cannot be read; taken as sRGB");
        }
        return;
    }
    heif_color_profile_nclx* raw = nullptr;
    // The profile may be given even with an error (code points it does not
    // know): it is freed either way.
    const heif_error got = heif_image_handle_get_nclx_color_profile(handle, &raw);
    const Owned<heif_color_profile_nclx, heif_nclx_color_profile_free> nclx(raw);
    if (got.code != heif_error_Ok || !nclx) return;
    // The samples arrive as RGB: the matrix and the range are applied.
    colour.hascicp = true;
    colour.primaries = static_cast<uint16_t>(nclx->color_primaries);
    colour.transfer = static_cast<uint16_t>(nclx->transfer_characteristics);
    colour.matrix = 0;
    colour.fullrange = true;
}

} // namespace

bool readheif(View in, Still& out, Report& report)
{
    const Hushed hushed; // its HEVC and AV1 decoders speak of damage on their own
    const Owned<heif_context, heif_context_free> context(heif_context_alloc());
    if (!context) return report.fail("out of memory");
    // No side of a picture beyond what may be decoded at all (libheif checks
    // the sizes of images and grids against it before it takes memory).
    const uint64_t side = std::min<uint64_t>(report.maxpixels, 1u << 20);
    heif_context_set_maximum_image_size_limit(context.get(), static_cast<int>(side));
    if (failed(heif_context_read_from_memory_without_copy(context.get(), in.data(), in.size(), nullptr), report))
        return false;
    heif_image_handle* rawhandle = nullptr;
    if (failed(heif_context_get_primary_image_handle(context.get(), &rawhandle), report)) return false;
    const Owned<heif_image_handle, heif_image_handle_release> handle(rawhandle);
    const int w = heif_image_handle_get_width(handle.get()), h = heif_image_handle_get_height(handle.get());
    if (w < 0 || h < 0 || !report.checksize(static_cast<uint64_t>(w), static_cast<uint64_t>(h))) return false;
    // What is decoded may not be larger than the picture says it is (a grid
    // of tiles claiming more, say), but for the coding's padding to whole
    // blocks of 64: libheif checks its images against this.
    const int stored = std::max(
        {w, h, heif_image_handle_get_ispe_width(handle.get()), heif_image_handle_get_ispe_height(handle.get())});
    heif_context_set_maximum_image_size_limit(context.get(), (stored + 63) / 64 * 64 + 64);
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    const int bits = heif_image_handle_get_luma_bits_per_pixel(handle.get());
    const bool deep = bits > 8 && bits <= 16;
    const heif_chroma chroma = deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                    : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    const Owned<heif_decoding_options, heif_decoding_options_free> options(heif_decoding_options_alloc());
    heif_image* rawimage = nullptr;
    if (failed(heif_decode_image(handle.get(), &rawimage, heif_colorspace_RGB, chroma, options.get()), report))
        return false;
    const Owned<heif_image, heif_image_release> image(rawimage);
    // The decoded image is the picture as it is to be seen (turned, mirrored,
    // cropped): its own size is the one to take.
    const int iw = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int ih = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (iw <= 0 || ih <= 0 || !report.checksize(static_cast<uint64_t>(iw), static_cast<uint64_t>(ih))) return false;
    out.kind = alpha ? Still::Kind::rgba : Still::Kind::rgb;
    out.width = static_cast<uint32_t>(iw);
    out.height = static_cast<uint32_t>(ih);
    out.depth = deep ? 16 : 8;
    int stride = 0;
    if (!heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride) || stride < 0 ||
        static_cast<size_t>(stride) < out.rowbytes())
        return report.fail("damaged: the decoded picture has no pixels");
    const int planebits = heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved);
    copysamples(image.get(), deep, deep ? std::clamp(planebits, 9, 16) : 8, out);
    if (alpha && heif_image_handle_is_premultiplied_alpha(handle.get())) unpremultiply(out);
    colourof(handle.get(), out.colour, report);
    return true;
}

} // namespace tools::media
