// BMP, our own reader: the OS/2 and Windows headers (12 to 124 bytes),
// 1, 4, 8, 16, 24 and 32 bits per pixel, run-length 4 and 8 bits, bit-field
// masks (16 and 32 bits, with an alpha mask where the header gives one),
// rows bottom-up or top-down, and a JPEG or PNG file held as the pixel
// data (read by those readers).  Palette pictures stay palette pictures.
#include "tools/prepare/readers/readers.h"

#include <bit>
#include <cstring>

namespace tools::convert {
namespace {

// Turns a BMP file, or a bitmap without its file header and perhaps with a transparency mask
// behind it, into a Still whose rows run top first. readbmp has readheader fill a Header, checks
// depth, compression and size against it, then expands the pixels: up to 8 bits they stay indexes
// with a palette, deeper ones become colour bytes. Embedded JPEG or PNG data branch off early to
// readembedded, run-length data to unrle. readdib builds a whole file in memory for readbmp and
// afterwards adds alpha from the pixels or the mask. Failures are told through the Report and a
// false return.
enum : uint32_t { rgb = 0, rle8 = 1, rle4 = 2, bitfields = 3, jpeg = 4, png = 5, alphabitfields = 6 };

// One channel of a bit-field mask: its value scaled to 8 bits (as v * 255 /
// the channel's largest value, as common decoders do).
struct Channel {
    // `top` is the mask moved down to bit 0, so it is also the largest value the channel can hold.
    // For 0x03E0 the shift is 5 and `top` 31; a stored 16 becomes 16 * 255 / 31 = 131.
    uint32_t mask = 0, shift = 0, top = 0;
    explicit Channel(uint32_t m = 0) : mask(m)
    {
        // A zero mask has 32 trailing zeros, and shifting a 32-bit value by 32 is undefined; `top`
        // stays 0 and marks the channel as absent.
        if (m == 0) return;
        shift = static_cast<uint32_t>(std::countr_zero(m));
        top = m >> shift;
    }
    uint8_t get(uint32_t v) const
    {
        // The product is taken in 64 bits because a wide mask times 255 overflows 32. An absent
        // channel gives 0 instead of dividing by zero.
        return top == 0 ? static_cast<uint8_t>(0)
                        : static_cast<uint8_t>(static_cast<uint64_t>((v & mask) >> shift) * 255 / top);
    }
};

struct Header {
    uint32_t offset = 0, headersize = 0, compression = 0, bits = 0, colours = 0;
    // Signed and wider than the file's fields, so that a negative height can be seen and negated,
    // even -2147483648.
    int64_t width = 0, height = 0;
    bool topdown = false;
    uint32_t masks[4] = {};
    size_t palettestart = 0, paletteentry = 4;
};

// Fills `h` from the headers and leaves the height positive, with its sign moved to `topdown`. It
// checks only what the header itself needs; whether depth and compression go together is left to
// readbmp.
bool readheader(View in, Header& h, Report& report)
{
    // 26 bytes are the 14 of the file header and the 12 of the smallest header after it, so the
    // size field and all fields of that form can be read.
    if (in.size() < 26) return report.fail("damaged: the header is cut short");
    h.offset = le32(&in[10]);
    h.headersize = le32(&in[14]);
    const uint32_t hs = h.headersize;
    if (!bmpheadersize(hs)) return report.fail("unsupported header of " + std::to_string(hs) + " bytes");
    if (in.size() < 14 + static_cast<size_t>(hs)) return report.fail("damaged: the header is cut short");
    const uint8_t* p = &in[18];
    if (hs == 12) {
        h.width = le16(p);
        h.height = le16(p + 2);
        h.bits = le16(p + 6);
        h.paletteentry = 3;
    } else {
        h.width = static_cast<int32_t>(le32(p));
        h.height = static_cast<int32_t>(le32(p + 4));
        h.bits = le16(p + 10);
        if (hs >= 40) {
            h.compression = le32(p + 12);
            h.colours = le32(p + 28);
        }
        // In this header the numbers from 3 up have other meanings than in the Windows ones, so
        // they must be refused before 3 is taken for bit masks below.
        if (hs == 64 && h.compression >= 3)
            return report.fail("unsupported OS/2 compression " + std::to_string(h.compression));
    }
    h.palettestart = 14 + static_cast<size_t>(hs);
    if (h.compression == bitfields || h.compression == alphabitfields) {
        const size_t n = h.compression == alphabitfields ? 4 : 3;
        if (hs >= 52) {
            // Headers of 52 bytes or more hold the masks themselves, the alpha mask only from 56
            // on; without one it stays 0, which means no alpha.
            for (size_t i = 0; i < (hs >= 56 ? 4 : 3); i++) h.masks[i] = le32(&in[14 + 40 + 4 * i]);
        } else {
            if (in.size() < h.palettestart + 4 * n) return report.fail("damaged: the bit masks are cut short");
            for (size_t i = 0; i < n; i++) h.masks[i] = le32(&in[h.palettestart + 4 * i]);
            // Here the masks stand between header and palette, so the palette starts 12 or 16
            // bytes later.
            h.palettestart += 4 * n;
        }
    }
    if (h.width < 0) return report.fail("damaged: a width of " + std::to_string(h.width));
    if (h.height < 0) {
        h.topdown = true;
        h.height = -h.height;
    }
    return true;
}

// A BMP that holds a whole JPEG or PNG file as its pixel data.
bool readembedded(View in, const Header& h, Still& out, Report& report)
{
    const char* format = h.compression == jpeg ? "JPEG" : "PNG";
    if (h.offset >= in.size()) return report.fail(std::string("damaged: the ") + format + " data lie beyond the end");
    const View data = in.subspan(h.offset);
    // A report of its own lets the inner error be put behind a prefix. The pixel limit is handed
    // down, and the notes are brought back even when the reading fails.
    Report inner;
    inner.maxpixels = report.maxpixels;
    const bool read = h.compression == jpeg ? readjpeg(data, out, {}, inner) : readpng(data, out, inner);
    report.notes.insert(report.notes.end(), inner.notes.begin(), inner.notes.end());
    if (!read) return report.fail(std::string("the ") + format + " picture inside: " + inner.error);
    if (out.width != h.width || out.height != h.height)
        report.notes.push_back("warning: its header says " + std::to_string(h.width) + "x" + std::to_string(h.height) +
                               ", the " + format + " inside is " + std::to_string(out.width) + "x" +
                               std::to_string(out.height) + "; shown as the " + format);
    return true;
}

// The run-length data of RLE8 and RLE4 into indexes (bottom-up rows);
// pixels that the data skip stay 0.
bool unrle(View data, const Header& h, Bytes& indexes, Report& report)
{
    const auto w = static_cast<size_t>(h.width), height = static_cast<size_t>(h.height);
    size_t x = 0, y = 0, at = 0;
    const bool four = h.compression == rle4;
    auto put = [&](uint8_t v) {
        // Pixels outside the picture are dropped but x still advances, so a run too long for its
        // row never wraps into the next one.
        if (x < w && y < height) indexes[(height - 1 - y) * w + x] = v;
        x++;
    };
    while (y < height) {
        // `at` never passes the end of the data, so this subtraction cannot wrap; the steps below
        // keep to that.
        if (data.size() - at < 2) {
            if (y + 1 >= height && x >= w) return true; // the end-of-picture code left out
            return report.fail("damaged: the run-length data end at row " + std::to_string(y + 1) + " of " +
                               std::to_string(height));
        }
        const uint8_t n = data[at], v = data[at + 1];
        at += 2;
        if (n > 0) {
            // In RLE4 the two halves of the byte take turns, high one first: n = 5 with 0x37 gives
            // 3, 7, 3, 7, 3.
            for (uint32_t i = 0; i < n; i++) put(four ? static_cast<uint8_t>(i % 2 == 0 ? v >> 4 : v & 15) : v);
        } else if (v == 0) {
            x = 0;
            y++;
        } else if (v == 1) {
            return true;
        } else if (v == 2) {
            if (data.size() - at < 2) return report.fail("damaged: the run-length data end in a move");
            // A move keeps x and adds to it. One that goes past the last row ends the loop, and
            // the picture counts as complete.
            x += data[at];
            y += data[at + 1];
            at += 2;
        } else {
            // Literal runs are padded to an even number of bytes: 5 pixels in RLE4 take 3 bytes
            // and a fourth is skipped. Only the 3 must be there, as the step at the end is cut to
            // what is left.
            const size_t bytes = four ? (static_cast<size_t>(v) + 1) / 2 : v;
            const size_t padded = (bytes + 1) & ~static_cast<size_t>(1);
            if (data.size() - at < bytes) return report.fail("damaged: the run-length data end in a literal run");
            for (uint32_t i = 0; i < v; i++) {
                const uint8_t b = data[at + (four ? i / 2 : i)];
                put(four ? static_cast<uint8_t>(i % 2 == 0 ? b >> 4 : b & 15) : b);
            }
            at += std::min(padded, data.size() - at);
        }
    }
    return true;
}

} // namespace

bool bmpheadersize(uint32_t size)
{
    return size == 12 || size == 16 || size == 40 || size == 52 || size == 56 || size == 64 || size == 108 ||
        size == 124;
}

bool readbmp(View in, Still& out, Report& report)
{
    Header h;
    if (!readheader(in, h, report)) return false;
    // This comes before the depth check, since the embedded file describes its own pixels and the
    // depth given here is not used.
    if ((h.compression == jpeg || h.compression == png) && h.headersize >= 40) return readembedded(in, h, out, report);
    const uint32_t bits = h.bits;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return report.fail("unsupported depth of " + std::to_string(bits) + " bits");
    const bool rle = h.compression == rle8 || h.compression == rle4;
    const bool masked = h.compression == bitfields || h.compression == alphabitfields;
    if (!(h.compression == rgb || (h.compression == rle8 && bits == 8) || (h.compression == rle4 && bits == 4) ||
          (masked && (bits == 16 || bits == 32))))
        return report.fail("unsupported compression " + std::to_string(h.compression) + " at " + std::to_string(bits) +
                           " bits");
    // unrle writes its rows bottom-up only.
    if (rle && h.topdown) return report.fail("damaged: run-length rows top-down");
    // The range is checked first because both values are cut to 32 bits below.
    if (h.width > 0xFFFFFFFFll || h.height > 0xFFFFFFFFll ||
        !report.checksize(static_cast<uint64_t>(h.width), static_cast<uint64_t>(h.height)))
        return false;
    const auto w = static_cast<uint32_t>(h.width), height = static_cast<uint32_t>(h.height);
    out.width = w;
    out.height = height;
    if (h.offset > in.size()) return report.fail("damaged: the pixel data lie beyond the end of the file");
    const View data = in.subspan(h.offset);
    // Rows that are not run-length coded are all there before their memory
    // is taken.
    const size_t stride = (static_cast<size_t>(w) * bits + 31) / 32 * 4;
    // Dividing avoids a product that could overflow. Once this holds, the row loops below can read
    // each row without further checks.
    if (!rle && data.size() / stride < height) return report.fail("damaged: the pixel data end early");

    if (bits <= 8) {
        const size_t entries = static_cast<size_t>(1) << bits;
        size_t given = h.colours == 0 || h.colours > entries ? entries : h.colours;
        // The palette ends where the pixels begin, whatever count the header gives. As the offset
        // lies within the file, this also keeps the entry reads inside it.
        const size_t room = h.offset >= h.palettestart ? (h.offset - h.palettestart) / h.paletteentry : 0;
        given = std::min(given, room);
        out.kind = Still::Kind::palette;
        // The table gets its full size, the entries not in the file black, so every index the
        // depth allows has a colour.
        out.palette.assign(entries, Colour{0, 0, 0});
        for (size_t i = 0; i < given; i++) {
            const uint8_t* e = &in[h.palettestart + i * h.paletteentry];
            out.palette[i] = {e[2], e[1], e[0]};
        }
        out.pixels.assign(static_cast<size_t>(w) * height, 0);
        if (rle) return unrle(data, h, out.pixels, report);
    } else {
        Channel r, g, b, a;
        if (masked) {
            r = Channel(h.masks[0]), g = Channel(h.masks[1]), b = Channel(h.masks[2]), a = Channel(h.masks[3]);
        } else if (bits == 16) {
            r = Channel(0x7C00), g = Channel(0x03E0), b = Channel(0x001F);
        } else {
            // Without masks the top byte of a 32-bit pixel is ignored, and the picture has no
            // alpha here.
            r = Channel(0xFF0000), g = Channel(0xFF00), b = Channel(0xFF);
        }
        out.kind = a.mask != 0 ? Still::Kind::rgba : Still::Kind::rgb;
        out.pixels.assign(out.rowbytes() * height, 0);
        const size_t bpp = out.bpp();
        for (uint32_t y = 0; y < height; y++) {
            const uint8_t* row = data.data() + stride * (h.topdown ? y : height - 1 - y);
            uint8_t* o = &out.pixels[out.rowbytes() * y];
            for (uint32_t x = 0; x < w; x++, o += bpp) {
                const uint8_t* px = row + static_cast<size_t>(x) * (bits / 8);
                // 24-bit pixels are put together from three bytes, as a 4-byte load would run past
                // the last pixel of the data.
                const uint32_t v = bits == 16 ? le16(px)
                    : bits == 24              ? le16(px) | static_cast<uint32_t>(px[2]) << 16
                                              : le32(px);
                if (bits == 24 && !masked) {
                    o[0] = px[2], o[1] = px[1], o[2] = px[0];
                } else {
                    o[0] = r.get(v), o[1] = g.get(v), o[2] = b.get(v);
                }
                if (bpp == 4) o[3] = a.get(v);
            }
        }
        return true;
    }
    for (uint32_t y = 0; y < height; y++) {
        const uint8_t* row = data.data() + stride * (h.topdown ? y : height - 1 - y);
        uint8_t* o = &out.pixels[static_cast<size_t>(w) * y];
        for (uint32_t x = 0; x < w; x++) {
            const size_t bit = static_cast<size_t>(x) * bits;
            // The leftmost pixel is in the highest bits. At 4 bits, x = 3 starts at bit 12: byte
            // 1, shifted by 8 - 4 - 4 = 0, so its low half.
            o[x] = static_cast<uint8_t>((row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1));
        }
    }
    return true;
}

// `in` starts at the bitmap header. `height` is the picture's own height and replaces the one
// stored there, which may count the mask's rows too.
bool readdib(View in, uint32_t height, Still& out, Report& report)
{
    if (in.size() < 16) return report.fail("damaged: the header is cut short");
    const uint32_t hs = le32(&in[0]);
    if (hs < 12 || hs > in.size()) return report.fail("damaged: a header of " + std::to_string(hs) + " bytes");
    const uint32_t bits = hs == 12 ? le16(&in[10]) : le16(&in[14]);
    const uint32_t compression = hs >= 40 ? le32(&in[16]) : 0, used = hs >= 40 && in.size() >= 36 ? le32(&in[32]) : 0;
    const size_t entries = bits <= 8 ? (used != 0 && used < (1u << bits) ? used : size_t{1} << bits) : 0;
    const size_t masks = hs == 40 && (compression == bitfields || compression == alphabitfields) ? 12 : 0;
    // Where the pixels start within `in`: a 40-byte header with 8 bits and no colour count gives
    // 40 + 256 * 4 = 1064, so 1078 in the built file.
    const size_t pixels = static_cast<size_t>(hs) + masks + entries * (hs == 12 ? 3 : 4);
    // The file a BMP reader takes: a file header in front, the height halved.
    Bytes file = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0};
    const uint64_t offset = 14 + static_cast<uint64_t>(pixels);
    for (int i = 0; i < 4; i++) file.push_back(static_cast<uint8_t>(offset >> (8 * i)));
    file.insert(file.end(), in.begin(), in.end());
    // The 12-byte header has a 16-bit height at byte 6, the others a 32-bit one at byte 8.
    if (hs == 12) {
        file[14 + 6] = static_cast<uint8_t>(height);
        file[14 + 7] = static_cast<uint8_t>(height >> 8);
    } else {
        for (int i = 0; i < 4; i++) file[14 + 8 + static_cast<size_t>(i)] = static_cast<uint8_t>(height >> (8 * i));
    }
    if (!readbmp(file, out, report)) return false;
    // The offsets below hold only for plain uncompressed rows; other pictures are returned as
    // readbmp gave them.
    if (compression != rgb) return true;
    // Transparency: 32-bit pictures carry their own alpha (in the fourth
    // byte of each pixel), unless it is all zero; otherwise a set bit of the
    // AND mask after the pixels is a transparent pixel.
    const size_t w = out.width, hgt = out.height, stride = (w * bits + 31) / 32 * 4;
    // The mask has one bit a pixel, its rows padded to 4 bytes as well: 48 pixels take 8 bytes,
    // not 6.
    const size_t maskat = pixels + stride * hgt, maskstride = (w + 31) / 32 * 4;
    bool own = false;
    if (bits == 32)
        for (size_t y = 0; y < hgt && !own; y++)
            for (size_t x = 0; x < w && !own; x++) own = in[pixels + stride * y + 4 * x + 3] != 0;
    // The mask counts only when all its rows are there; otherwise the picture is returned as read,
    // without alpha.
    const bool mask = !own && in.size() >= maskat && (in.size() - maskat) / maskstride >= hgt;
    if (!own && !mask) return true;
    Still rgba;
    rgba.kind = Still::Kind::rgba;
    rgba.width = out.width;
    rgba.height = out.height;
    rgba.pixels.resize(w * hgt * 4);
    for (size_t y = 0; y < hgt; y++)
        for (size_t x = 0; x < w; x++) {
            const size_t i = y * w + x;
            uint8_t* o = &rgba.pixels[4 * i];
            if (out.kind == Still::Kind::palette) {
                const Colour c = out.pixels[i] < out.palette.size() ? out.palette[out.pixels[i]] : Colour{0, 0, 0};
                std::memcpy(o, c.data(), 3);
            } else {
                std::memcpy(o, &out.pixels[i * out.bpp()], 3);
            }
            // `out` has its top row first while `in` has it last: with 32 rows, row 0 takes its
            // alpha from stored row 31.
            const size_t stored = hgt - 1 - y; // rows from the bottom
            o[3] = own ? in[pixels + stride * stored + 4 * x + 3]
                : (in[maskat + maskstride * stored + x / 8] >> (7 - x % 8) & 1) != 0 ? 0
                                                                                     : 255;
        }
    out = std::move(rgba);
    return true;
}

} // namespace tools::convert
