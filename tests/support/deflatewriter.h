// Hand-made deflate streams for the inflate tests: a bit writer, fixed-code
// symbols and dynamic blocks built from given code lengths.
#pragma once

#include <cstdint>
#include <vector>

namespace pngtest {

struct BitWriter {
    std::vector<uint8_t> bytes;
    uint32_t bitpos = 0;

    void bits(uint32_t value, uint32_t n) // least significant bit first
    {
        for (uint32_t i = 0; i < n; ++i) {
            if (bitpos % 8 == 0) bytes.push_back(0);
            if ((value >> i) & 1) bytes.back() |= static_cast<uint8_t>(1u << (bitpos % 8));
            ++bitpos;
        }
    }
    void code(uint32_t code, uint32_t length) // a Huffman code, first bit its high bit
    {
        for (uint32_t i = length; i-- > 0;) bits((code >> i) & 1, 1);
    }
    void align() { bitpos = (bitpos + 7) / 8 * 8; }
    void byte(uint8_t b)
    {
        align();
        bytes.push_back(b);
        bitpos += 8;
    }
};

// The canonical codes of a set of code lengths.
inline std::vector<uint32_t> canonicalcodes(const std::vector<uint8_t>& lengths)
{
    uint32_t count[16] = {}, next[16] = {};
    for (uint8_t l : lengths) ++count[l];
    count[0] = 0;
    uint32_t code = 0;
    for (int l = 1; l < 16; ++l) {
        code = (code + count[l - 1]) << 1;
        next[l] = code;
    }
    std::vector<uint32_t> codes(lengths.size());
    for (size_t i = 0; i < lengths.size(); ++i)
        if (lengths[i]) codes[i] = next[lengths[i]]++;
    return codes;
}

// Symbols of the fixed code.
inline void fixedliteral(BitWriter& w, uint32_t symbol)
{
    if (symbol < 144)
        w.code(0x30 + symbol, 8);
    else if (symbol < 256)
        w.code(0x190 + symbol - 144, 9);
    else if (symbol < 280)
        w.code(symbol - 256, 7);
    else
        w.code(0xC0 + symbol - 280, 8);
}

constexpr uint16_t lengthbases[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t lengthextras[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t distbases[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t distextras[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// A match in a fixed block: length 3-258, distance 1-32768.
inline void fixedmatch(BitWriter& w, uint32_t length, uint32_t dist)
{
    int lc = 28;
    while (lengthbases[lc] > length) --lc;
    if (length == 258) lc = 28;
    fixedliteral(w, static_cast<uint32_t>(257 + lc));
    w.bits(length - lengthbases[lc], lengthextras[lc]);
    int dc = 29;
    while (distbases[dc] > dist) --dc;
    w.code(static_cast<uint32_t>(dc), 5);
    w.bits(dist - distbases[dc], distextras[dc]);
}

// The header of a dynamic block whose literal/length and distance lengths
// are sent one by one with a code-length code of 16 four-bit codes.
inline void dynamicheader(BitWriter& w, bool last, const std::vector<uint8_t>& litlengths,
                          const std::vector<uint8_t>& distlengths)
{
    w.bits(last ? 1 : 0, 1);
    w.bits(2, 2);
    w.bits(static_cast<uint32_t>(litlengths.size() - 257), 5);
    w.bits(static_cast<uint32_t>(distlengths.size() - 1), 5);
    w.bits(19 - 4, 4);
    static const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    for (uint8_t sym : order) w.bits(sym < 16 ? 4 : 0, 3);
    for (uint8_t l : litlengths) w.code(l, 4);
    for (uint8_t l : distlengths) w.code(l, 4);
}

inline std::vector<uint8_t> zlibwrap(const std::vector<uint8_t>& deflate)
{
    std::vector<uint8_t> z = {0x78, 0x01};
    z.insert(z.end(), deflate.begin(), deflate.end());
    z.insert(z.end(), {0, 0, 0, 0}); // check value: never compared
    return z;
}

} // namespace pngtest
