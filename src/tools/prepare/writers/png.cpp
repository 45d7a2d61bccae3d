// The PNG writer: 8-bit RGB, RGBA or palette pictures with a gAMA chunk,
// each row under the filter that suits it.
#include "base/formats.h"
#include "tools/prepare/codec.h"
#include "tools/prepare/halves.h"
#include "tools/prepare/writers/writers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tools::convert {

namespace {

inline uint8_t paeth(int a, int b, int c)
{
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// The bytes of one row under one filter: `predict` gives the prediction of
// byte i from a (left), b (up) and c (up-left).  One loop per filter, so that
// the compiler makes each a straight run of vector instructions.
template <class Predict>
void residuals(const uint8_t* row, const uint8_t* prev, size_t n, size_t bpp, uint8_t* out, Predict predict)
{
    const size_t first = std::min(bpp, n); // the first pixel has nothing on its left
    for (size_t i = 0; i < first; i++) out[i] = static_cast<uint8_t>(row[i] - predict(0, prev[i], 0));
    for (size_t i = first; i < n; i++)
        out[i] = static_cast<uint8_t>(row[i] - predict(row[i - bpp], prev[i], prev[i - bpp]));
}

// The bytes taken as signed, their magnitudes added up: with SSE2 sixteen
// at a time (the smaller of v and -v, summed by psadbw).
uint64_t magnitude(const uint8_t* v, size_t n)
{
    uint64_t sum = 0;
    size_t i = 0;
#if defined(__SSE2__)
    __m128i acc = _mm_setzero_si128();
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i));
        acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_min_epu8(x, _mm_sub_epi8(zero, x)), zero));
    }
    sum = static_cast<uint64_t>(_mm_cvtsi128_si64(acc)) +
        static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc)));
#endif
    for (; i < n; i++) sum += v[i] < 128 ? v[i] : 256u - v[i];
    return sum;
}

// Filters one row into out (filter byte first) under each of the five
// filters and keeps the one whose bytes, taken as signed, add up smallest;
// prev is the row above (zeros for the first).
void filterrow(const uint8_t* row, const uint8_t* prev, size_t n, size_t bpp, uint8_t* out, uint8_t* work)
{
    uint64_t best = ~static_cast<uint64_t>(0);
    auto keep = [&](uint8_t type) {
        const uint64_t sum = magnitude(work, n);
        if (sum >= best) return;
        best = sum;
        out[0] = type;
        std::memcpy(out + 1, work, n);
    };
    residuals(row, prev, n, bpp, work, [](int, int, int) { return 0; });
    keep(0);
    residuals(row, prev, n, bpp, work, [](int a, int, int) { return a; });
    keep(1);
    residuals(row, prev, n, bpp, work, [](int, int b, int) { return b; });
    keep(2);
    residuals(row, prev, n, bpp, work, [](int a, int b, int) { return (a + b) / 2; });
    keep(3);
    residuals(row, prev, n, bpp, work, [](int a, int b, int c) { return paeth(a, b, c); });
    keep(4);
}

} // namespace

Bytes pngimagedata(const Still& s, int level)
{
    const size_t n = s.rowbytes(), bpp = s.bpp();
    Bytes filtered((n + 1) * s.height), zeros(n, 0);
    // The rows in two halves at once where that pays (a megabyte of them).
    inhalves(s.height, n * s.height >= (1u << 20) && s.kind != Still::Kind::palette, [&](size_t first, size_t end) {
        Bytes work(n);
        for (size_t y = first; y < end; y++) {
            const uint8_t* row = s.pixels.data() + n * y;
            uint8_t* out = filtered.data() + (n + 1) * y;
            if (s.kind == Still::Kind::palette) {
                out[0] = 0;
                std::memcpy(out + 1, row, n);
            } else {
                filterrow(row, y > 0 ? row - n : zeros.data(), n, bpp, out, work.data());
            }
        }
    });
    codec::Deflater deflater(level);
    if (!deflater.ok() || !deflater.put(filtered.data(), filtered.size(), true)) return {};
    return std::move(deflater.output());
}

Bytes writepng(const Still& s)
{
    const uint32_t gamma = s.colour.gamma != 0 ? s.colour.gamma : 45455;
    const Bytes data = pngimagedata(s);
    if (data.empty()) return {};
    Bytes png(selfshow::pngsignature.begin(), selfshow::pngsignature.end());
    png.reserve(data.size() + data.size() / 32768 * 12 + 1024 + s.palette.size() * 3);
    Bytes ihdr;
    putbe32(ihdr, s.width);
    putbe32(ihdr, s.height);
    const uint8_t colortype = s.kind == Still::Kind::rgb ? 2 : s.kind == Still::Kind::rgba ? 6 : 3;
    for (uint8_t b : {static_cast<uint8_t>(8), colortype, static_cast<uint8_t>(0), static_cast<uint8_t>(0),
                      static_cast<uint8_t>(0)})
        ihdr.push_back(b);
    putpngchunk(png, "IHDR", ihdr.data(), ihdr.size());
    Bytes g;
    putbe32(g, gamma);
    putpngchunk(png, "gAMA", g.data(), g.size());
    if (s.kind == Still::Kind::palette) {
        Bytes plte;
        for (const Colour& c : s.palette) plte.insert(plte.end(), c.begin(), c.end());
        putpngchunk(png, "PLTE", plte.data(), plte.size());
    }
    constexpr size_t idatbytes = 32768;
    for (size_t at = 0; at < data.size(); at += idatbytes)
        putpngchunk(png, "IDAT", data.data() + at, std::min(idatbytes, data.size() - at));
    putpngchunk(png, "IEND", nullptr, 0);
    return png;
}

void putpngchunk(Bytes& out, const char* type, const uint8_t* data, size_t length)
{
    putbe32(out, static_cast<uint32_t>(length));
    out.insert(out.end(), type, type + 4);
    if (length > 0) out.insert(out.end(), data, data + length);
    uint32_t crc = codec::crc32(0, reinterpret_cast<const uint8_t*>(type), 4);
    putbe32(out, codec::crc32(crc, data, length));
}

} // namespace tools::convert
