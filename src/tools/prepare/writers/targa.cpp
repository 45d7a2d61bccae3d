// The Targa the viewer reads: uncompressed, top-down, of type 1 (with a
// 24-bit colour map), 2 or 3.
#include "tools/prepare/writers/writers.h"

namespace tools::convert {

// The pixels are copied as they stand, so p.pixels must already be in file order: blue first for
// 24 and 32 bits, as stilltotga leaves them.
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
    // Low byte first: a width of 640 (0x280) becomes 0x80, 0x02.
    out[12] = static_cast<uint8_t>(p.width), out[13] = static_cast<uint8_t>(p.width >> 8);
    out[14] = static_cast<uint8_t>(p.height), out[15] = static_cast<uint8_t>(p.height >> 8);
    out[16] = p.depth;
    // 0x20 marks the top row as first; the low bits count alpha bits, so depth 32 gives 0x28.
    out[17] = static_cast<uint8_t>(0x20 | (p.depth == 32 ? 8 : 0));
    if (mapped)
        for (const Colour& c : p.palette) out.insert(out.end(), {c[2], c[1], c[0]});
    out.insert(out.end(), p.pixels.begin(), p.pixels.end());
    return out;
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
        // writetga declares 256 entries whatever the palette holds; with fewer, a reader would
        // take pixel bytes for colours, so black fills the rest.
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
