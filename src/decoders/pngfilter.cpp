// The five PNG filters undone a whole scanline per call, and the gamma
// arithmetic: routines that depend on nothing but their arguments.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "decoders/pngint.h"

namespace selfshow::png {

namespace {

// ------------------------------------------------------------- filters
// Each byte depends on the same byte of the pixel before, so the bytes of a
// pixel are independent chains: the left pixel (a) and the upper-left one
// (c) are kept in registers, one variable per byte of the pixel.

inline uint8_t paethpredictor(int a, int b, int c)
{
    const int pa = std::abs(b - c);         // |p - a| with p = a + b - c
    const int pb = std::abs(a - c);         // |p - b|
    const int pc = std::abs(a + b - 2 * c); // |p - c|
    if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
    return static_cast<uint8_t>(pb <= pc ? b : c);
}

// The same without branches; pa = |b - c| does not depend on a and is
// worked out off the chain.
inline uint32_t paethbranchless(uint32_t a, uint32_t b, uint32_t c)
{
    const int d = static_cast<int>(b) - static_cast<int>(c);
    const int e = static_cast<int>(a) - static_cast<int>(c);
    const int pa = d < 0 ? -d : d;
    const int pb = e < 0 ? -e : e;
    const int f = d + e;
    const int pc = f < 0 ? -f : f;
    const uint32_t bc = pb <= pc ? b : c;
    return (pa <= pb && pa <= pc) ? a : bc;
}

// The first pixel has no left neighbour: Sub leaves it, Average adds half
// the byte above, Paeth the byte above.  From the second pixel on, only the
// left byte (a) is carried in a register; b and c are loaded from the row
// above, off the chain.

template <uint32_t B> void subrow(const uint8_t* __restrict src, uint8_t* __restrict dst, uint32_t length)
{
    const uint32_t first = std::min(B, length);
    uint8_t a[B] = {};
    for (uint32_t k = 0; k < first; ++k) dst[k] = static_cast<uint8_t>(a[k] = src[k]);
    uint32_t i = B;
    for (; i + B <= length; i += B) {
#pragma GCC unroll 8
        for (uint32_t k = 0; k < B; ++k) {
            a[k] = static_cast<uint8_t>(src[i + k] + a[k]);
            dst[i + k] = a[k];
        }
    }
    for (uint32_t k = 0; i + k < length; ++k) dst[i + k] = static_cast<uint8_t>(src[i + k] + a[k]);
}

void uprow(const uint8_t* __restrict src, const uint8_t* __restrict prev, uint8_t* __restrict dst, uint32_t length)
{
    // Eight bytes at a time: the bytes are added without carries between them.
    constexpr uint64_t high = 0x8080808080808080ull;
    uint32_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, src + i, 8);
        std::memcpy(&y, prev + i, 8);
        const uint64_t sum = ((x & ~high) + (y & ~high)) ^ ((x ^ y) & high);
        std::memcpy(dst + i, &sum, 8);
    }
    for (; i < length; ++i) dst[i] = static_cast<uint8_t>(src[i] + prev[i]);
}

template <uint32_t B>
void averagerow(const uint8_t* __restrict src, const uint8_t* __restrict prev, uint8_t* __restrict dst, uint32_t length)
{
    const uint32_t first = std::min(B, length);
    uint32_t a[B] = {};
    for (uint32_t k = 0; k < first; ++k) dst[k] = static_cast<uint8_t>(a[k] = (src[k] + (prev[k] >> 1)) & 0xFF);
    uint32_t i = B;
    for (; i + B <= length; i += B) {
#pragma GCC unroll 8
        for (uint32_t k = 0; k < B; ++k) {
            a[k] = (src[i + k] + ((a[k] + prev[i + k]) >> 1)) & 0xFF;
            dst[i + k] = static_cast<uint8_t>(a[k]);
        }
    }
    for (uint32_t k = 0; i + k < length; ++k)
        dst[i + k] = static_cast<uint8_t>(src[i + k] + ((a[k] + prev[i + k]) >> 1));
}

template <uint32_t B>
void paethrow(const uint8_t* __restrict src, const uint8_t* __restrict prev, uint8_t* __restrict dst, uint32_t length)
{
    const uint32_t first = std::min(B, length);
    uint32_t a[B] = {};
    for (uint32_t k = 0; k < first; ++k) dst[k] = static_cast<uint8_t>(a[k] = (src[k] + prev[k]) & 0xFF);
    uint32_t i = B;
    for (; i + B <= length; i += B) {
#pragma GCC unroll 8
        for (uint32_t k = 0; k < B; ++k) {
            a[k] = (src[i + k] + paethbranchless(a[k], prev[i + k], prev[i + k - B])) & 0xFF;
            dst[i + k] = static_cast<uint8_t>(a[k]);
        }
    }
    for (uint32_t k = 0; i + k < length; ++k)
        dst[i + k] = static_cast<uint8_t>(src[i + k] + paethbranchless(a[k], prev[i + k], prev[i + k - B]));
}

// Any other pixel size (only reachable through unusual headers).
void genericrow(uint8_t type, const uint8_t* src, const uint8_t* prev, uint8_t* dst, uint32_t length, uint32_t bpp)
{
    for (uint32_t i = 0; i < length; ++i) {
        const int a = i >= bpp ? dst[i - bpp] : 0;
        const int b = prev[i];
        const int c = i >= bpp ? prev[i - bpp] : 0;
        int predictor = 0;
        switch (type) {
        case 1: predictor = a; break;
        case 2: predictor = b; break;
        case 3: predictor = (a + b) >> 1; break;
        case 4: predictor = paethpredictor(a, b, c); break;
        default: break;
        }
        dst[i] = static_cast<uint8_t>(src[i] + predictor);
    }
}

#if defined(__GNUC__)
// Pixels of 2 to 8 bytes are rebuilt a whole pixel per step in vector
// registers (the compiler's vector extension): eight bytes are loaded and
// stored, of which the first B are the pixel; the rest is overwritten by the
// pixels after it, and the last pixels of the row go byte by byte.
#define SELFSHOW_PIXEL_VECTORS 1

typedef uint8_t bytes8 __attribute__((vector_size(8)));
typedef int16_t words8 __attribute__((vector_size(16)));

inline bytes8 loadbytes(const uint8_t* p)
{
    bytes8 v;
    std::memcpy(&v, p, 8);
    return v;
}

inline words8 loadwords(const uint8_t* p) { return __builtin_convertvector(loadbytes(p), words8); }

inline void storewords(uint8_t* p, words8 v)
{
    const bytes8 b = __builtin_convertvector(v, bytes8);
    std::memcpy(p, &b, 8);
}

inline words8 absolute(words8 v)
{
    const words8 n = -v;
    return v > n ? v : n;
}

// The bytes from i on, one at a time, reading the left pixel back from dst.
inline void tailbytes(uint8_t type, const uint8_t* src, const uint8_t* prev, uint8_t* dst, uint32_t i, uint32_t length,
                      uint32_t bpp)
{
    for (; i < length; ++i) {
        const uint32_t a = dst[i - bpp];
        if (type == 1) {
            dst[i] = static_cast<uint8_t>(src[i] + a);
            continue;
        }
        const uint32_t b = prev[i], c = prev[i - bpp];
        dst[i] = static_cast<uint8_t>(src[i] + (type == 3 ? (a + b) >> 1 : paethbranchless(a, b, c)));
    }
}

template <uint32_t B> void subvector(const uint8_t* __restrict src, uint8_t* __restrict dst, uint32_t length)
{
    std::memcpy(dst, src, B);
    bytes8 a = {};
    std::memcpy(&a, dst, B);
    uint32_t i = B;
    for (; i + 8 <= length; i += B) {
        a += loadbytes(src + i);
        std::memcpy(dst + i, &a, 8);
    }
    tailbytes(1, src, nullptr, dst, i, length, B);
}

template <uint32_t B>
void averagevector(const uint8_t* __restrict src, const uint8_t* __restrict prev, uint8_t* __restrict dst,
                   uint32_t length)
{
    for (uint32_t k = 0; k < B; ++k) dst[k] = static_cast<uint8_t>(src[k] + (prev[k] >> 1));
    bytes8 first = {};
    std::memcpy(&first, dst, B);
    words8 a = __builtin_convertvector(first, words8);
    const words8 low = {255, 255, 255, 255, 255, 255, 255, 255};
    uint32_t i = B;
    for (; i + 8 <= length; i += B) {
        a = (loadwords(src + i) + ((a + loadwords(prev + i)) >> 1)) & low;
        storewords(dst + i, a);
    }
    tailbytes(3, src, prev, dst, i, length, B);
}

template <uint32_t B>
void paethvector(const uint8_t* __restrict src, const uint8_t* __restrict prev, uint8_t* __restrict dst,
                 uint32_t length)
{
    for (uint32_t k = 0; k < B; ++k) dst[k] = static_cast<uint8_t>(src[k] + prev[k]);
    bytes8 first = {};
    std::memcpy(&first, dst, B);
    words8 a = __builtin_convertvector(first, words8);
    const words8 low = {255, 255, 255, 255, 255, 255, 255, 255};
    uint32_t i = B;
    for (; i + 8 <= length; i += B) {
        const words8 b = loadwords(prev + i), c = loadwords(prev + i - B);
        const words8 d = b - c, pa = absolute(d); // off the chain
        const words8 e = a - c, pb = absolute(e), pc = absolute(d + e);
        const words8 bc = pb <= pc ? b : c;
        const words8 p = ((pa <= pb) & (pa <= pc)) ? a : bc;
        a = (loadwords(src + i) + p) & low;
        storewords(dst + i, a);
    }
    tailbytes(4, src, prev, dst, i, length, B);
}
#endif

template <uint32_t B>
void unfilterbpp(uint8_t type, const uint8_t* src, const uint8_t* prev, uint8_t* dst, uint32_t length)
{
#ifdef SELFSHOW_PIXEL_VECTORS
    if (B >= 2 && length >= B) {
        switch (type) {
        case 1: subvector<B>(src, dst, length); return;
        case 3: averagevector<B>(src, prev, dst, length); return;
        case 4: paethvector<B>(src, prev, dst, length); return;
        default: break;
        }
    }
#endif
    switch (type) {
    case 1: subrow<B>(src, dst, length); break;
    case 2: uprow(src, prev, dst, length); break;
    case 3: averagerow<B>(src, prev, dst, length); break;
    case 4: paethrow<B>(src, prev, dst, length); break;
    default: std::memcpy(dst, src, length); break;
    }
}

} // namespace

void unfilterrow(uint8_t filtertype, const uint8_t* src, const uint8_t* prev, uint8_t* dst, uint32_t length,
                 uint32_t bpp)
{
    if (length == 0) return;
    switch (bpp) {
    case 1: unfilterbpp<1>(filtertype, src, prev, dst, length); break;
    case 2: unfilterbpp<2>(filtertype, src, prev, dst, length); break;
    case 3: unfilterbpp<3>(filtertype, src, prev, dst, length); break;
    case 4: unfilterbpp<4>(filtertype, src, prev, dst, length); break;
    case 6: unfilterbpp<6>(filtertype, src, prev, dst, length); break;
    case 8: unfilterbpp<8>(filtertype, src, prev, dst, length); break;
    default:
        if (filtertype > 4)
            std::memcpy(dst, src, length);
        else
            genericrow(filtertype, src, prev, dst, length, std::max(bpp, 1u));
        break;
    }
}

double power(double x, double y)
{
    if (y == 0) return 1;
    if (x == 0) return 0;
    if (y == 1) return x;
    const double magnitude = std::fabs(y);
    if (magnitude == std::floor(magnitude) && magnitude <= 1024) {
        double r = 1;
        for (int i = 0; i < static_cast<int>(magnitude); ++i) r *= x;
        return y < 0 ? 1 / r : r;
    }
    const double r = std::exp(magnitude * std::log(x));
    return y < 0 ? 1 / r : r;
}

double gammaexponent(double filegammavalue, double displaygammavalue)
{
    // A gamma of 0 (a zero gamma chunk, "/GA0") means no correction.
    const double product = filegammavalue * displaygammavalue;
    if (filegammavalue == 0 || displaygammavalue == 0 || !std::isfinite(product) || product == 0) return 1;
    const double e = 1 / product;
    return std::isfinite(e) ? e : 1;
}

void makegammatable(int m, double e, uint8_t* table)
{
    for (int i = 0; i < 256; ++i) {
        double v = m * power(static_cast<double>(i) / m, e);
        if (v > m) v = m;
        if (!(v >= 0)) // below 0, or not a number
            v = 0;
        table[i] = static_cast<uint8_t>(std::round(v)); // halves away from zero
    }
}

} // namespace selfshow::png
