// TIFF through libtiff: the first page (a file of several says it shows the
// first), in strips or tiles, any compression the library decodes.  8-bit
// and smaller layouts of every photometric kind (grey, palette, RGB,
// YCbCr, CMYK, ...) go through the library's RGBA reader; 16-bit grey and
// RGB, with or without alpha, in one plane or several, are read sample by
// sample and kept 16-bit.  The orientation tag and the ICC profile are
// handed on to the steps after the reader.
#include "tools/prepare/readers/readers.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tools::convert {
namespace {

struct Source {
    View in;
    uint64_t at = 0;
    char message[256] = {};
};

tmsize_t readproc(thandle_t h, void* to, tmsize_t n)
{
    auto* s = static_cast<Source*>(h);
    if (n <= 0 || s->at >= s->in.size()) return 0;
    const size_t k = std::min(static_cast<size_t>(n), s->in.size() - static_cast<size_t>(s->at));
    std::memcpy(to, s->in.data() + s->at, k);
    s->at += k;
    return static_cast<tmsize_t>(k);
}
tmsize_t writeproc(thandle_t, void*, tmsize_t) { return 0; }
toff_t seekproc(thandle_t h, toff_t off, int whence)
{
    auto* s = static_cast<Source*>(h);
    const uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->at : s->in.size();
    if (off > UINT64_MAX - base) return static_cast<toff_t>(-1);
    s->at = base + off;
    return s->at;
}
int closeproc(thandle_t) { return 0; }
toff_t sizeproc(thandle_t h) { return static_cast<Source*>(h)->in.size(); }
int mapproc(thandle_t h, void** base, toff_t* size)
{
    auto* s = static_cast<Source*>(h);
    *base = const_cast<uint8_t*>(s->in.data());
    *size = s->in.size();
    return 1;
}
void unmapproc(thandle_t, void*, toff_t) {}

// The first error the library reports is kept; warnings are passed over.
int onerror(TIFF*, void* user, const char* module, const char* format, va_list args)
{
    auto* s = static_cast<Source*>(user);
    if (s->message[0] == 0) {
        char text[200];
        std::vsnprintf(text, sizeof text, format, args);
        std::snprintf(s->message, sizeof s->message, "%s%s%s", module ? module : "", module ? ": " : "", text);
    }
    return 1;
}
int onwarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct Close {
    void operator()(TIFF* t) const { TIFFClose(t); }
};

bool libraryfailed(const Source& s, const std::string& what, Report& report)
{
    return report.fail("damaged: " + (s.message[0] ? std::string(s.message) : what));
}

// 16-bit grey or RGB (spp 1 to 4, an alpha last where there is one) read
// strip by strip or tile by tile into the still.
bool readdeep(TIFF* tif, Source& source, uint32_t w, uint32_t h, uint16_t spp, bool separate, bool minwhite, Still& out,
              Report& report)
{
    const bool grey = spp <= 2, alpha = spp == 2 || spp == 4;
    out.kind = alpha ? Still::Kind::rgba : Still::Kind::rgb;
    out.depth = 16;
    out.width = w;
    out.height = h;
    out.pixels.assign(out.rowbytes() * h, 0);
    const size_t planes = separate ? spp : 1, perpixel = separate ? 1 : spp;
    const bool tiled = TIFFIsTiled(tif) != 0;
    uint32_t tw = w, th = 0;
    if (tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
    } else {
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &th);
        th = std::min(th, h);
    }
    if (tw == 0 || th == 0) return report.fail("damaged: tiles or strips of no size");
    const tmsize_t blocksize = tiled ? TIFFTileSize(tif) : TIFFStripSize(tif);
    const uint64_t needed = static_cast<uint64_t>(tw) * th * perpixel * 2;
    if (blocksize <= 0 || static_cast<uint64_t>(blocksize) < needed || needed > (uint64_t{1} << 31))
        return report.fail("damaged: tiles or strips of a wrong size");
    std::vector<uint16_t> block(static_cast<size_t>(needed / 2));
    const size_t opp = out.bpp() / 2; // samples a pixel in the still
    const uint32_t blocks = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    const uint32_t across = tiled ? (w + tw - 1) / tw : 1, down = (h + th - 1) / th;
    if (static_cast<uint64_t>(across) * down * planes > blocks) return report.fail("damaged: tiles or strips missing");
    for (size_t plane = 0; plane < planes; plane++)
        for (uint32_t by = 0; by < down; by++)
            for (uint32_t bx = 0; bx < across; bx++) {
                const uint32_t index = static_cast<uint32_t>((plane * down + by) * across + bx);
                const tmsize_t got = tiled
                    ? TIFFReadEncodedTile(tif, index, block.data(), static_cast<tmsize_t>(needed))
                    : TIFFReadEncodedStrip(tif, index, block.data(), static_cast<tmsize_t>(needed));
                if (got < 0) return libraryfailed(source, "a strip or tile cannot be read", report);
                const uint32_t x0 = bx * tw, y0 = by * th;
                for (uint32_t y = 0; y < th && y0 + y < h; y++)
                    for (uint32_t x = 0; x < tw && x0 + x < w; x++) {
                        const uint16_t* s = &block[(static_cast<size_t>(y) * tw + x) * perpixel];
                        uint8_t* o = &out.pixels[(static_cast<size_t>(y0 + y) * w + x0 + x) * opp * 2];
                        for (size_t k = 0; k < perpixel; k++) {
                            const size_t sample = separate ? plane : k;
                            uint16_t v = s[k];
                            const bool colour = !(alpha && sample == static_cast<size_t>(spp - 1));
                            if (minwhite && colour) v = static_cast<uint16_t>(65535 - v);
                            if (grey && colour) {
                                for (size_t c = 0; c < 3; c++) std::memcpy(o + 2 * c, &v, 2);
                            } else {
                                std::memcpy(o + 2 * (grey ? 3 : sample), &v, 2);
                            }
                        }
                    }
            }
    return true;
}

// Everything else through the library's RGBA reader (8-bit, alpha
// premultiplied), rows as they are stored.
bool readrgba(TIFF* tif, Source& source, uint32_t w, uint32_t h, Still& out, Report& report)
{
    char why[1024] = {};
    if (!TIFFRGBAImageOK(tif, why)) return report.fail(std::string("unsupported: ") + why);
    TIFFRGBAImage image;
    if (!TIFFRGBAImageBegin(&image, tif, 1, why)) return report.fail(std::string("unsupported: ") + why);
    std::vector<uint32_t> raster(static_cast<size_t>(w) * h);
    image.req_orientation = ORIENTATION_TOPLEFT;
    const int ok = TIFFRGBAImageGet(&image, raster.data(), w, h);
    const bool alpha = image.alpha != 0;
    TIFFRGBAImageEnd(&image);
    if (!ok) return libraryfailed(source, "the picture cannot be read", report);
    out.kind = alpha ? Still::Kind::rgba : Still::Kind::rgb;
    out.width = w;
    out.height = h;
    out.pixels.resize(out.rowbytes() * h);
    uint8_t* o = out.pixels.data();
    for (const uint32_t v : raster) {
        *o++ = static_cast<uint8_t>(TIFFGetR(v));
        *o++ = static_cast<uint8_t>(TIFFGetG(v));
        *o++ = static_cast<uint8_t>(TIFFGetB(v));
        if (alpha) *o++ = static_cast<uint8_t>(TIFFGetA(v));
    }
    if (alpha) unpremultiply(out);
    return true;
}

} // namespace

bool readtiff(View in, Still& out, Report& report)
{
    Source source{in, 0, {}};
    const std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                               TIFFOpenOptionsFree);
    if (!options) return report.fail("out of memory");
    // No single block of the library's larger than the largest picture that
    // may be decoded, at 16 bits and four samples.
    TIFFOpenOptionsSetMaxSingleMemAlloc(
        options.get(), static_cast<tmsize_t>(std::min<uint64_t>(report.maxpixels * 8, uint64_t{1} << 32)));
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), onerror, &source);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), onwarning, &source);
    const std::unique_ptr<TIFF, Close> tif(TIFFClientOpenExt("TIFF", "rm", &source, readproc, writeproc, seekproc,
                                                             closeproc, sizeproc, mapproc, unmapproc, options.get()));
    if (!tif) return libraryfailed(source, "its header cannot be read", report);
    uint32_t w = 0, h = 0;
    uint16_t bits = 1, spp = 1, planar = PLANARCONFIG_CONTIG, photometric = PHOTOMETRIC_MINISWHITE, format = 1;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &orientation);
    TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric);
    if (!report.checksize(w, h)) return false;
    uint32_t iccsize = 0;
    const void* icc = nullptr;
    if (TIFFGetField(tif.get(), TIFFTAG_ICCPROFILE, &iccsize, &icc) && icc && iccsize > 0) {
        const auto* p = static_cast<const uint8_t*>(icc);
        out.colour.icc.assign(p, p + iccsize);
    }
    // The samples come in the order they are stored: the orientation is
    // applied afterwards, by the step that turns every format's pictures.
    TIFFSetField(tif.get(), TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    const bool deep = bits == 16 && format == SAMPLEFORMAT_UINT &&
        ((grey && (spp == 1 || spp == 2)) || (photometric == PHOTOMETRIC_RGB && (spp == 3 || spp == 4)));
    const bool read = deep ? readdeep(tif.get(), source, w, h, spp, planar == PLANARCONFIG_SEPARATE,
                                      photometric == PHOTOMETRIC_MINISWHITE, out, report)
                           : readrgba(tif.get(), source, w, h, out, report);
    if (!read) return false;
    uint16_t extras = 0;
    const uint16_t* kinds = nullptr;
    if (deep && out.kind == Still::Kind::rgba && TIFFGetField(tif.get(), TIFFTAG_EXTRASAMPLES, &extras, &kinds) &&
        extras > 0 && kinds && kinds[0] == EXTRASAMPLE_ASSOCALPHA)
        unpremultiply(out);
    if (orientation >= 2 && orientation <= 8) out.orientation = static_cast<uint8_t>(orientation);
    // The pages are counted by the chain of their directories (the library
    // stops at a loop in it).
    const tdir_t pages = TIFFNumberOfDirectories(tif.get());
    if (pages > 1) report.notes.push_back("shows the first of its " + std::to_string(pages) + " pages");
    return true;
}

} // namespace tools::convert
