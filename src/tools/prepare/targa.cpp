// Targa as its definition has it, made into the Targa the viewer reads:
// colour-mapped run-length pictures (type 9), colour maps of 15, 16 or 32
// bits, pixels of 15 bits, 16-bit grey with alpha, 32-bit pixels without
// alpha bits, rows from right to left and run-length packets that run on
// into the next row become an uncompressed top-down type 1, 2 or 3.
#include "startup/base/formats.h"
#include "tools/prepare/formats.h"

#include <cstring>

namespace tools::convert {
namespace {

uint32_t le16(const uint8_t* p) { return static_cast<uint32_t>(p[0] | p[1] << 8); }

uint8_t five(uint32_t v) { return static_cast<uint8_t>((v & 31) * 255 / 31); }

// A 15- or 16-bit colour (bit 15 an attribute) as 8-bit red, green, blue.
Colour from16(uint32_t v) { return {five(v >> 10), five(v >> 5), five(v)}; }

} // namespace

bool readtga(View in, TgaPicture& out, TgaInfo& info, Report& report)
{
    if (in.size() < 18) return report.fail("damaged: the header is cut short");
    const uint8_t idlength = in[0], cmaptype = in[1], type = in[2], mapdepth = in[7], depth = in[16],
                  descriptor = in[17];
    const uint32_t mapfirst = le16(&in[3]), maplength = le16(&in[5]), w = le16(&in[12]), h = le16(&in[14]);
    info.type = type;
    info.depth = depth;
    info.mapdepth = cmaptype == 1 ? mapdepth : 0;
    const bool mapped = type == 1 || type == 9, grey = type == 3 || type == 11, rle = type >= 9;
    if (cmaptype > 1) return report.fail("unsupported colour map type " + std::to_string(cmaptype));
    if (!(mapped && depth == 8) && !(grey && (depth == 8 || depth == 16)) &&
        !((type == 2 || type == 10) && (depth == 15 || depth == 16 || depth == 24 || depth == 32)))
        return report.fail("unsupported image type " + std::to_string(type) + " of " + std::to_string(depth) + " bits");
    if (mapped && cmaptype != 1) return report.fail("damaged: a colour-mapped picture without a colour map");
    if (cmaptype == 1 && mapdepth != 15 && mapdepth != 16 && mapdepth != 24 && mapdepth != 32)
        return report.fail("unsupported colour map entries of " + std::to_string(mapdepth) + " bits");
    if (!report.checksize(w, h)) return false;

    size_t at = 18 + static_cast<size_t>(idlength);
    const size_t entrybytes = cmaptype == 1 ? (static_cast<size_t>(mapdepth) + 7) / 8 : 0;
    if (in.size() < at + entrybytes * maplength) return report.fail("damaged: the colour map is cut short");
    if (mapped) {
        out.palette.assign(256, Colour{0, 0, 0});
        for (uint32_t i = 0; i < maplength && mapfirst + i < 256; i++) {
            const uint8_t* e = &in[at + i * entrybytes];
            out.palette[mapfirst + i] = entrybytes == 2 ? from16(le16(e)) : Colour{e[2], e[1], e[0]};
        }
    }
    at += entrybytes * maplength;

    // The pixels in file order, one stream over all rows.
    const size_t bpp = (static_cast<size_t>(depth) + 7) / 8, pixels = static_cast<size_t>(w) * h;
    Bytes stream(pixels * bpp);
    bool crosses = false;
    if (!rle) {
        if (in.size() - at < stream.size()) return report.fail("damaged: the pixel data end early");
        std::memcpy(stream.data(), &in[at], stream.size());
    } else {
        size_t done = 0;
        while (done < pixels) {
            if (at >= in.size()) return report.fail("damaged: the run-length data end early");
            const uint8_t head = in[at++];
            const size_t n = static_cast<size_t>(head & 0x7F) + 1;
            if (done / w != (done + std::min(n, pixels - done) - 1) / w) crosses = true;
            const size_t take = std::min(n, pixels - done);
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
    }

    // Into the stored form: rows from the top, from the left.
    const bool alpha32 = depth == 32 && (descriptor & 0x0F) != 0;
    out.width = w;
    out.height = h;
    out.type = mapped ? 1 : grey ? 3 : 2;
    out.depth = grey || mapped ? 8 : depth == 15 ? 16 : depth == 32 && !alpha32 ? 24 : depth;
    const size_t obpp = out.depth / 8u;
    out.pixels.resize(pixels * obpp);
    const bool fromtop = (descriptor & 0x20) != 0, fromright = (descriptor & 0x10) != 0;
    for (size_t y = 0; y < h; y++) {
        const size_t fy = fromtop ? y : h - 1 - y;
        for (size_t x = 0; x < w; x++) {
            const size_t fx = fromright ? w - 1 - x : x;
            std::memcpy(&out.pixels[(y * w + x) * obpp], &stream[(fy * w + fx) * bpp], obpp);
        }
    }

    auto& c = info.changes;
    if (type == 9) c.push_back("run-length colour map decoded");
    if (cmaptype == 1 && mapdepth != 24) c.push_back(std::to_string(mapdepth) + "-bit colour map made 24-bit");
    if (cmaptype == 1 && !mapped) c.push_back("unused colour map dropped");
    if (depth == 15) c.push_back("15-bit pixels stored as 16-bit");
    if (grey && depth == 16) c.push_back("grey with alpha made 8-bit grey (alpha dropped)");
    if (depth == 32 && !alpha32) c.push_back("32-bit pixels without alpha bits made 24-bit");
    if (fromright) c.push_back("right-to-left rows turned");
    if (crosses) c.push_back("run-length packets across rows decoded");
    const uint32_t magic = le16(&in[4]);
    if (selfshow::isflimagic(static_cast<uint16_t>(magic)) || (depth == 16 && !grey && magic != 0))
        c.push_back("header bytes 4-5 cleared");
    info.viewerready = c.empty();
    return true;
}

Bytes writetga(const TgaPicture& p)
{
    Bytes out(18, 0);
    const bool mapped = p.type == 1;
    out[1] = mapped ? 1 : 0;
    out[2] = p.type;
    if (mapped) {
        out[5] = 0, out[6] = 1; // 256 entries from 0
        out[7] = 24;
    }
    out[12] = static_cast<uint8_t>(p.width), out[13] = static_cast<uint8_t>(p.width >> 8);
    out[14] = static_cast<uint8_t>(p.height), out[15] = static_cast<uint8_t>(p.height >> 8);
    out[16] = p.depth;
    out[17] = static_cast<uint8_t>(0x20 | (p.depth == 32 ? 8 : 0));
    if (mapped)
        for (const Colour& c : p.palette) out.insert(out.end(), {c[2], c[1], c[0]});
    out.insert(out.end(), p.pixels.begin(), p.pixels.end());
    return out;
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

TgaPicture stilltotga(const Still& s)
{
    TgaPicture p;
    p.width = s.width;
    p.height = s.height;
    if (s.kind == Still::Kind::palette) {
        p.type = 1;
        p.depth = 8;
        p.pixels = s.pixels;
        p.palette = s.palette;
        p.palette.resize(256, Colour{0, 0, 0});
        return p;
    }
    p.type = 2;
    p.depth = s.kind == Still::Kind::rgba ? 32 : 24;
    const size_t bpp = s.bpp(), pixels = static_cast<size_t>(s.width) * s.height;
    p.pixels.resize(pixels * bpp);
    for (size_t i = 0; i < pixels; i++) {
        const uint8_t* q = &s.pixels[i * bpp];
        uint8_t* o = &p.pixels[i * bpp];
        o[0] = q[2], o[1] = q[1], o[2] = q[0];
        if (bpp == 4) o[3] = q[3];
    }
    return p;
}

} // namespace tools::convert
