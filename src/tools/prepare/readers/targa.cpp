// Targa as its definition has it, made into the Targa the viewer reads:
// colour-mapped run-length pictures (type 9), colour maps of 15, 16 or 32
// bits, pixels of 15 bits, 16-bit grey with alpha, 32-bit pixels without
// alpha bits, rows from right to left and run-length packets that run on
// into the next row become an uncompressed top-down type 1, 2 or 3.
#include "base/formats.h"
#include "tools/prepare/readers/readers.h"

#include <cstring>

namespace tools::convert {
namespace {

uint8_t five(uint32_t v) { return static_cast<uint8_t>((v & 31) * 255 / 31); }

// A 15- or 16-bit colour (bit 15 an attribute) as 8-bit red, green, blue.
Colour from16(uint32_t v) { return {five(v >> 10), five(v >> 5), five(v)}; }

// The fields of the 18-byte header that the conversion uses.
struct Header {
    uint8_t idlength, cmaptype, type, mapdepth, depth, descriptor;
    uint32_t mapfirst, maplength, w, h;
    bool mapped, grey, rle;
};

Header parseheader(View in)
{
    Header h{};
    h.idlength = in[0], h.cmaptype = in[1], h.type = in[2], h.mapdepth = in[7], h.depth = in[16];
    h.descriptor = in[17];
    h.mapfirst = le16(&in[3]), h.maplength = le16(&in[5]), h.w = le16(&in[12]), h.h = le16(&in[14]);
    h.mapped = h.type == 1 || h.type == 9;
    h.grey = h.type == 3 || h.type == 11;
    h.rle = h.type >= 9;
    return h;
}

// The kinds of picture the conversion knows.
bool checkheader(const Header& h, Report& report)
{
    if (h.cmaptype > 1) return report.fail("unsupported colour map type " + std::to_string(h.cmaptype));
    const uint8_t d = h.depth;
    if (!(h.mapped && d == 8) && !(h.grey && (d == 8 || d == 16)) &&
        !((h.type == 2 || h.type == 10) && (d == 15 || d == 16 || d == 24 || d == 32)))
        return report.fail("unsupported image type " + std::to_string(h.type) + " of " + std::to_string(d) + " bits");
    if (h.mapped && h.cmaptype != 1) return report.fail("damaged: a colour-mapped picture without a colour map");
    if (h.cmaptype == 1 && h.mapdepth != 15 && h.mapdepth != 16 && h.mapdepth != 24 && h.mapdepth != 32)
        return report.fail("unsupported colour map entries of " + std::to_string(h.mapdepth) + " bits");
    return report.checksize(h.w, h.h);
}

// The colour map as 24-bit entries (kept for colour-mapped pictures only);
// `at` moves past it.
bool readcolourmap(View in, const Header& h, size_t& at, TgaPicture& out, Report& report)
{
    const size_t entrybytes = h.cmaptype == 1 ? (static_cast<size_t>(h.mapdepth) + 7) / 8 : 0;
    if (in.size() < at + entrybytes * h.maplength) return report.fail("damaged: the colour map is cut short");
    if (h.mapped) {
        out.palette.assign(256, Colour{0, 0, 0});
        for (uint32_t i = 0; i < h.maplength && h.mapfirst + i < 256; i++) {
            const uint8_t* e = &in[at + i * entrybytes];
            out.palette[h.mapfirst + i] = entrybytes == 2 ? from16(le16(e)) : Colour{e[2], e[1], e[0]};
        }
    }
    at += entrybytes * h.maplength;
    return true;
}

// The pixels in file order, one stream over all rows; `crosses` tells
// whether a run-length packet ran on into the next row.
bool readstream(View in, const Header& h, size_t at, Bytes& stream, bool& crosses, Report& report)
{
    const size_t bpp = (static_cast<size_t>(h.depth) + 7) / 8, pixels = static_cast<size_t>(h.w) * h.h;
    // The memory only for data that can be there: the pixels themselves, or
    // packets of a header and a pixel for at most 128 pixels each.
    if (!h.rle && (in.size() - at) / bpp < pixels) return report.fail("damaged: the pixel data end early");
    if (h.rle && (in.size() - at) / (1 + bpp) < (pixels + 127) / 128)
        return report.fail("damaged: the run-length data end early");
    stream.assign(pixels * bpp, 0);
    crosses = false;
    if (!h.rle) {
        std::memcpy(stream.data(), &in[at], stream.size());
        return true;
    }
    for (size_t done = 0; done < pixels;) {
        if (at >= in.size()) return report.fail("damaged: the run-length data end early");
        const uint8_t head = in[at++];
        const size_t take = std::min(static_cast<size_t>(head & 0x7F) + 1, pixels - done);
        if (done / h.w != (done + take - 1) / h.w) crosses = true;
        if (head & 0x80) {
            if (in.size() - at < bpp) return report.fail("damaged: the run-length data end early");
            for (size_t k = 0; k < take; k++) std::memcpy(&stream[(done + k) * bpp], &in[at], bpp);
            at += bpp;
        } else {
            if ((in.size() - at) / bpp < take) return report.fail("damaged: the run-length data end early");
            std::memcpy(&stream[done * bpp], &in[at], take * bpp);
            at += take * bpp;
        }
        done += take;
    }
    return true;
}

// Into the stored form: rows from the top, from the left, of the depth the
// viewer reads.
void store(const Header& h, const Bytes& stream, TgaPicture& out)
{
    const bool alpha32 = h.depth == 32 && (h.descriptor & 0x0F) != 0;
    out.width = h.w;
    out.height = h.h;
    out.type = h.mapped ? 1 : h.grey ? 3 : 2;
    out.depth = h.grey || h.mapped ? 8 : h.depth == 15 ? 16 : h.depth == 32 && !alpha32 ? 24 : h.depth;
    const size_t bpp = (static_cast<size_t>(h.depth) + 7) / 8, obpp = out.depth / 8u;
    out.pixels.resize(static_cast<size_t>(h.w) * h.h * obpp);
    const bool fromtop = (h.descriptor & 0x20) != 0, fromright = (h.descriptor & 0x10) != 0;
    for (size_t y = 0; y < h.h; y++) {
        const size_t fy = fromtop ? y : h.h - 1 - y;
        for (size_t x = 0; x < h.w; x++) {
            const size_t fx = fromright ? h.w - 1 - x : x;
            std::memcpy(&out.pixels[(y * h.w + x) * obpp], &stream[(fy * h.w + fx) * bpp], obpp);
        }
    }
}

// What the conversion changed, in words; none: the viewer reads it as it is.
void notechanges(View in, const Header& h, bool crosses, TgaInfo& info)
{
    auto& c = info.changes;
    if (h.type == 9) c.push_back("run-length colour map decoded");
    if (h.cmaptype == 1 && h.mapdepth != 24) c.push_back(std::to_string(h.mapdepth) + "-bit colour map made 24-bit");
    if (h.cmaptype == 1 && !h.mapped) c.push_back("unused colour map dropped");
    if (h.depth == 15) c.push_back("15-bit pixels stored as 16-bit");
    if (h.grey && h.depth == 16) c.push_back("grey with alpha made 8-bit grey (alpha dropped)");
    if (h.depth == 32 && (h.descriptor & 0x0F) == 0) c.push_back("32-bit pixels without alpha bits made 24-bit");
    if ((h.descriptor & 0x10) != 0) c.push_back("right-to-left rows turned");
    if (crosses) c.push_back("run-length packets across rows decoded");
    const uint32_t magic = le16(&in[4]);
    if (selfshow::isflimagic(static_cast<uint16_t>(magic)) || (h.depth == 16 && !h.grey && magic != 0))
        c.push_back("header bytes 4-5 cleared");
    info.viewerready = c.empty();
}

} // namespace

bool readtga(View in, TgaPicture& out, TgaInfo& info, Report& report)
{
    if (in.size() < selfshow::tgaheadersize) return report.fail("damaged: the header is cut short");
    const Header h = parseheader(in);
    info.type = h.type;
    info.depth = h.depth;
    info.mapdepth = h.cmaptype == 1 ? h.mapdepth : 0;
    if (!checkheader(h, report)) return false;
    size_t at = selfshow::tgaheadersize + static_cast<size_t>(h.idlength);
    if (!readcolourmap(in, h, at, out, report)) return false;
    Bytes stream;
    bool crosses = false;
    if (!readstream(in, h, at, stream, crosses, report)) return false;
    store(h, stream, out);
    notechanges(in, h, crosses, info);
    return true;
}

Still tgatostill(const TgaPicture& p)
{
    Still s;
    s.width = p.width;
    s.height = p.height;
    const size_t pixels = static_cast<size_t>(p.width) * p.height;
    if (p.depth == 8) {
        s.kind = Still::Kind::palette;
        s.pixels = p.pixels;
        if (p.type == 1) {
            s.palette = p.palette;
        } else {
            for (int i = 0; i < 256; i++)
                s.palette.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)});
        }
        return s;
    }
    s.kind = p.depth == 32 ? Still::Kind::rgba : Still::Kind::rgb;
    s.pixels.resize(pixels * s.bpp());
    for (size_t i = 0; i < pixels; i++) {
        uint8_t* o = &s.pixels[i * s.bpp()];
        if (p.depth == 16) {
            const Colour c = from16(le16(&p.pixels[2 * i]));
            std::memcpy(o, c.data(), 3);
            continue;
        }
        const uint8_t* q = &p.pixels[i * (p.depth / 8u)];
        o[0] = q[2], o[1] = q[1], o[2] = q[0];
        if (p.depth == 32) o[3] = q[3];
    }
    return s;
}

} // namespace tools::convert
