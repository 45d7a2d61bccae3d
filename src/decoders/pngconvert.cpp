// PNG pixel conversion: the gamma tables, true colour turned to blue, green,
// red, packed samples widened to bytes, and 16-bit grey reduced to 8 bits.
//
// True colour and grey rows are converted as they are stored (a row is
// rebuilt in the cache anyway), which gives the same rows as a pass over the
// finished store: rows never written are zeros, and zero maps to zero.
#include <cstring>
#include <string>

#include "decoders/pngint.h"
#include "platform/pc.h"
#include "rowstore/rowstore.h"
#include "startup/base/console.h"
#include "startup/base/state.h"

namespace selfshow::png {

uint8_t gammatable[256];

namespace {

bool identitytable = false;
// Packed samples: the byte each sample value becomes, and for every source
// byte the bytes of its samples.
uint8_t samplemap[16];
uint8_t expansion[256 * 8];

template <uint32_t Depth>
void unpack(const uint8_t* src, uint8_t* dst, uint32_t n)
{
    constexpr uint32_t perbyte = 8 / Depth;
    const uint32_t whole = n / perbyte;
    for (uint32_t i = 0; i < whole; ++i, dst += perbyte)
        std::memcpy(dst, expansion + src[i] * 8u, perbyte);
    const uint32_t rest = n % perbyte;
    if (rest != 0)
        std::memcpy(dst, expansion + src[whole] * 8u, rest);
}

[[noreturn]] void cantalloc()
{
    writeln("Error: Can't alloc memory.");
    pc::halt(0);
}

} // namespace

void buildgammatable(int m)
{
    makegammatable(m, gammaexponent(filegamma, vs.displaygamma), gammatable);
}

void setupconversion()
{
    const HeadChunk& h = headchunk;
    const bool grey = h.colortype == 0;
    if (pixelform == PixelForm::grey || pixelform == PixelForm::truecolour ||
        pixelform == PixelForm::truecolour16 || (pixelform == PixelForm::packed && grey))
        buildgammatable(255);
    identitytable = true;
    for (int i = 0; i < 256; ++i)
        identitytable = identitytable && gammatable[i] == i;

    if (pixelform == PixelForm::packed) {
        const uint32_t depth = h.bitdepth;
        const uint32_t top = (1u << depth) - 1;
        for (uint32_t v = 0; v <= top; ++v)
            samplemap[v] = grey ? gammatable[v * 255 / top] : uint8_t(v);
        const uint32_t perbyte = 8 / depth;
        for (uint32_t b = 0; b < 256; ++b)
            for (uint32_t k = 0; k < perbyte; ++k)
                expansion[b * 8 + k] = samplemap[(b >> (8 - depth * (k + 1))) & top];
    }
}

bool conversionneeded()
{
    switch (pixelform) {
    case PixelForm::asis: return false;
    case PixelForm::grey: return !identitytable;
    default: return true;
    }
}

void convertpixels(const uint8_t* src, uint8_t* dst, uint32_t n)
{
    const uint8_t* g = gammatable;
    switch (pixelform) {
    case PixelForm::asis:
        std::memcpy(dst, src, size_t(n) * storedbpp);
        break;
    case PixelForm::grey:
        for (uint32_t i = 0; i < n; ++i)
            dst[i] = g[src[i]];
        break;
    case PixelForm::truecolour:
        if (storedbpp == 3) {
            for (uint32_t i = 0; i < n; ++i, src += 3, dst += 3) {
                const uint8_t r = src[0], gr = src[1], b = src[2];
                dst[0] = g[b];
                dst[1] = g[gr];
                dst[2] = g[r];
            }
        } else {
            for (uint32_t i = 0; i < n; ++i, src += 4, dst += 4) {
                const uint8_t r = src[0], gr = src[1], b = src[2], a = src[3];
                dst[0] = g[b];
                dst[1] = g[gr];
                dst[2] = g[r];
                dst[3] = a;
            }
        }
        break;
    case PixelForm::truecolour16:
        if (storedbpp == 3) {
            for (uint32_t i = 0; i < n; ++i, src += 6, dst += 3) {
                dst[0] = g[src[4]];
                dst[1] = g[src[2]];
                dst[2] = g[src[0]];
            }
        } else {
            for (uint32_t i = 0; i < n; ++i, src += 8, dst += 4) {
                dst[0] = g[src[4]];
                dst[1] = g[src[2]];
                dst[2] = g[src[0]];
                dst[3] = src[6];
            }
        }
        break;
    case PixelForm::packed:
        switch (headchunk.bitdepth) {
        case 1: unpack<1>(src, dst, n); break;
        case 2: unpack<2>(src, dst, n); break;
        default: unpack<4>(src, dst, n); break;
        }
        break;
    }
}

void gammapalette()
{
    buildgammatable(63);
    for (uint8_t& v : vs.basepalette)
        v = gammatable[v];
    std::memcpy(vs.palette, vs.basepalette, sizeof vs.palette);
}

void reducegrey16()
{
    const uint32_t width = headchunk.width;
    const uint16_t height = uint16_t(headchunk.height);
    const uint32_t small = width + (width & 1);
    pc::Store second = createrows(uint16_t(small), height, storeerrorhook);
    if (second == 0)
        cantalloc();
    auto* narrow = static_cast<uint8_t*>(pc::getmem(small));
    auto* wide = static_cast<uint8_t*>(pc::getmem(2 * width));
    for (uint16_t r = 0; r < height; ++r) {
        getrow(vs.imagerows, r, wide);
        for (uint32_t i = 0; i < width; ++i)
            narrow[i] = wide[2 * i];        // the high byte of the big-endian sample
        if (small != width)
            narrow[width] = 0;
        putrow(second, r, narrow);
    }
    releasestore(vs.imagerows);
    vs.imagerows = createrows(uint16_t(small), height, storeerrorhook);
    if (vs.imagerows == 0)
        cantalloc();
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
