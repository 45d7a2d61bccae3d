// JPEG through libjpeg-turbo: baseline, progressive and arithmetic-coded
// files, greyscale, RGB, YCbCr, CMYK and YCCK, with the orientation its EXIF
// data gives and the ICC profile of its APP2 markers; decoded with the
// library's default settings (the accurate integer transform, smooth chroma
// upsampling), as its own tools do.  A picture that is to be fitted to a
// screen of a third of its size or less is decoded at a reduced scale (the
// library's DCT scaling, which takes only the low frequencies of each
// block: each pixel the mean of a box of 2x2, 4x4 or 8x8 of the file's),
// down to one and a half times the fitted size (steps.h, decodesize):
// faster than decoding every pixel and scaling them all down.
#include "tools/prepare/readers/readers.h"
#include "tools/prepare/steps/steps.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// jpeglib.h first: jerror.h's list depends on its configuration.
#include <jpeglib.h>

#include <jerror.h>

namespace tools::convert {
namespace {

// libjpeg reports errors through this: a fatal one jumps back to the
// decoder; a warning about damaged data is kept.  Nothing here owns memory,
// so the jump leaves nothing behind.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf back;
    char message[JMSG_LENGTH_MAX];
    char warning[JMSG_LENGTH_MAX];
    bool damaged;      // a warning that the data are cut or corrupt
    bool otherwarning; // a warning about something a decoder may pass over
};

void errorexit(j_common_ptr cinfo)
{
    auto* e = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    std::longjmp(e->back, 1);
}

void emitmessage(j_common_ptr cinfo, int level)
{
    if (level >= 0) return; // trace messages
    auto* e = reinterpret_cast<ErrorManager*>(cinfo->err);
    switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
#if JPEG_LIB_VERSION >= 70 || defined(D_ARITH_CODING_SUPPORTED)
    case JWRN_ARITH_BAD_CODE:
#endif
    case JWRN_MUST_RESYNC:
    case JWRN_BOGUS_PROGRESSION:
        if (!e->damaged) (*cinfo->err->format_message)(cinfo, e->message);
        e->damaged = true;
        break;
    default:
        if (!e->otherwarning) (*cinfo->err->format_message)(cinfo, e->warning);
        e->otherwarning = true;
        break;
    }
}

// Progressive files may hold any number of scans; more than any encoder
// writes is taken as damage rather than decoded for ever.
constexpr int maxscans = 1000;

void progress(j_common_ptr cinfo)
{
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (cinfo->is_decompressor && d->input_scan_number > maxscans) {
        auto* e = reinterpret_cast<ErrorManager*>(cinfo->err);
        std::snprintf(e->message, sizeof e->message, "more than %d scans", maxscans);
        std::longjmp(e->back, 1);
    }
}

struct Decompress {
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    jpeg_progress_mgr progress{};
    JOCTET* icc = nullptr; // the ICC profile of its APP2 markers (libjpeg's malloc)
    unsigned int icclength = 0;
    ~Decompress()
    {
        std::free(icc);
        jpeg_destroy_decompress(&cinfo);
    }
};

// The decoding itself, between setjmp and the end: only plain data lives in
// this frame (no text is made here), the pixels go to `out` and `samples`.
// False when libjpeg failed (its message in d.err) or the picture is larger
// than `maxpixels` (out's size set, samples empty).
bool decode(Decompress& d, View in, Screen fitto, uint64_t maxpixels, Still& out, Bytes& samples, int& orientation,
            bool& cmyk, bool& adobe)
{
    jpeg_decompress_struct& cinfo = d.cinfo;
    cinfo.err = jpeg_std_error(&d.err.pub);
    d.err.pub.error_exit = errorexit;
    d.err.pub.emit_message = emitmessage;
    if (setjmp(d.err.back)) return false;
    jpeg_create_decompress(&cinfo);
    d.progress.progress_monitor = progress;
    cinfo.progress = &d.progress;
    jpeg_mem_src(&cinfo, in.data(), static_cast<unsigned long>(in.size()));
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    out.width = cinfo.image_width;
    out.height = cinfo.image_height;
    if (out.width == 0 || out.height == 0 || static_cast<uint64_t>(out.width) * out.height > maxpixels) return false;
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && orientation == 1) orientation = exiforientation(m->data, m->data_length);
    if (!jpeg_read_icc_profile(&cinfo, &d.icc, &d.icclength)) d.icclength = 0;
    cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    adobe = cinfo.saw_Adobe_marker != 0;
    cinfo.out_color_space = cmyk ? JCS_CMYK : cinfo.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
    // The smallest of the scales the library decodes quickly (its other
    // ones are slower than a whole decode) that keeps the fitted size.
    const Screen least = decodesize(out.width, out.height, orientation, fitto);
    for (const uint32_t r : {8u, 4u, 2u})
        if ((out.width + r - 1) / r >= least.width && (out.height + r - 1) / r >= least.height) {
            out.filewidth = out.width;
            out.fileheight = out.height;
            out.reduction = r;
            cinfo.scale_num = 1;
            cinfo.scale_denom = r;
            break;
        }
    jpeg_start_decompress(&cinfo);
    const size_t row = static_cast<size_t>(cinfo.output_width) * static_cast<size_t>(cinfo.output_components);
    out.width = cinfo.output_width;
    out.height = cinfo.output_height;
    samples.resize(row * out.height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[1] = {samples.data() + row * cinfo.output_scanline};
        jpeg_read_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_decompress(&cinfo);
    return !d.err.damaged;
}

} // namespace

bool readjpeg(View in, Still& out, Screen fitto, Report& report)
{
    Decompress d;
    Bytes samples;
    int orientation = 1;
    bool cmyk = false, adobe = false;
    if (!decode(d, in, fitto, report.maxpixels, out, samples, orientation, cmyk, adobe)) {
        if (samples.empty() && !d.err.damaged && d.err.message[0] == 0 && !report.checksize(out.width, out.height))
            return false;
        return report.fail(std::string("damaged: ") + d.err.message);
    }
    if (d.err.otherwarning) report.notes.push_back(std::string("warning: JPEG: ") + d.err.warning);
    const size_t pixels = static_cast<size_t>(out.width) * out.height;
    const size_t comps = pixels == 0 ? 0 : samples.size() / pixels;
    if (comps != 1 && comps != 3 && !cmyk) return report.fail("unsupported colour space");
    out.kind = comps == 1 ? Still::Kind::grey : comps == 3 ? Still::Kind::rgb : Still::Kind::cmyk;
    // Adobe's files hold the inks inverted (255: none).
    if (cmyk && adobe)
        for (uint8_t& v : samples) v = static_cast<uint8_t>(255 - v);
    out.pixels = std::move(samples);
    out.orientation = static_cast<uint8_t>(orientation);
    if (d.icclength > 0) out.colour.icc.assign(d.icc, d.icc + d.icclength);
    return true;
}

} // namespace tools::convert
