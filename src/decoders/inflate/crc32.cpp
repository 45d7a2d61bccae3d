// Table-driven CRC-32, sixteen bytes per step ("slicing by 16"): table 0 is
// the classic byte table, table k advances a byte by k further zero bytes.
#include "decoders/inflate/crc32.h"

#include <array>
#include <bit>
#include <cstring>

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

} // namespace

uint32_t crc32update(uint32_t crc, const uint8_t* bytes, size_t count)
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

} // namespace selfshow
