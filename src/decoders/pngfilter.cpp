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
// The left pixel (a) and the upper-left one (c) live in registers, so each
// byte waits only on the same byte of the pixel before.

inline uint8_t paethpredictor(int a, int b, int c)
{
    const int pa = std::abs(b - c);         // |p - a| with p = a + b - c
    const int pb = std::abs(a - c);         // |p - b|
    const int pc = std::abs(a + b - 2 * c); // |p - c|
    if (pa <= pb && pa <= pc)
        return uint8_t(a);
    return uint8_t(pb <= pc ? b : c);
}

template <uint32_t B>
void subrow(const uint8_t* src, uint8_t* dst, uint32_t length)
{
    uint8_t a[B] = {};
    uint32_t i = 0;
    for (; i + B <= length; i += B)
        for (uint32_t k = 0; k < B; ++k)
            dst[i + k] = a[k] = uint8_t(src[i + k] + a[k]);
    for (uint32_t k = 0; i + k < length; ++k)
        dst[i + k] = uint8_t(src[i + k] + a[k]);
}

void uprow(const uint8_t* src, const uint8_t* prev, uint8_t* dst, uint32_t length)
{
    for (uint32_t i = 0; i < length; ++i)
        dst[i] = uint8_t(src[i] + prev[i]);
}

template <uint32_t B>
void averagerow(const uint8_t* src, const uint8_t* prev, uint8_t* dst, uint32_t length)
{
    uint8_t a[B] = {};
    uint32_t i = 0;
    for (; i + B <= length; i += B)
        for (uint32_t k = 0; k < B; ++k)
            dst[i + k] = a[k] = uint8_t(src[i + k] + ((a[k] + prev[i + k]) >> 1));
    for (uint32_t k = 0; i + k < length; ++k)
        dst[i + k] = uint8_t(src[i + k] + ((a[k] + prev[i + k]) >> 1));
}

template <uint32_t B>
void paethrow(const uint8_t* src, const uint8_t* prev, uint8_t* dst, uint32_t length)
{
    uint8_t a[B] = {}, c[B] = {};
    uint32_t i = 0;
    for (; i + B <= length; i += B)
        for (uint32_t k = 0; k < B; ++k) {
            const uint8_t b = prev[i + k];
            dst[i + k] = a[k] = uint8_t(src[i + k] + paethpredictor(a[k], b, c[k]));
            c[k] = b;
        }
    for (uint32_t k = 0; i + k < length; ++k)
        dst[i + k] = uint8_t(src[i + k] + paethpredictor(a[k], prev[i + k], c[k]));
}

// Any other pixel size (only reachable through unusual headers).
void genericrow(uint8_t type, const uint8_t* src, const uint8_t* prev, uint8_t* dst, uint32_t length,
                uint32_t bpp)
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
        dst[i] = uint8_t(src[i] + predictor);
    }
}

template <uint32_t B>
void unfilterbpp(uint8_t type, const uint8_t* src, const uint8_t* prev, uint8_t* dst, uint32_t length)
{
    switch (type) {
    case 1: subrow<B>(src, dst, length); break;
    case 2: uprow(src, prev, dst, length); break;
    case 3: averagerow<B>(src, prev, dst, length); break;
    case 4: paethrow<B>(src, prev, dst, length); break;
    default: std::memcpy(dst, src, length); break;
    }
}

} // namespace

void unfilterrow(uint8_t filtertype, const uint8_t* src, const uint8_t* prev, uint8_t* dst,
                 uint32_t length, uint32_t bpp)
{
    if (length == 0)
        return;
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
    if (y == 0)
        return 1;
    if (x == 0)
        return 0;
    if (y == 1)
        return x;
    const double magnitude = std::fabs(y);
    if (magnitude == std::floor(magnitude) && magnitude <= 1024) {
        double r = 1;
        for (int i = 0; i < int(magnitude); ++i)
            r *= x;
        return y < 0 ? 1 / r : r;
    }
    const double r = std::exp(magnitude * std::log(x));
    return y < 0 ? 1 / r : r;
}

double gammaexponent(double filegammavalue, double displaygammavalue)
{
    // A gamma of 0 (a zero gamma chunk, "/GA0") means no correction.
    const double product = filegammavalue * displaygammavalue;
    if (filegammavalue == 0 || displaygammavalue == 0 || !std::isfinite(product) || product == 0)
        return 1;
    const double e = 1 / product;
    return std::isfinite(e) ? e : 1;
}

void makegammatable(int m, double e, uint8_t* table)
{
    for (int i = 0; i < 256; ++i) {
        double v = m * power(double(i) / m, e);
        if (v > m)
            v = m;
        if (!(v >= 0))      // below 0, or not a number
            v = 0;
        table[i] = uint8_t(std::round(v));     // halves away from zero
    }
}

} // namespace selfshow::png
