// Targa pictures of every accepted type and depth, drawn and compared pixel
// for pixel with the screen the test expects; and the Targa refusals.
#include <gtest/gtest.h>

#include "support/picture.h"

using namespace stilltest;

namespace {

enum class Kind { truecolour, alpha, indexed, grey };

struct TgaCase {
    const char* name;
    Kind kind;
    // PIL mode and format, or empty for the test's own writer with `own`.
    const char* pilmode;
    const char* pilformat;
    TgaOptions own;
    bool topdown;
    int screenbits; // 8: mode 13h; 15: 640x480x15; 24: 320x200x24
    bool premultiplied;
};

Picture make(Kind k, int w, int h, uint32_t seed)
{
    switch (k) {
    case Kind::truecolour: return truecolour(w, h, seed);
    case Kind::alpha: return truecolour(w, h, seed, true);
    case Kind::indexed: return indexed(w, h, seed);
    case Kind::grey: return grey(w, h, seed);
    }
    return {};
}

TgaOptions own(int type, int depth, bool colourmap = false, bool attribute = false, int idlength = 0)
{
    TgaOptions o;
    o.type = type;
    o.depth = depth;
    o.colourmap = colourmap;
    o.attributebits = attribute;
    o.idlength = idlength;
    return o;
}

const TgaCase tgacases[] = {
    {"pil_palette", Kind::indexed, "P", "tga", {}, false, 8, false},
    {"pil_palette_topdown", Kind::indexed, "P", "tga", {}, true, 8, false},
    {"pil_grey", Kind::grey, "L", "tga", {}, false, 8, false},
    {"pil_grey_rle", Kind::grey, "L", "tga_rle", {}, true, 8, false},
    {"pil_rgb", Kind::truecolour, "RGB", "tga", {}, false, 24, false},
    {"pil_rgb_topdown", Kind::truecolour, "RGB", "tga", {}, true, 24, false},
    {"pil_rgb_rle", Kind::truecolour, "RGB", "tga_rle", {}, false, 24, false},
    {"pil_rgba", Kind::alpha, "RGBA", "tga", {}, true, 24, true},
    {"pil_rgba_rle", Kind::alpha, "RGBA", "tga_rle", {}, false, 24, true},
    {"own_16", Kind::truecolour, "", "", own(2, 16, false, true), false, 15, false},
    {"own_16_rle_topdown", Kind::truecolour, "", "", own(10, 16, false, true), true, 15, false},
    {"own_24_idfield", Kind::truecolour, "", "", own(2, 24, false, false, 37), false, 24, false},
    {"own_32_rle", Kind::alpha, "", "", own(10, 32), true, 24, true},
    {"own_palette_rle", Kind::indexed, "", "", own(10, 8, true), false, 8, false},
    {"own_palette_type1", Kind::indexed, "", "", own(1, 8, true, false, 3), true, 8, false},
    {"own_grey_rle", Kind::grey, "", "", own(11, 8), false, 8, false},
    {"own_grey_with_map", Kind::indexed, "", "", own(3, 8, true), false, 8, false},
};

class TargaShown : public testing::TestWithParam<TgaCase> {};

} // namespace

TEST_P(TargaShown, AppearsCentredAsWritten)
{
    const TgaCase& c = GetParam();
    Picture p = make(c.kind, 203, 117, 1234);
    Bytes file;
    if (*c.pilmode) {
        file = pilwrite(p, c.pilmode, c.pilformat, c.topdown);
        ASSERT_FALSE(file.empty());
    } else {
        TgaOptions o = c.own;
        o.topdown = c.topdown;
        file = writetga(p, o);
    }
    auto run = testsupport::runviewer(file);
    EXPECT_EQ(run.exitcode, 0);
    EXPECT_EQ(run.output, "");
    ASSERT_EQ(run.frames.size(), 1u);
    int sw = c.screenbits == 15 ? 640 : 320, sh = c.screenbits == 15 ? 480 : 200;
    View v = centred(p, sw, sh, c.screenbits);
    v.premultiplied = c.premultiplied;
    EXPECT_EQ(compare(run.frames[0], expect(p, v)), "");
    EXPECT_EQ(run.card.biosmode, 3); // text mode at the end
    EXPECT_EQ(run.heapused, 0u);
    EXPECT_EQ(run.storesalive, 0u);
}

INSTANTIATE_TEST_SUITE_P(Types, TargaShown, testing::ValuesIn(tgacases),
                         [](const auto& p) { return std::string(p.param.name); });

// An 8-bit picture without a colour map keeps the palette it found: black.
TEST(Targa, EightBitTrueColourTypeWithoutMapIsBlack)
{
    Picture p = indexed(50, 40, 9);
    p.paletteknown.fill(false);
    auto run = testsupport::runviewer(writetga(p, own(2, 8)));
    ASSERT_EQ(run.frames.size(), 1u);
    EXPECT_EQ(compare(run.frames[0], expect(p, centred(p, 320, 200, 8))), "");
}

// A colour map that starts at entry 10 sets entries 10-14 only; one that
// runs past entry 255 is read to its end and the rest dropped, so the pixels
// after it are still found.
TEST(Targa, ColourMapWindows)
{
    struct Case {
        int first, length;
    } cases[] = {{10, 5}, {250, 300}, {0, 1000}};
    for (auto [first, length] : cases) {
        SCOPED_TRACE(first);
        Picture p = indexed(60, 30, 77);
        TgaOptions o = own(1, 8, true);
        o.cmapfirst = first;
        o.cmaplength = length;
        for (int i = 0; i < 256; ++i) p.paletteknown[static_cast<size_t>(i)] = i >= first && i < first + length;
        auto run = testsupport::runviewer(writetga(p, o));
        ASSERT_EQ(run.frames.size(), 1u);
        EXPECT_EQ(compare(run.frames[0], expect(p, centred(p, 320, 200, 8))), "");
    }
}

// Run-length packets are cut at the end of a row: the pixels beyond are
// dropped and the next row begins with a new packet byte.
TEST(Targa, PacketsEndAtTheRowEnd)
{
    // 3 pixels per row, 24 bits, top row first.
    Bytes f = tgaheader(0, 0, 10, 0, 0, 0, 3, 3, 24, 0x20);
    auto px = [&](uint8_t b, uint8_t g, uint8_t r) { f.insert(f.end(), {b, g, r}); };
    f.push_back(0x84); // a run of 5 where only 3 fit
    px(10, 20, 30);
    f.push_back(0x00); // next row: one raw pixel
    px(1, 2, 3);
    f.push_back(0x03); // a raw packet of 4 where 2 fit: the 4th pixel is dropped
    px(4, 5, 6);
    px(7, 8, 9);
    px(250, 250, 250);
    px(251, 251, 251);
    f.push_back(0x82); // last row: a run of 3
    px(40, 50, 60);

    Picture want;
    want.w = 3;
    want.h = 3;
    auto set = [&](int x, int y, uint8_t r, uint8_t g, uint8_t b) {
        want.rgba.resize(36, 255);
        uint8_t* q = &want.rgba[static_cast<size_t>(y * 3 + x) * 4];
        q[0] = r;
        q[1] = g;
        q[2] = b;
    };
    for (int x = 0; x < 3; ++x) set(x, 0, 30, 20, 10);
    set(0, 1, 3, 2, 1);
    set(1, 1, 6, 5, 4);
    set(2, 1, 9, 8, 7);
    for (int x = 0; x < 3; ++x) set(x, 2, 60, 50, 40);
    auto run = testsupport::runviewer(f);
    ASSERT_EQ(run.frames.size(), 1u);
    EXPECT_EQ(compare(run.frames[0], expect(want, centred(want, 320, 200, 24))), "");
}

// A file that ends early: the rows before the cut are whole, and once the
// reader has found nothing more it delivers zeros, so the missing pixels are
// black (a missing packet byte is a one-pixel raw packet of a zero pixel).
TEST(Targa, TruncatedFilesEndCleanly)
{
    for (int type : {2, 10}) {
        SCOPED_TRACE(type);
        Picture p = truecolour(600, 400, 5);
        TgaOptions o = own(type, 24);
        o.topdown = true;
        Bytes full = writetga(p, o);
        Bytes cut(full.begin(), full.begin() + 18 + 40000);
        auto run = testsupport::runviewer(cut);
        EXPECT_EQ(run.exitcode, 0);
        ASSERT_EQ(run.frames.size(), 1u);
        const auto& img = run.frames[0];
        View v = centred(p, 640, 480, 24);
        for (int y = 0; y < 400; ++y) {
            if (y >= 10 && y < 300) continue; // around the cut: whatever the last short block held
            for (int x = 0; x < 600; ++x) {
                auto want = y < 10 ? shown(p, v, x, y) : std::array<uint8_t, 3>{0, 0, 0};
                const uint8_t* got =
                    &img.rgb[(static_cast<size_t>(v.y0 + y) * 640 + static_cast<size_t>(v.x0 + x)) * 3];
                ASSERT_TRUE(got[0] == want[0] && got[1] == want[1] && got[2] == want[2]) << x << "," << y;
            }
        }
    }
}

// The refusals, each with its message and exit code 0.
TEST(Targa, Refusals)
{
    struct Case {
        const char* name;
        Bytes file;
        std::string pattern;
    };
    Bytes pixels(64, 0);
    auto with = [&](Bytes h) {
        h.insert(h.end(), pixels.begin(), pixels.end());
        return h;
    };
    Case cases[] = {
        {"entry size 16", with(tgaheader(0, 1, 1, 0, 4, 16, 4, 4, 8, 0)), "Error: Color map entry length = 16.\n"},
        {"entry size 32", with(tgaheader(0, 1, 2, 0, 4, 32, 4, 4, 24, 0)), "Error: Color map entry length = 32.\n"},
        {"width 0", with(tgaheader(0, 0, 2, 0, 0, 0, 0, 10, 24, 0)),
         "Error: Can't alloc memory.  (approx. 0 bytes required, only # available.)\n"},
        {"height 0", with(tgaheader(0, 0, 10, 0, 0, 0, 7, 0, 32, 0)),
         "Error: Can't alloc memory.  (approx. 0 bytes required, only # available.)\n"},
        {"row too long", with(tgaheader(0, 0, 2, 0, 0, 0, 16384, 2, 32, 0)),
         "Error: Targa image too wide: rows of 65536 bytes do not fit (at most 65534).\n"},
        {"widest 24-bit row", with(tgaheader(0, 0, 2, 0, 0, 0, 21845, 2, 24, 0)),
         "Error: Targa image too wide: rows of 65535 bytes do not fit (at most 65534).\n"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectrefused(c.file, c.pattern);
    }
}

// The largest rows that fit are shown: 32767 pixels of 2 bytes.
TEST(Targa, LongestRowFits)
{
    Picture p = truecolour(32767, 2, 3);
    TgaOptions o = own(2, 16);
    o.topdown = true;
    auto run = testsupport::runviewer(writetga(p, o), {}, "keys=end");
    ASSERT_EQ(run.frames.size(), 2u);
    View v = centred(p, 1280, 1024, 15);
    EXPECT_EQ(compare(run.frames[0], expect(p, v)), "");
    v.panx = 32767 - 1280;
    EXPECT_EQ(compare(run.frames[1], expect(p, v)), "");
}

// Image type 9 (colour-mapped, run-length) and depth 15 are not Targa
// pictures this viewer takes.
TEST(Targa, UnacceptedHeadersAreNotRecognised)
{
    Picture p = indexed(20, 20, 1);
    Bytes type9 = pilwrite(p, "P", "tga_rle");
    ASSERT_FALSE(type9.empty());
    ASSERT_EQ(type9[2], 9);
    auto run = testsupport::runviewer(type9);
    EXPECT_NE(run.output.find("Error: Unable to read"), std::string::npos) << run.output;
    EXPECT_TRUE(run.frames.empty());
}
