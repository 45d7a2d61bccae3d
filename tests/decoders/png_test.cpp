// The whole decoder on the emulated PC: its row store and palettes against
// libpng's decode with the gamma correction and colour order applied.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "support/pngfiles.h"

namespace {

using namespace pngtest;

struct Kind {
    int colortype, depth;
};
constexpr Kind kinds[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16},
                          {3, 1}, {3, 2}, {3, 4}, {3, 8}, {6, 8},  {6, 16}};

std::string describe(const Kind& k, uint32_t w, uint32_t h, bool interlace)
{
    return "type " + std::to_string(k.colortype) + " depth " + std::to_string(k.depth) + " " + std::to_string(w) + "x" +
        std::to_string(h) + (interlace ? " interlaced" : "");
}

void expectdecodes(const Bytes& png, int depth, const std::string& what, const DecodeOptions& o = {},
                   double filegamma = 0.45)
{
    const Reference ref = referencedecode(png);
    ASSERT_TRUE(ref.ok) << what;
    const Decoded d = decode(png, o);
    ASSERT_TRUE(d.returned) << what << ": " << d.output;
    EXPECT_EQ(d.exitcode, 0) << what;
    const Stored want = expectedrows(ref, depth, filegamma, o.displaygamma);
    EXPECT_EQ(comparestored(d.stored, want), "") << what;
    EXPECT_TRUE(d.palette == d.stored.basepalette) << what << ": the working palette differs";
    EXPECT_EQ(d.heapused, 0u) << what;
    EXPECT_EQ(d.storesalive, 0u) << what;
}

// Every colour type and depth, plain and interlaced, with libpng's adaptive
// filters, at sizes that leave Adam7 passes empty or partial.
TEST(PngDecode, EveryColourTypeAndDepth)
{
    const struct {
        uint32_t w, h;
    } sizes[] = {{1, 1}, {3, 3}, {10, 7}, {37, 23}, {64, 9}};
    uint32_t seed = 1;
    for (const Kind& k : kinds)
        for (auto [w, h] : sizes)
            for (bool interlace : {false, true}) {
                const Image im = makeimage(w, h, k.colortype, k.depth, seed++);
                WriteOptions o;
                o.interlace = interlace;
                expectdecodes(writepng(im, o), k.depth, describe(k, w, h, interlace));
            }
}

// Each filter type on every row, through libpng's own filter selection.
TEST(PngDecode, EachFilterType)
{
    const int filters[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH};
    for (const Kind& k : kinds)
        for (int f : filters)
            for (bool interlace : {false, true}) {
                const Image im = makeimage(29, 17, k.colortype, k.depth, static_cast<uint32_t>(f + k.depth));
                WriteOptions o;
                o.interlace = interlace;
                o.filters = f;
                expectdecodes(writepng(im, o), k.depth,
                              describe(k, 29, 17, interlace) + " filter " + std::to_string(f));
            }
}

// The test's own filters, a different one on each scanline, compressed as
// stored, fixed and dynamic blocks, the IDAT data in tiny chunks with
// zero-length ones between them, read with read sizes down to one byte.
TEST(PngDecode, OwnFiltersBlocksAndChunking)
{
    const struct {
        const char* name;
        int level, strategy;
    } blocks[] = {{"stored", 0, Z_DEFAULT_STRATEGY},
                  {"fixed", 6, Z_FIXED},
                  {"dynamic", 9, Z_DEFAULT_STRATEGY},
                  {"huffman", 6, Z_HUFFMAN_ONLY},
                  {"rle", 6, Z_RLE}};
    const struct {
        size_t piece;
        bool zeros;
        int32_t buflen;
    } chunkings[] = {{0, false, 32768}, {1, true, 32768}, {7, false, 3}, {100, true, 1}, {8192, false, 100}};
    for (const Kind& k : {Kind{2, 8}, Kind{6, 16}, Kind{3, 2}, Kind{0, 8}})
        for (bool interlace : {false, true})
            for (const auto& b : blocks) {
                const Image im = makeimage(41, 19, k.colortype, k.depth, 5);
                const Bytes scanlines =
                    filteredscanlines(im, interlace, [](uint32_t row) { return static_cast<int>(row % 5); });
                const Bytes z = zlibcompress(scanlines, b.level, b.strategy);
                const Bytes base = assemblepng(im, interlace, z);
                for (const auto& c : chunkings) {
                    const Bytes png = writechunks(splitidat(readchunks(base), z, c.piece, c.zeros));
                    DecodeOptions o;
                    o.buflen = c.buflen;
                    expectdecodes(png, k.depth,
                                  describe(k, 41, 19, interlace) + " " + b.name + " piece " + std::to_string(c.piece) +
                                      " /Z" + std::to_string(c.buflen),
                                  o);
                }
            }
}

// Gamma chunks and display gammas: the identity, the steep table of a file
// gamma of 1, the default, and 0 for no correction.
TEST(PngDecode, GammaOfFileAndDisplay)
{
    const struct {
        std::optional<uint32_t> gama;
        double display;
    } cases[] = {{std::nullopt, 2.2}, {45455, 2.2}, {100000, 2.2}, {100000, 1.0}, {0, 2.2}, {45000, 0.0}, {20000, 3.5}};
    for (const Kind& k : {Kind{2, 8}, Kind{6, 8}, Kind{0, 8}, Kind{0, 4}, Kind{3, 8}, Kind{0, 16}, Kind{2, 16}})
        for (const auto& c : cases) {
            const Image im = makeimage(23, 11, k.colortype, k.depth, 9);
            Bytes png = writepng(im);
            if (c.gama) {
                // Written by hand: libpng refuses a gamma of 0.
                auto chunks = readchunks(png);
                chunks.insert(chunks.begin() + 1, chunk("gAMA", be32(*c.gama)));
                png = writechunks(chunks);
            }
            DecodeOptions o;
            o.displaygamma = c.display;
            const double filegamma = c.gama ? *c.gama / 100000.0 : 0.45;
            expectdecodes(png, k.depth,
                          describe(k, 23, 11, false) + " gAMA " + std::to_string(c.gama.value_or(-1)) + " /GA" +
                              std::to_string(c.display),
                          o, filegamma);
        }
}

// Rows longer than an 8192-byte output buffer, wide enough
// for records of almost 64 KB.
TEST(PngDecode, WideRows)
{
    for (const auto& [k, w] : {std::pair{Kind{2, 8}, 3000u}, std::pair{Kind{6, 16}, 5000u},
                               std::pair{Kind{0, 8}, 65534u}, std::pair{Kind{2, 8}, 21844u}})
        for (bool interlace : {false, true}) {
            const Image im = makeimage(w, 5, k.colortype, k.depth, 3);
            WriteOptions o;
            o.interlace = interlace;
            expectdecodes(writepng(im, o), k.depth, describe(k, w, 5, interlace));
        }
}

// Large chunks before the image data are skipped across many refills.
TEST(PngDecode, LargeChunksBeforeTheImage)
{
    const Image im = makeimage(30, 20, 2, 8, 4);
    auto chunks = readchunks(writepng(im));
    Bytes text(200000);
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint8_t>('a' + i % 26);
    chunks.insert(chunks.begin() + 1, chunk("tEXt", text));
    chunks.insert(chunks.begin() + 1, chunk("zTXt", Bytes(40000, 7)));
    chunks.insert(chunks.begin() + 1, chunk("prIv", Bytes(70000, 1)));
    for (int32_t buflen : {32768, 1000, 1}) {
        DecodeOptions o;
        o.buflen = buflen;
        const Decoded d = decode(writechunks(chunks), o);
        ASSERT_TRUE(d.returned) << buflen << ": " << d.output;
        EXPECT_EQ(d.output, "Unrecognized private chunk: prIv\n");
        const Stored want = expectedrows(referencedecode(writepng(im)), 8, 0.45, 2.2);
        EXPECT_EQ(comparestored(d.stored, want), "") << buflen;
    }
}

// Scanline edge cases that a reference decoder would refuse or that need
// hand-made rows.
TEST(PngDecode, FilterTypesAboveFourAndIgnoredFilters)
{
    const Image im = makeimage(13, 6, 3, 8, 2);
    // Filter type 7 on row 2: its bytes stay as they are, decoding goes on,
    // and the next row's Up filter sees them as the previous row.
    const Bytes scanlines = filteredscanlines(im, false, [](uint32_t row) { return row == 2 ? 7 : 2; });
    const Decoded d = decode(assemblepng(im, false, zlibcompress(scanlines, 6)));
    ASSERT_TRUE(d.returned) << d.output;
    for (uint32_t y = 0; y < im.h; ++y)
        for (uint32_t x = 0; x < im.w; ++x) ASSERT_EQ(d.stored.rows[y][x], im.samples[y * im.w + x]) << x << "," << y;

    // "/IP": the stored rows hold the filtered bytes.
    DecodeOptions o;
    o.ignorefilters = true;
    const Bytes sub = filteredscanlines(im, false, [](uint32_t) { return 1; });
    const Decoded raw = decode(assemblepng(im, false, zlibcompress(sub, 6)), o);
    ASSERT_TRUE(raw.returned) << raw.output;
    for (uint32_t y = 0; y < im.h; ++y)
        for (uint32_t x = 0; x < im.w; ++x)
            ASSERT_EQ(raw.stored.rows[y][x], sub[y * (im.w + 1) + 1 + x]) << x << "," << y;
}

// The first scanline of every pass sees zeros above it, even though the
// pass before left other bytes in the previous-row buffer.
TEST(PngDecode, FirstRowOfEachPass)
{
    const Image im = makeimage(16, 16, 2, 8, 6);
    const Bytes scanlines = filteredscanlines(im, true, [](uint32_t) { return 4; });
    const Bytes png = assemblepng(im, true, zlibcompress(scanlines, 6));
    expectdecodes(png, 8, "paeth everywhere, interlaced");
}

// A stream that gives fewer rows than the image has leaves the rest zero; one
// that gives more has the extra bytes dropped; one without its check value
// still decodes fully.
TEST(PngDecode, StreamLongerOrShorterThanTheImage)
{
    const Image im = makeimage(20, 10, 2, 8, 8);
    const Bytes scanlines = filteredscanlines(im, false, [](uint32_t r) { return static_cast<int>(r % 5); });
    const Stored full = expectedrows(referencedecode(assemblepng(im, false, zlibcompress(scanlines, 6))), 8, 0.45, 2.2);

    Bytes longer = scanlines;
    longer.insert(longer.end(), 100000, 0xAB);
    const Decoded l = decode(assemblepng(im, false, zlibcompress(longer, 6)));
    ASSERT_TRUE(l.returned) << l.output;
    EXPECT_EQ(comparestored(l.stored, full), "");

    const Bytes shorter(scanlines.begin(), scanlines.begin() + 4 * 61 + 30);
    const Decoded s = decode(assemblepng(im, false, zlibcompress(shorter, 6)));
    ASSERT_TRUE(s.returned) << s.output;
    Stored want = full;
    for (size_t r = 4; r < 10; ++r) want.rows[r].assign(want.record, 0);
    EXPECT_EQ(comparestored(s.stored, want), "");

    Bytes z = zlibcompress(scanlines, 6);
    z.resize(z.size() - 4);
    const Decoded c = decode(assemblepng(im, false, z));
    ASSERT_TRUE(c.returned) << c.output;
    EXPECT_EQ(comparestored(c.stored, full), "");
}

} // namespace

// Pictures large enough for the second thread, plain and interlaced: the
// same rows as libpng's with two threads, and every way of ending early (a
// CRC error in a middle IDAT chunk, damaged data, the file cut or failing
// in the middle) ends with the same words, code, rows and memory on two
// threads as on one.
TEST(PngDecode, TwoThreadsAsOne)
{
    uint32_t seed = 70;
    for (const Kind& k : kinds)
        for (bool interlace : {false, true}) {
            const uint32_t w = 1000, h = 300; // a quarter of a megabyte of rows at one byte a pixel
            DecodeOptions two;
            two.machine = "threads=2";
            WriteOptions o;
            o.interlace = interlace;
            expectdecodes(writepng(makeimage(w, h, k.colortype, k.depth, seed++), o), k.depth,
                          describe(k, w, h, interlace) + " on two threads", two);
        }

    for (bool interlace : {false, true}) {
        SCOPED_TRACE(interlace ? "interlaced" : "plain");
        WriteOptions o;
        o.interlace = interlace;
        const Image im = makeimage(700, 400, 2, 8, 5);
        const Bytes good = writepng(im, o);
        // The data of a fifth of the scanlines (in the middle of the passes
        // that spread their pixels over rows), the other rows left as they are.
        const Bytes scanlines = filteredscanlines(im, interlace, [](uint32_t r) { return static_cast<int>(r % 5); });
        const Bytes fifth = assemblepng(
            im, interlace,
            zlibcompress(Bytes(scanlines.begin(), scanlines.begin() + static_cast<long>(scanlines.size() / 5)), 6));
        std::vector<Chunk> chunks = readchunks(good);
        std::vector<size_t> idats;
        for (size_t i = 0; i < chunks.size(); ++i)
            if (chunks[i].type == "IDAT") idats.push_back(i);
        ASSERT_GT(idats.size(), 4u);
        const size_t middle = idats[idats.size() / 2]; // the IDAT chunk in the middle of the data
        std::vector<Chunk> badcrc = chunks;
        badcrc[middle].badcrc = true;
        std::vector<Chunk> damaged = chunks;
        std::fill(damaged[middle].data.begin() + 100, damaged[middle].data.begin() + 400, 0xFF);
        const Bytes damagedfile = writechunks(damaged);
        std::vector<Chunk> badblock = chunks;
        badblock[idats[0]].data[2] = 0xFF; // the first block of type 3
        const struct {
            const char* what;
            Bytes file;
            std::string machine;
        } cases[] = {
            {"a bad CRC in the middle", writechunks(badcrc), ""},
            {"damaged data in the middle", damagedfile, ""},
            {"a block of type 3", writechunks(badblock), ""},
            {"cut in the middle", Bytes(good.begin(), good.begin() + static_cast<long>(good.size() / 2)), ""},
            {"the data of a fifth of the scanlines", fifth, ""},
            {"a read error in the middle", good, "readerror=30@" + std::to_string(good.size() / 2)},
        };
        for (const auto& c : cases) {
            DecodeOptions one, two;
            one.machine = c.machine + " threads=1";
            two.machine = c.machine + " threads=2";
            const Decoded a = decode(c.file, one), b = decode(c.file, two);
            EXPECT_EQ(a.output, b.output) << c.what;
            EXPECT_EQ(comparestored(a.stored, b.stored), "") << c.what;
            EXPECT_EQ(a.exitcode, b.exitcode) << c.what;
            EXPECT_EQ(a.returned, b.returned) << c.what;
            EXPECT_EQ(a.heapused, b.heapused) << c.what;
            EXPECT_EQ(a.storesalive, b.storesalive) << c.what;
        }
    }
}
