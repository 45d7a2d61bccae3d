// CRC-32 by tables, sixteen bytes per step ("slicing by 16"): table 0 is the
// classic byte table, table k advances a byte by k further zero bytes; and by
// carry-less multiplication, where the processor has it: blocks of 16 bytes
// are folded forward over the data (a block times x^D mod P lands D bits
// further on), several blocks side by side, then reduced to the register.
#include "decoders/inflate/crc32.h"
#include "platform/pc.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__) && !defined(__EMSCRIPTEN__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define SELFSHOW_CARRYLESS 1
#else
#define SELFSHOW_CARRYLESS 0
#endif

namespace selfshow {

static_assert(std::endian::native == std::endian::little, "the words are read little-endian");

namespace {

constexpr uint32_t polynomial = 0xEDB88320u;

using CrcTables = std::array<std::array<uint32_t, 256>, 16>;

constexpr CrcTables maketables()
{
    CrcTables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ polynomial : c >> 1;
        t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i)
        for (size_t k = 1; k < 16; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

constexpr CrcTables tables = maketables();

// Product of two polynomials modulo the CRC polynomial, reflected form
// (bit 31 is x^0).
uint32_t multiply(uint32_t a, uint32_t b)
{
    uint32_t product = 0;
    for (uint32_t bit = 0x80000000u; bit != 0; bit >>= 1) {
        if (a & bit) product ^= b;
        b = (b & 1) ? (b >> 1) ^ polynomial : b >> 1;
    }
    return product;
}

uint32_t tableupdate(uint32_t crc, const uint8_t* bytes, size_t count)
{
    while (count >= 16) {
        uint32_t w0, w1, w2, w3;
        std::memcpy(&w0, bytes, 4);
        std::memcpy(&w1, bytes + 4, 4);
        std::memcpy(&w2, bytes + 8, 4);
        std::memcpy(&w3, bytes + 12, 4);
        w0 ^= crc;
        crc = tables[15][w0 & 0xFF] ^ tables[14][(w0 >> 8) & 0xFF] ^ tables[13][(w0 >> 16) & 0xFF] ^
            tables[12][w0 >> 24] ^ tables[11][w1 & 0xFF] ^ tables[10][(w1 >> 8) & 0xFF] ^ tables[9][(w1 >> 16) & 0xFF] ^
            tables[8][w1 >> 24] ^ tables[7][w2 & 0xFF] ^ tables[6][(w2 >> 8) & 0xFF] ^ tables[5][(w2 >> 16) & 0xFF] ^
            tables[4][w2 >> 24] ^ tables[3][w3 & 0xFF] ^ tables[2][(w3 >> 8) & 0xFF] ^ tables[1][(w3 >> 16) & 0xFF] ^
            tables[0][w3 >> 24];
        bytes += 16;
        count -= 16;
    }
    while (count-- > 0) crc = tables[0][(crc ^ *bytes++) & 0xFF] ^ (crc >> 8);
    return crc;
}

#if SELFSHOW_CARRYLESS
// ------------------------------------------------------- carry-less folding
// The constants, in the reflected form the registers hold: x^n mod P for the
// folding distances, bit-reversed over 32 bits and moved up by one (a
// product of two reflected values comes out one bit low); and for the
// last step (Barrett's reduction) P itself and floor(x^64 / P), reversed
// over 33 bits.
constexpr uint64_t wholepolynomial = 0x104C11DB7ull; // P with its x^32, in the normal bit order

constexpr uint64_t xpowermod(uint32_t n)
{
    uint64_t r = 1; // x^0, in the normal bit order
    for (uint32_t i = 0; i < n; ++i) {
        r <<= 1;
        if (r & (uint64_t{1} << 32)) r ^= wholepolynomial;
    }
    return r;
}

constexpr uint64_t reversed(uint64_t v, uint32_t bits)
{
    uint64_t r = 0;
    for (uint32_t i = 0; i < bits; ++i)
        if (v & (uint64_t{1} << i)) r |= uint64_t{1} << (bits - 1 - i);
    return r;
}

constexpr uint64_t foldconstant(uint32_t n) { return reversed(xpowermod(n), 32) << 1; }

// floor(x^64 / P) by long division.
constexpr uint64_t barrettquotient()
{
    uint64_t remainder = 0, quotient = 0;
    for (int bit = 64; bit >= 0; --bit) {
        remainder = (remainder << 1) | (bit == 64 ? 1 : 0);
        quotient <<= 1;
        if (remainder & (uint64_t{1} << 32)) {
            remainder ^= wholepolynomial;
            quotient |= 1;
        }
    }
    return quotient;
}

// Folding a 16-byte block forward by `bits`: its low half times
// foldconstant(bits + 32), its high half times foldconstant(bits - 32).
struct FoldPair {
    uint64_t low, high;
};
constexpr FoldPair foldby(uint32_t bits) { return {foldconstant(bits + 32), foldconstant(bits - 32)}; }

constexpr FoldPair fold512 = foldby(512); // four blocks side by side
constexpr FoldPair fold128 = foldby(128);
constexpr uint64_t fold64 = foldconstant(64);
constexpr uint64_t reflectedpoly = reversed(wholepolynomial, 33);
constexpr uint64_t reflectedquotient = reversed(barrettquotient(), 33);

#define SELFSHOW_CLMUL gnu::target("pclmul,sse4.1")
#define SELFSHOW_WIDECLMUL gnu::target("pclmul,sse4.1,avx2,avx512f,avx512bw,avx512vl,vpclmulqdq")

[[SELFSHOW_CLMUL]] inline __m128i pair(const FoldPair& k)
{
    return _mm_set_epi64x(static_cast<long long>(k.high), static_cast<long long>(k.low));
}

// The block `x` moved forward by the distance of k and added to `next`.
[[SELFSHOW_CLMUL]] inline __m128i fold(__m128i x, __m128i k, __m128i next)
{
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

[[SELFSHOW_CLMUL]] inline __m128i load(const uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// One 16-byte block left: folded into 64 bits, then reduced to 32.
[[SELFSHOW_CLMUL]] uint32_t reduce(__m128i x)
{
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
    // 128 bits to 96: the low half times x^(64+32)'s constant onto the high.
    __m128i t = _mm_clmulepi64_si128(x, pair(fold128), 0x10);
    x = _mm_xor_si128(_mm_srli_si128(x, 8), t);
    // 96 to 64.
    t = _mm_srli_si128(x, 4);
    x = _mm_clmulepi64_si128(_mm_and_si128(x, low32), _mm_set_epi64x(0, static_cast<long long>(fold64)), 0x00);
    x = _mm_xor_si128(x, t);
    // Barrett: the quotient's estimate times P taken off leaves the register.
    const __m128i barrett =
        _mm_set_epi64x(static_cast<long long>(reflectedquotient), static_cast<long long>(reflectedpoly));
    t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), barrett, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00);
    return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x, t), 1));
}

// At least 64 bytes: four blocks side by side, 64 bytes a step, then folded
// into one; whole blocks after that one by one.  The bytes of a last
// partial block are left for the tables (`count` says how many were taken).
[[SELFSHOW_CLMUL]] uint32_t carrylessupdate(uint32_t crc, const uint8_t* bytes, size_t& count)
{
    __m128i x0 = _mm_xor_si128(load(bytes), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x1 = load(bytes + 16), x2 = load(bytes + 32), x3 = load(bytes + 48);
    const uint8_t* p = bytes + 64;
    const uint8_t* const end = bytes + count;
    const __m128i k4 = pair(fold512);
    while (end - p >= 64) {
        x0 = fold(x0, k4, load(p));
        x1 = fold(x1, k4, load(p + 16));
        x2 = fold(x2, k4, load(p + 32));
        x3 = fold(x3, k4, load(p + 48));
        p += 64;
    }
    const __m128i k1 = pair(fold128);
    __m128i x = fold(fold(fold(x0, k1, x1), k1, x2), k1, x3);
    while (end - p >= 16) {
        x = fold(x, k1, load(p));
        p += 16;
    }
    count = static_cast<size_t>(end - p);
    return reduce(x);
}

[[SELFSHOW_WIDECLMUL]] inline __m512i widepair(const FoldPair& k)
{
    const auto low = static_cast<long long>(k.low), high = static_cast<long long>(k.high);
    return _mm512_set_epi64(high, low, high, low, high, low, high, low);
}

[[SELFSHOW_WIDECLMUL]] inline __m512i widefold(__m512i x, __m512i k, __m512i next)
{
    // (0x96: the three xored)
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k, 0x00), _mm512_clmulepi64_epi128(x, k, 0x11), next,
                                     0x96);
}

[[SELFSHOW_WIDECLMUL]] inline __m512i wideload(const uint8_t* p) { return _mm512_loadu_si512(p); }

// At least 256 bytes: four 64-byte registers side by side, 256 bytes a step,
// folded into one register, its four blocks into one, then as above.
[[SELFSHOW_WIDECLMUL]] uint32_t widecarrylessupdate(uint32_t crc, const uint8_t* bytes, size_t& count)
{
    __m512i x0 = _mm512_xor_si512(wideload(bytes), _mm512_castsi128_si512(_mm_cvtsi32_si128(static_cast<int>(crc))));
    __m512i x1 = wideload(bytes + 64), x2 = wideload(bytes + 128), x3 = wideload(bytes + 192);
    const uint8_t* p = bytes + 256;
    const uint8_t* const end = bytes + count;
    const __m512i k16 = widepair(foldby(2048));
    while (end - p >= 256) {
        x0 = widefold(x0, k16, wideload(p));
        x1 = widefold(x1, k16, wideload(p + 64));
        x2 = widefold(x2, k16, wideload(p + 128));
        x3 = widefold(x3, k16, wideload(p + 192));
        p += 256;
    }
    const __m512i k4 = widepair(fold512);
    __m512i x = widefold(widefold(widefold(x0, k4, x1), k4, x2), k4, x3);
    // The four blocks of x: the first three moved onto the last.
    const __m128i k3 = pair(foldby(384)), k2 = pair(foldby(256)), k1 = pair(fold128);
    alignas(64) __m128i lanes[4];
    _mm512_store_si512(lanes, x);
    __m128i b = fold(lanes[0], k3, lanes[3]);
    b = fold(lanes[1], k2, b);
    b = fold(lanes[2], k1, b);
    while (end - p >= 16) {
        b = fold(b, k1, load(p));
        p += 16;
    }
    count = static_cast<size_t>(end - p);
    return reduce(b);
}
#endif

} // namespace

uint32_t crc32update(uint32_t crc, const uint8_t* bytes, size_t count, CrcMethod method)
{
#if SELFSHOW_CARRYLESS
    const size_t whole = count;
    if (method == CrcMethod::widecarryless && count >= 256)
        crc = widecarrylessupdate(crc, bytes, count);
    else if (method != CrcMethod::table && count >= 64)
        crc = carrylessupdate(crc, bytes, count);
    bytes += whole - count;
#else
    (void)method;
#endif
    return tableupdate(crc, bytes, count);
}

uint32_t crc32zeros(uint32_t crc, uint64_t count)
{
    // A zero byte multiplies the register by x^8; count of them by x^(8 count),
    // built from the squares x^(8 * 2^k).
    uint32_t power = 0x00800000u; // x^8
    while (count != 0) {
        if (count & 1) crc = multiply(power, crc);
        power = multiply(power, power);
        count >>= 1;
    }
    return crc;
}

CrcMethod fastestcrc()
{
    const pc::HostCpu& cpu = pc::hostcpu();
    return cpu.widecarryless ? CrcMethod::widecarryless : cpu.carryless ? CrcMethod::carryless : CrcMethod::table;
}

} // namespace selfshow
