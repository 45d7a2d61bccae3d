// The preparation of payloads on its own: which chunks go, which stay byte
// for byte, the gAMA that replaces sRGB, greyscale+alpha rewritten as RGBA,
// and payloads that pass untouched.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "pngfiles.h"
#include "support/pngfiles.h"
#include "tools/prepare/prepare.h"

namespace {

using namespace pngfiles;
using pngtest::be32;
using tools::mayprepare;
using tools::prepare;
using Chunks = std::vector<Chunk>;

const Bytes& rgb()
{
    static const Bytes file = encode(noise(17, 11, 8, 2, false, 1));
    return file;
}

// Chunks with plausible contents; the preparation only looks at their types.
Chunk srgb() { return {"sRGB", {0}}; }
Chunk gama(uint32_t v) { return {"gAMA", be32(v)}; }
Chunk textchunk() { return {"tEXt", text(std::string("Title\0a picture", 15))}; }
Chunk iccp() { return {"iCCP", text(std::string("icc\0\0", 5) + "xxxxxxxx")}; }

std::string join(const std::vector<std::string>& v)
{
    std::string s;
    for (const std::string& i : v) s += (s.empty() ? "" : " ") + i;
    return s;
}

TEST(Prepare, DropsRefusedChunksInFrontOfTheImageData)
{
    struct Case {
        const char* name;
        Chunks given, kept; // after the IHDR
        std::string note;
    };
    const Case cases[] = {
        {"sRGB alone gets a gAMA of 45455 in its place",
         {textchunk(), srgb(), {"pHYs", Bytes(9, 1)}},
         {textchunk(), gama(45455), {"pHYs", Bytes(9, 1)}},
         "dropped sRGB (gAMA 45455 written)"},
        {"sRGB after a gAMA", {gama(50000), srgb()}, {gama(50000)}, "dropped sRGB"},
        {"sRGB before a gAMA", {srgb(), gama(50000)}, {gama(50000)}, "dropped sRGB"},
        {"sRGB and iCCP", {srgb(), iccp()}, {gama(45455)}, "dropped sRGB (gAMA 45455 written), iCCP"},
        {"cHRM", {textchunk(), {"cHRM", Bytes(32, 7)}}, {textchunk()}, "dropped cHRM"},
        {"bKGD", {{"bKGD", Bytes(6, 0)}, textchunk()}, {textchunk()}, "dropped bKGD"},
        {"sBIT", {{"sBIT", {8, 8, 8}}}, {}, "dropped sBIT"},
        {"hIST", {{"hIST", Bytes(4, 0)}}, {}, "dropped hIST"},
        {"sPLT", {{"sPLT", text(std::string("p\0\x08", 3) + "abcdef")}}, {}, "dropped sPLT"},
        {"iTXt, three of them",
         {{"iTXt", text("a")}, textchunk(), {"iTXt", text("b")}, {"iTXt", text("c")}},
         {textchunk()},
         "dropped iTXt"},
        {"eXIf", {{"eXIf", text("MM\0*")}}, {}, "dropped eXIf"},
        {"cICP, a chunk the viewer has never heard of", {{"cICP", {1, 13, 0, 1}}}, {}, "dropped cICP"},
        {"each in the order met",
         {{"eXIf", text("II*\0")}, {"bKGD", Bytes(6, 0)}, {"eXIf", text("x")}},
         {},
         "dropped eXIf, bKGD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = prepare(insert(rgb(), 1, c.given));
        EXPECT_EQ(r.bytes, insert(rgb(), 1, c.kept)) << join(types(r.bytes));
        EXPECT_EQ(r.notes, std::vector<std::string>{c.note});
        EXPECT_TRUE(r.changed);
    }
}

TEST(Prepare, LeavesWhatTheViewerTakesByteForByte)
{
    const Bytes palette = encode(noise(9, 5, 4, 3, false, 2));
    const Bytes grey16 = encode(noise(20, 3, 16, 0, true, 3));
    Bytes trailing = rgb();
    for (char ch : std::string("junk after the end")) trailing.push_back(static_cast<uint8_t>(ch));
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"plain true colour", rgb()},
        {"palette with a transparency chunk that hides nothing",
         insert(palette, find(palette, "IDAT"), {{"tRNS", {255, 255, 255}}})},
        {"every chunk the viewer reads or skips, and private ones",
         insert(grey16, 1,
                {gama(100000),
                 {"tIME", Bytes(7, 1)},
                 {"oFFs", Bytes(9, 0)},
                 {"pHYs", Bytes(9, 2)},
                 textchunk(),
                 {"zTXt", text(std::string("k\0\0", 3) + "zz")},
                 {"prVt", text("mine")},
                 {"vpAg", Bytes(9, 0)}})},
        {"unknown critical chunks, which the viewer reports itself",
         insert(rgb(), 1, {{"ABCD", text("x")}, {"HEAD", Bytes(13, 0)}, {"CaLL", {}}})},
        {"refused types after the image data, which the viewer never reads",
         insert(rgb(), find(rgb(), "IEND"), {srgb(), {"iTXt", text("late")}, {"eXIf", text("MM")}})},
        {"bytes after the IEND chunk", trailing},
        {"true colour with alpha, 16 bits, interlaced", encode(noise(11, 9, 16, 6, true, 4))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.file.empty());
        const auto r = prepare(c.file);
        EXPECT_EQ(r.bytes, c.file);
        EXPECT_TRUE(r.notes.empty()) << r.notes.front();
        EXPECT_FALSE(r.changed);
    }
}

// The file with its IDAT data cut into pieces of `piece` bytes, with an empty
// IDAT chunk after the first piece.
Bytes resplit(const Bytes& file, size_t piece)
{
    Bytes data;
    Chunks before, after;
    bool seen = false;
    for (const Chunk& c : chunks(file)) {
        if (c.type == "IDAT") {
            data.insert(data.end(), c.data.begin(), c.data.end());
            seen = true;
        } else {
            (seen ? after : before).push_back(c);
        }
    }
    Bytes out(file.begin(), file.begin() + 8);
    auto put = [&](const Chunk& c) {
        const Bytes b = chunk(c.type, c.data);
        out.insert(out.end(), b.begin(), b.end());
    };
    for (const Chunk& c : before) put(c);
    for (size_t at = 0; at < data.size(); at += piece) {
        put({"IDAT", Bytes(data.begin() + at, data.begin() + std::min(data.size(), at + piece))});
        if (at == 0) put({"IDAT", {}});
    }
    for (const Chunk& c : after) put(c);
    return out;
}

// A PNG made by hand: IHDR fields, the zlib stream of `scanlines` in one IDAT.
Bytes handmade(uint32_t w, uint32_t h, uint8_t depth, uint8_t colortype, const Bytes& scanlines)
{
    Bytes ihdr = be32(w);
    const Bytes hb = be32(h);
    ihdr.insert(ihdr.end(), hb.begin(), hb.end());
    ihdr.insert(ihdr.end(), {depth, colortype, 0, 0, 0});
    uLongf n = compressBound(static_cast<uLong>(scanlines.size()));
    Bytes z(n);
    compress(z.data(), &n, scanlines.data(), static_cast<uLong>(scanlines.size()));
    z.resize(n);
    Bytes out = {137, 80, 78, 71, 13, 10, 26, 10};
    for (const Bytes& c : {chunk("IHDR", ihdr), chunk("IDAT", z), chunk("IEND", {})})
        out.insert(out.end(), c.begin(), c.end());
    return out;
}

TEST(Prepare, RewritesGreyscaleWithAlphaAsRgba)
{
    struct Size {
        uint32_t w, h;
    };
    for (int depth : {8, 16})
        for (bool interlaced : {false, true})
            for (Size s : {Size{1, 1}, Size{13, 7}, Size{3, 19}, Size{300, 200}}) {
                SCOPED_TRACE(std::to_string(depth) + " bits, " + std::to_string(s.w) + "x" + std::to_string(s.h) +
                             (interlaced ? ", interlaced" : ""));
                const Bytes ga = encode(noise(s.w, s.h, depth, 4, interlaced, s.w + depth));
                const auto r = prepare(ga);
                EXPECT_EQ(r.notes, std::vector<std::string>{"converted greyscale+alpha to RGBA"});
                EXPECT_TRUE(r.changed);
                bool crcok = false;
                chunks(r.bytes, &crcok);
                EXPECT_TRUE(crcok);

                Image expected, got;
                ASSERT_TRUE(decode(ga, expected, true));
                ASSERT_TRUE(decode(r.bytes, got));
                EXPECT_EQ(got.colortype, 6);
                EXPECT_EQ(got.depth, depth);
                EXPECT_EQ(got.interlaced, interlaced);
                EXPECT_EQ(got.width, s.w);
                EXPECT_EQ(got.height, s.h);
                EXPECT_TRUE(got.pixels == expected.pixels);
            }
}

// Scanlines of random bytes under every filter type in turn: whatever they
// decode to, the RGBA file must decode to the same.
TEST(Prepare, RewritesEveryFilterTypeOfGreyscaleWithAlpha)
{
    for (uint8_t depth : {uint8_t{8}, uint8_t{16}}) {
        SCOPED_TRACE(std::to_string(depth) + " bits");
        const uint32_t w = 23, h = 40;
        const size_t rowbytes = w * 2 * depth / 8;
        Bytes scanlines;
        uint32_t x = depth;
        for (uint32_t y = 0; y < h; y++) {
            scanlines.push_back(static_cast<uint8_t>(y % 5));
            for (size_t i = 0; i < rowbytes; i++) {
                x = x * 1103515245u + 12345u;
                scanlines.push_back(static_cast<uint8_t>(x >> 16));
            }
        }
        const Bytes ga = handmade(w, h, depth, 4, scanlines);
        const auto r = prepare(ga);
        EXPECT_TRUE(r.changed);
        Image expected, got;
        ASSERT_TRUE(decode(ga, expected, true));
        ASSERT_TRUE(decode(r.bytes, got));
        EXPECT_EQ(got.colortype, 6);
        EXPECT_TRUE(got.pixels == expected.pixels);
    }
}

TEST(Prepare, ConvertsImageDataSpreadOverManyChunksAndKeepsTheRest)
{
    const Bytes ga = encode(noise(40, 30, 8, 4, true, 9));
    const Bytes given = insert(resplit(ga, 7), 1, {textchunk(), srgb(), {"prVt", text("p")}});
    const Bytes withlate = insert(given, find(given, "IEND"), {{"tIME", Bytes(7, 3)}});
    const auto r = prepare(withlate);
    EXPECT_EQ(r.notes,
              (std::vector<std::string>{"dropped sRGB (gAMA 45455 written)", "converted greyscale+alpha to RGBA"}));
    const auto out = chunks(r.bytes);
    ASSERT_GE(out.size(), 7u);
    EXPECT_EQ(out[1].type, "tEXt");
    EXPECT_EQ(out[1].data, textchunk().data);
    EXPECT_EQ(out[2].type, "gAMA");
    EXPECT_EQ(out[2].data, be32(45455));
    EXPECT_EQ(out[3].type, "prVt");
    EXPECT_EQ(out[out.size() - 2].type, "tIME");
    EXPECT_EQ(out.back().type, "IEND");
    Image expected, got;
    ASSERT_TRUE(decode(ga, expected, true));
    ASSERT_TRUE(decode(r.bytes, got));
    EXPECT_TRUE(got.pixels == expected.pixels);
}

// The file with the data of chunk `index` changed by `edit`, its CRC made good.
template <typename F> Bytes edited(const Bytes& file, size_t index, F edit)
{
    Chunks list = chunks(file);
    edit(list.at(index).data);
    Bytes out(file.begin(), file.begin() + 8);
    for (const Chunk& c : list) {
        const Bytes b = chunk(c.type, c.data);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

TEST(Prepare, PassesAnInvalidPngAsItIsWithAWarning)
{
    const Bytes ga = encode(noise(16, 16, 8, 4, false, 5));
    const size_t gaidat = find(ga, "IDAT");
    Bytes crlf = rgb();
    crlf.erase(crlf.begin() + 4); // "\r\n" read as a text line end
    Bytes highbit = rgb();
    highbit[0] = 0x09;
    Bytes badcrc = insert(rgb(), 1, {textchunk()});
    badcrc[33 + 8 + 15] ^= 1; // the tEXt chunk's CRC
    const Bytes& r = rgb();
    const size_t iend = r.size() - 12;
    Bytes noidat(r.begin(), r.begin() + 33);
    noidat.insert(noidat.end(), r.end() - 12, r.end());
    Bytes ihdrlate = insert(rgb(), 0, {textchunk()});
    Bytes row = {5, 1, 2}; // one pixel of filter type 5

    struct Case {
        const char* name;
        Bytes file;
        const char* fault;
    };
    const Case cases[] = {
        {"line ends translated", crlf, "bad signature"},
        {"high bit stripped", highbit, "bad signature"},
        {"signature only", Bytes(r.begin(), r.begin() + 8), "truncated"},
        {"short signature", Bytes(r.begin(), r.begin() + 6), "bad signature"},
        {"bad CRC", badcrc, "bad CRC in tEXt chunk"},
        {"cut inside the image data", Bytes(r.begin(), r.begin() + 60), "truncated in IDAT chunk"},
        {"cut before IEND", Bytes(r.begin(), r.begin() + iend), "no IEND chunk"},
        {"cut inside a chunk header", Bytes(r.begin(), r.begin() + iend + 5), "truncated"},
        {"no image data", noidat, "no IDAT chunk"},
        {"IHDR not first", ihdrlate, "no IHDR chunk first"},
        {"IHDR of 12 bytes", edited(rgb(), 0, [](Bytes& d) { d.pop_back(); }), "IHDR chunk of 12 bytes"},
        {"length beyond 2^31",
         [] {
             Bytes b = rgb();
             b[33] = 0x80;
             return b;
         }(),
         "invalid length of IDAT chunk"},
        {"greyscale+alpha, damaged compressed data", edited(ga, gaidat, [](Bytes& d) { d[0] = 0x79; }),
         "bad compressed image data"},
        {"greyscale+alpha, compressed data cut short", edited(ga, gaidat, [](Bytes& d) { d.resize(d.size() / 2); }),
         "image data ends early"},
        {"greyscale+alpha, filter type 5", handmade(1, 1, 8, 4, row), "bad filter type 5"},
        {"greyscale+alpha of 4 bits", handmade(1, 1, 4, 4, {0, 0x12}), "bit depth 4"},
        {"greyscale+alpha, a width no data can fill", edited(ga, 0, [](Bytes& d) { d[2] = 0x3e; }),
         "Not enough image data"},
        {"greyscale+alpha, height 0", edited(ga, 0, [](Bytes& d) { d[4] = d[5] = d[6] = d[7] = 0; }),
         "image size 16x0"},
        {"greyscale+alpha, interlace method 2", edited(ga, 0, [](Bytes& d) { d[12] = 2; }), "interlace method"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = prepare(c.file);
        EXPECT_EQ(p.bytes, c.file);
        EXPECT_FALSE(p.changed);
        ASSERT_EQ(p.notes.size(), 1u);
        EXPECT_EQ(p.notes[0].rfind("warning: the payload is not a valid PNG (", 0), 0u) << p.notes[0];
        EXPECT_NE(p.notes[0].find(c.fault), std::string::npos) << p.notes[0];
        EXPECT_TRUE(mayprepare(c.file));
    }
}

TEST(Prepare, PassesWhatTheViewerReadsSilently)
{
    Bytes fli(128, 0);
    fli[1] = 'P', fli[2] = 'N', fli[3] = 'G', fli[4] = 0x12, fli[5] = 0xAF;
    Bytes tga(18 + 4 * 3, 0);
    tga[2] = 2, tga[12] = 2, tga[14] = 2, tga[16] = 24;
    struct Case {
        const char* name;
        Bytes file;
        bool looked; // read to see whether it needs preparing
    };
    const Case cases[] = {
        {"a PPM the viewer reads", text("P6\n1 1\n255\nabc"), true},
        {"a Targa the viewer reads", tga, true},
        {"an animation whatever its first bytes", fli, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = prepare(c.file);
        EXPECT_EQ(p.bytes, c.file);
        EXPECT_TRUE(p.notes.empty());
        EXPECT_FALSE(p.changed);
        EXPECT_EQ(mayprepare(c.file), c.looked);
    }
}

// Every prefix of a file that needs all the work, and every byte of it
// changed with its chunk's CRC made good again: nothing may crash, and what
// comes out is either the input or a PNG with good CRCs that needs no more
// preparation.
TEST(Prepare, SurvivesDamagedFiles)
{
    const Bytes ga = encode(noise(5, 4, 16, 4, true, 11));
    const Bytes file = insert(ga, 1, {srgb(), textchunk()});
    for (size_t n = 0; n <= file.size(); n++) {
        const Bytes cut(file.begin(), file.begin() + n);
        const auto p = prepare(cut);
        if (n < file.size()) {
            EXPECT_EQ(p.bytes, cut);
            EXPECT_FALSE(p.changed);
        }
    }
    const Chunks list = chunks(file);
    for (size_t i = 0; i < list.size(); i++)
        for (size_t at = 0; at < list[i].data.size(); at++)
            for (uint8_t flip : {uint8_t{0x01}, uint8_t{0x80}, uint8_t{0xff}}) {
                const Bytes damaged = edited(file, i, [&](Bytes& d) { d[at] ^= flip; });
                const auto p = prepare(damaged);
                if (!p.error.empty()) { // a size the viewer cannot hold
                    EXPECT_TRUE(p.bytes.empty());
                    EXPECT_FALSE(p.changed);
                    continue;
                }
                if (!p.changed) {
                    EXPECT_EQ(p.bytes, damaged);
                    continue;
                }
                bool crcok = false;
                chunks(p.bytes, &crcok);
                EXPECT_TRUE(crcok) << "chunk " << i << " byte " << at;
                EXPECT_FALSE(prepare(p.bytes).changed) << "chunk " << i << " byte " << at;
            }
}

} // namespace
