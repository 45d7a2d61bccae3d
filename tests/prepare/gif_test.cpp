// The GIF reader's own LZW decoder, on streams of the shapes encoders write
// (made here by a plain encoder of the test's own): every pixel comes out as
// it went in; and data it cannot decode end with the reason.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tools/prepare/prepare.h"
#include "tools/prepare/readers/readers.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Codes of varying width, least significant bit first.
struct Bits {
    Bytes bytes;
    uint64_t at = 0;
    void put(uint32_t code, unsigned width)
    {
        for (unsigned i = 0; i < width; i++, at++) {
            if (at % 8 == 0) bytes.push_back(0);
            bytes.back() |= static_cast<uint8_t>((code >> i & 1) << (at % 8));
        }
    }
};

struct Encoding {
    unsigned minimum = 8;      // the code size
    bool clearwhenfull = true; // a clear code when the table is full; else the full table is kept
    size_t clearevery = 0;     // a clear code after so many codes as well (0: never)
    bool end = true;           // the end code after the last
};

// LZW as GIF has it: a clear code first, the table grown by one entry a
// code, the codes one bit wider once the next entry needs it.
Bytes lzw(const Bytes& pixels, const Encoding& e)
{
    const uint32_t clear = 1u << e.minimum;
    Bits out;
    std::map<std::pair<uint32_t, uint8_t>, uint32_t> table;
    uint32_t next = clear + 2;
    unsigned width = e.minimum + 1;
    size_t codes = 0;
    auto emit = [&](uint32_t code) {
        out.put(code, width);
        codes++;
    };
    auto reset = [&] {
        emit(clear);
        table.clear();
        next = clear + 2;
        width = e.minimum + 1;
    };
    reset();
    uint32_t w = pixels[0];
    for (size_t i = 1; i < pixels.size(); i++) {
        const uint8_t p = pixels[i];
        if (const auto found = table.find({w, p}); found != table.end()) {
            w = found->second;
            continue;
        }
        emit(w);
        if (next < 4096) {
            table[{w, p}] = next++;
            if (next > 1u << width && width < 12) width++;
        } else if (e.clearwhenfull) {
            reset();
        }
        if (e.clearevery && codes % e.clearevery == 0) reset();
        w = p;
    }
    emit(w);
    if (e.end) emit(clear + 1);
    return out.bytes;
}

// A GIF of one frame covering its screen, its colour table of 2^bits
// colours, its data as given (in blocks of at most 255 bytes).
Bytes gif(uint16_t w, uint16_t h, unsigned bits, unsigned minimum, const Bytes& data, uint8_t last = 0x3B)
{
    Bytes f = {'G', 'I', 'F', '8', '9', 'a'};
    auto word = [&](uint16_t v) {
        f.push_back(static_cast<uint8_t>(v));
        f.push_back(static_cast<uint8_t>(v >> 8));
    };
    word(w);
    word(h);
    f.push_back(static_cast<uint8_t>(0x80 | (bits - 1)));
    f.push_back(0);
    f.push_back(0);
    for (uint32_t i = 0; i < 1u << bits; i++)
        for (uint32_t k = 0; k < 3; k++) f.push_back(static_cast<uint8_t>(i * (k + 1)));
    f.push_back(0x2C);
    word(0);
    word(0);
    word(w);
    word(h);
    f.push_back(0);
    f.push_back(static_cast<uint8_t>(minimum));
    for (size_t at = 0; at < data.size(); at += 255) {
        const size_t n = std::min<size_t>(255, data.size() - at);
        f.push_back(static_cast<uint8_t>(n));
        f.insert(f.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                 data.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    f.push_back(0);
    f.push_back(last);
    return f;
}

Bytes noise(size_t n, uint32_t colours, uint32_t seed)
{
    Bytes p(n);
    for (uint8_t& v : p) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<uint8_t>((seed >> 16) % colours);
    }
    return p;
}

TEST(Gif, LzwStreamsOfEveryShapeDecode)
{
    constexpr uint16_t w = 300, h = 200;
    Bytes runs(w * h);
    for (size_t i = 0; i < runs.size(); i++) runs[i] = static_cast<uint8_t>(i / 37 % 4);
    struct Case {
        const char* name;
        Bytes pixels;
        unsigned bits;
        Encoding encoding;
    };
    const Case cases[] = {
        // Long runs: codes that stand for the entry made by themselves.
        {"runs of 4 colours, 2-bit codes", runs, 2, {2}},
        {"noise of 256 colours, cleared when the table is full", noise(w * h, 256, 1), 8, {8}},
        {"noise, the full table kept", noise(w * h, 256, 2), 8, {8, false}},
        {"noise of 16 colours, the full table kept", noise(w * h, 16, 3), 4, {4, false}},
        {"clear codes here and there", noise(w * h, 7, 4), 3, {3, true, 777}},
        {"no end code", noise(w * h, 256, 5), 8, {8, true, 0, false}},
        {"1-bit codes", noise(w * h, 2, 6), 1, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tools::convert::Still still;
        tools::convert::Movie movie;
        tools::convert::Report report;
        report.maxpixels = 1u << 27;
        ASSERT_TRUE(tools::convert::readgif(gif(w, h, c.bits, c.encoding.minimum, lzw(c.pixels, c.encoding)), still,
                                            movie, report))
            << report.error;
        ASSERT_EQ(still.kind, tools::convert::Still::Kind::palette);
        EXPECT_TRUE(still.pixels == c.pixels);
    }
}

TEST(Gif, DataThatCannotBeDecodedEndWithTheReason)
{
    auto codes = [](std::initializer_list<uint32_t> list, unsigned width) {
        Bits b;
        for (uint32_t c : list) b.put(c, width);
        return b.bytes;
    };
    const Bytes half = lzw(noise(50, 4, 9), {2});
    struct Case {
        const char* name;
        Bytes file;
        std::string error;
    };
    const Case cases[] = {
        {"a code beyond the table", gif(4, 4, 2, 2, codes({4, 1, 7}, 3)),
         "GIF: damaged: a frame's data hold an LZW code not in its table"},
        {"a code for an entry right after a clear code", gif(4, 4, 2, 2, codes({4, 6}, 3)),
         "GIF: damaged: a frame's data hold an LZW code not in its table"},
        {"the end code before the last pixel", gif(10, 10, 2, 2, half),
         "GIF: damaged: a frame's data end before its last pixel"},
        {"the data end before the last pixel", gif(10, 10, 2, 2, Bytes(half.begin(), half.end() - 2)),
         "GIF: damaged: a frame's data end before its last pixel"},
        {"a code size of 12", gif(4, 4, 2, 12, codes({4, 1}, 3)), "GIF: damaged: a frame's LZW codes start at 12 bits"},
        {"a record of no known type", gif(5, 10, 2, 2, half, 0x99), "GIF: damaged: a record of no known type (0x99)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tools::prepare(c.file).error, c.error);
    }
}

} // namespace
