// PNG pixel conversion: the gamma tables, true colour turned to blue, green,
// red, packed samples widened to bytes, and 16-bit grey reduced to 8 bits.
//
// True colour and grey rows are converted as they are stored (a row is
// rebuilt in the cache anyway), which gives the same rows as a pass over the
// finished store: rows never written are zeros, and zero maps to zero.
#include <cstring>
#include <string>

#include "base/console.h"
#include "base/state.h"
#include "decoders/pngint.h"
#include "platform/pc.h"
#include "rowstore/rowstore.h"

namespace selfshow::png {

namespace {

template <uint32_t Depth> void unpack(const uint8_t* expansion, const uint8_t* src, uint8_t* dst, uint32_t n)
{
    constexpr uint32_t perbyte = 8 / Depth;
    const uint32_t whole = n / perbyte;
    for (uint32_t i = 0; i < whole; ++i, dst += perbyte) std::memcpy(dst, expansion + src[i] * 8u, perbyte);
    const uint32_t rest = n % perbyte;
    if (rest != 0) std::memcpy(dst, expansion + src[whole] * 8u, rest);
}

// Red, green, blue (and alpha) of 8-bit samples into blue, green, red
// through the gamma table g, alpha kept.
template <uint32_t Bpp> void convertcolour(const uint8_t* g, const uint8_t* src, uint8_t* dst, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i, src += Bpp, dst += Bpp) {
        const uint8_t r = src[0], gr = src[1], b = src[2];
        dst[0] = g[b];
        dst[1] = g[gr];
        dst[2] = g[r];
        if constexpr (Bpp == 4) dst[3] = src[3];
    }
}

// The same from 16-bit samples, of which the high bytes count.
template <uint32_t Bpp> void convertcolour16(const uint8_t* g, const uint8_t* src, uint8_t* dst, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i, src += 2 * Bpp, dst += Bpp) {
        dst[0] = g[src[4]];
        dst[1] = g[src[2]];
        dst[2] = g[src[0]];
        if constexpr (Bpp == 4) dst[3] = src[6];
    }
}

// gammatable for the top value m, from the file and display gammas.
void buildgammatable(Decoder& d, int m)
{
    makegammatable(m, gammaexponent(d.filegamma, vs.displaygamma), d.conversion.gammatable);
}

[[noreturn]] void cantalloc()
{
    writeln("Error: Can't alloc memory.");
    pc::halt(0);
}

pc::Store createorfail(uint16_t rowlength, uint16_t height)
{
    const pc::Store store = createrows(rowlength, height, storeerrorhook);
    if (store == 0) cantalloc();
    return store;
}

} // namespace

void setupconversion(Decoder& d)
{
    const HeadChunk& h = d.head;
    const PixelForm form = d.rows.pixelform;
    ConversionState& c = d.conversion;
    const bool grey = h.colortype == 0;
    if (form == PixelForm::grey || form == PixelForm::truecolour || form == PixelForm::truecolour16 ||
        (form == PixelForm::packed && grey))
        buildgammatable(d, 255);
    c.identitytable = true;
    for (int i = 0; i < 256; ++i) c.identitytable = c.identitytable && c.gammatable[i] == i;

    if (form == PixelForm::packed) {
        const uint32_t depth = h.bitdepth;
        const uint32_t top = (1u << depth) - 1;
        for (uint32_t v = 0; v <= top; ++v)
            c.samplemap[v] = grey ? c.gammatable[v * 255 / top] : static_cast<uint8_t>(v);
        const uint32_t perbyte = 8 / depth;
        for (uint32_t b = 0; b < 256; ++b)
            for (uint32_t k = 0; k < perbyte; ++k)
                c.expansion[b * 8 + k] = c.samplemap[(b >> (8 - depth * (k + 1))) & top];
    }
}

bool conversionneeded(const Decoder& d)
{
    switch (d.rows.pixelform) {
    case PixelForm::asis: return false;
    case PixelForm::grey: return !d.conversion.identitytable;
    default: return true;
    }
}

void convertpixels(const Decoder& d, const uint8_t* src, uint8_t* dst, uint32_t n)
{
    const uint8_t* g = d.conversion.gammatable;
    const bool alpha = d.rows.storedbpp == 4;
    switch (d.rows.pixelform) {
    case PixelForm::asis: std::memcpy(dst, src, static_cast<size_t>(n) * d.rows.storedbpp); break;
    case PixelForm::grey:
        for (uint32_t i = 0; i < n; ++i) dst[i] = g[src[i]];
        break;
    case PixelForm::truecolour:
        if (alpha)
            convertcolour<4>(g, src, dst, n);
        else
            convertcolour<3>(g, src, dst, n);
        break;
    case PixelForm::truecolour16:
        if (alpha)
            convertcolour16<4>(g, src, dst, n);
        else
            convertcolour16<3>(g, src, dst, n);
        break;
    case PixelForm::packed:
        switch (d.head.bitdepth) {
        case 1: unpack<1>(d.conversion.expansion, src, dst, n); break;
        case 2: unpack<2>(d.conversion.expansion, src, dst, n); break;
        default: unpack<4>(d.conversion.expansion, src, dst, n); break;
        }
        break;
    }
}

void gammapalette(Decoder& d)
{
    buildgammatable(d, 63);
    for (uint8_t& v : vs.basepalette) v = d.conversion.gammatable[v];
    std::memcpy(vs.palette, vs.basepalette, sizeof vs.palette);
}

void reducegrey16(const Decoder& d)
{
    const uint32_t width = d.head.width;
    const auto height = static_cast<uint16_t>(d.head.height);
    const uint32_t small = width + (width & 1);
    pc::Store second = createorfail(static_cast<uint16_t>(small), height);
    auto* narrow = static_cast<uint8_t*>(pc::getmem(small));
    auto* wide = static_cast<uint8_t*>(pc::getmem(2 * width));
    for (uint16_t r = 0; r < height; ++r) {
        getrow(vs.imagerows, r, wide);
        for (uint32_t i = 0; i < width; ++i) narrow[i] = wide[2 * i]; // the high byte of the big-endian sample
        if (small != width) narrow[width] = 0;
        putrow(second, r, narrow);
    }
    releasestore(vs.imagerows);
    vs.imagerows = createorfail(static_cast<uint16_t>(small), height);
    for (uint16_t r = 0; r < height; ++r) {
        getrow(second, r, narrow);
        putrow(vs.imagerows, r, narrow);
    }
    releasestore(second);
    pc::freemem(narrow, small);
    pc::freemem(wide, 2 * width);
    vs.screenbpp = 1;
    vs.imagedepth() = 8;
}

} // namespace selfshow::png
