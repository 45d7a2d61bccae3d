// The row-level routines alone: the filters for every pixel size against a
// byte-by-byte model, the Paeth ties, and the gamma tables.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "decoders/pngint.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace selfshow::png;

// The filters as the PNG format defines them, one byte at a time.
Bytes model(uint8_t type, const Bytes& src, const Bytes& prev, uint32_t bpp)
{
    Bytes out(src.size());
    for (size_t i = 0; i < src.size(); ++i) {
        const int a = i >= bpp ? out[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
        int p = 0;
        switch (type) {
        case 1: p = a; break;
        case 2: p = b; break;
        case 3: p = (a + b) / 2; break;
        case 4: {
            const int q = a + b - c, pa = std::abs(q - a), pb = std::abs(q - b), pc = std::abs(q - c);
            p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            break;
        }
        default: break;
        }
        out[i] = static_cast<uint8_t>(src[i] + p);
    }
    return out;
}

TEST(Unfilter, EveryTypeAndPixelSize)
{
    std::mt19937 rng(5);
    for (uint32_t bpp : {1u, 2u, 3u, 4u, 5u, 6u, 8u})
        for (uint32_t length : {0u, 1u, bpp - 1, bpp, bpp + 1, 17u, 1000u})
            for (uint8_t type = 0; type <= 6; ++type)
                for (int trial = 0; trial < 4; ++trial) {
                    Bytes src(length), prev(length);
                    for (size_t i = 0; i < length; ++i) {
                        // Few distinct values, so predictors tie often.
                        src[i] = static_cast<uint8_t>(trial < 2 ? rng() % 3 * 100 : rng());
                        prev[i] = static_cast<uint8_t>(trial < 2 ? rng() % 3 * 100 : rng());
                    }
                    Bytes dst(length + 1, 0xEE);
                    unfilterrow(type, src.data(), prev.data(), dst.data(), length, bpp);
                    EXPECT_TRUE(Bytes(dst.begin(), dst.begin() + length) == model(type, src, prev, bpp))
                        << "type " << static_cast<int>(type) << " bpp " << bpp << " length " << length;
                    EXPECT_EQ(dst[length], 0xEE) << "wrote past the row";
                }
}

// Paeth prefers the left byte, then the one above, then the upper left.
TEST(Unfilter, PaethTieOrder)
{
    const struct {
        uint8_t a, b, c, predictor;
    } cases[] = {
        {10, 10, 10, 10},   // all equal
        {30, 30, 20, 30},   // pa = pb = 10 < pc: a
        {60, 120, 100, 60}, // pa = pc = 20 < pb: a
        {120, 60, 100, 60}, // pb = pc = 20 < pa: b
        {10, 20, 15, 15},   // pa = pb = 5, pc = 0: c
        {10, 20, 10, 20},   // b
        {20, 10, 10, 20},   // a
        {0, 255, 128, 128}, // pc = 1: c
        {100, 50, 25, 100}, // pa = 25 < pb, pc: a
        {50, 100, 0, 100},  // pb = 50 < pa, pc: b
        {255, 255, 0, 255}, // p = 510 leaves the byte range
        {0, 0, 255, 0},     // p = -255
    };
    for (const auto& t : cases) {
        // Byte 1 of a row of one-byte pixels: the left byte is a, b is above, c above left.
        const Bytes prev = {t.c, t.b};
        const Bytes src = {static_cast<uint8_t>(t.a - t.c), 0};
        Bytes dst(2);
        unfilterrow(4, src.data(), prev.data(), dst.data(), 2, 1);
        ASSERT_EQ(dst[0], t.a); // the first byte's predictor is the one above
        EXPECT_EQ(dst[1], t.predictor) << static_cast<int>(t.a) << " " << static_cast<int>(t.b) << " "
                                       << static_cast<int>(t.c);
    }
}

TEST(Gamma, Tables)
{
    const struct {
        double filegamma, displaygamma;
        int top;
        std::vector<std::pair<int, int>> values;
    } cases[] = {
        {0.45, 2.2, 255, {{0, 0}, {1, 1}, {64, 63}, {128, 127}, {200, 200}, {254, 254}, {255, 255}}},
        {1.0, 2.2, 255, {{0, 0}, {1, 21}, {64, 136}, {128, 186}, {255, 255}}},
        {1.0, 2.2, 63, {{0, 0}, {1, 10}, {16, 34}, {32, 46}, {63, 63}, {64, 63}, {255, 63}}},
    };
    for (const auto& c : cases) {
        uint8_t table[256];
        makegammatable(c.top, gammaexponent(c.filegamma, c.displaygamma), table);
        for (auto [i, v] : c.values)
            EXPECT_EQ(table[i], v) << c.filegamma << " " << c.displaygamma << " " << c.top << " at " << i;
    }
    // A whole exponent: 255 x (128/255)^2 = 64.25.
    uint8_t square[256];
    makegammatable(255, 2.0, square);
    EXPECT_EQ(square[128], 64);
    EXPECT_EQ(square[16], 1);
    // A file gamma of 0.45455 with the default display exponent, or either
    // gamma 0: no correction.
    for (auto [fg, dg] : {std::pair{0.45455, 2.2}, std::pair{0.0, 2.2}, std::pair{0.45, 0.0}}) {
        uint8_t table[256];
        makegammatable(255, gammaexponent(fg, dg), table);
        for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], i) << fg << " " << dg;
        makegammatable(63, gammaexponent(fg, dg), table);
        for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], std::min(i, 63)) << fg << " " << dg;
    }
    // Exponents that are not numbers, or negative ones, stay inside the range.
    for (double dg : {-2.2, 1e308, std::nan("")}) {
        uint8_t table[256];
        makegammatable(255, gammaexponent(0.45, dg), table);
        EXPECT_EQ(table[0], 0) << dg;
    }
}

TEST(Gamma, Power)
{
    EXPECT_EQ(power(0, 0), 1);
    EXPECT_EQ(power(0, 2.5), 0);
    EXPECT_EQ(power(0.3, 1), 0.3);
    EXPECT_EQ(power(0.5, 3), 0.125);
    EXPECT_EQ(power(0.5, -2), 4);
    EXPECT_NEAR(power(0.25, 0.5), 0.5, 1e-15);
    EXPECT_NEAR(power(0.25, -0.5), 2, 1e-14);
}

} // namespace
