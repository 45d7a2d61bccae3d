// The mode decision and the placement, rule by rule, on the default card,
// on a card without VESA and on cards with chosen mode lists.
#include <gtest/gtest.h>

#include "base/state.h"
#include "display/modeselect.h"
#include "display/vga.h"
#include "display/writers.h"
#include "machine.h"

using selfshow::vs;
using stilltest::direct;

namespace {

struct ModeCase {
    const char* name;
    const char* machine;
    uint16_t w, h, depth, magic;
    bool nosmall, forceplanar;
    // What is set: displaykind, screen size, bits of the VESA mode (0 for
    // the others), bytes per pixel, offsets and the image width after.
    int kind, sw, sh, bits, bpp, xoff, yoff, imagewidth;
    const char* message; // non-empty: the run ends with this output
};

constexpr int none = -1;

// clang-format off
const ModeCase modecases[] = {
    // True colour.
    {"T1_320x200x24", "", 320, 200, 24, 0, false, false, 1, 320, 200, 24, 3, 0, 0, 320, ""},
    {"T1_no_320x200", "modes=640x480x24,640x480x32", 320, 200, 24, 0, false, false, 1, 640, 480, 24, 3, 480, 140, 320, ""},
    {"T1_only_32", "modes=640x480x32", 320, 200, 32, 0, false, false, 1, 640, 480, 32, 4, 640, 140, 320, ""},
    {"T1_no_32_at_320x200", "modes=320x200x32,800x600x24", 100, 100, 24, 0, false, false, none, 0, 0, 0, 0, 0, 0, 0,
     "Error: Can't set truecolor graphics mode.\n"},
    {"T2_32_bit_picture_in_24", "", 640, 480, 32, 0, false, false, 1, 640, 480, 24, 3, 0, 0, 640, ""},
    {"T2_odd_sizes", "", 321, 201, 24, 0, false, false, 1, 640, 480, 24, 3, 3 * (320 - 160), 240 - 100, 321, ""},
    {"T3_24_before_32", "", 800, 600, 32, 0, false, false, 1, 800, 600, 24, 3, 0, 0, 800, ""},
    {"T3_falls_to_640", "modes=640x480x32", 700, 500, 24, 0, false, false, 1, 640, 480, 32, 4, 0, 0, 700, ""},
    {"T4_falls_to_800", "modes=800x600x24,1280x1024x24", 1024, 768, 24, 0, false, false, 1, 800, 600, 24, 3, 0, 0, 1024, ""},
    {"T5_1280", "", 1500, 1100, 24, 0, false, false, 1, 1280, 1024, 24, 3, 0, 0, 1500, ""},
    {"T5_no_vesa", "card=vga", 1500, 1100, 24, 0, false, false, none, 0, 0, 0, 0, 0, 0, 0,
     "Error: Can't set truecolor graphics mode.\n"},
    {"T_later_mode_wins", "modes=640x480x24:2048,640x480x24", 600, 400, 24, 0, false, false, 1, 640, 480, 24, 3, 3 * 20, 40, 600, ""},
    // High colour.
    {"H1_640x400", "modes=640x400x15", 640, 350, 15, 0xAF44, false, false, 1, 640, 400, 15, 2, 0, 25, 640, ""},
    {"H1_401_rows", "modes=640x400x15", 640, 401, 15, 0xAF44, false, false, none, 0, 0, 0, 0, 0, 0, 0,
     "Error: Can't set hicolor graphics mode.\n"},
    {"H1_AF12_16bit_to_15", "", 320, 200, 16, 0xAF12, false, false, 1, 640, 480, 15, 2, 2 * 160, 140, 320, ""},
    {"H1_AF43_16bit_to_15", "", 640, 480, 16, 0xAF43, false, false, 1, 640, 480, 15, 2, 0, 0, 640, ""},
    {"H1_still_15bit", "", 100, 80, 15, 0, false, false, 1, 640, 480, 15, 2, 2 * 270, 200, 100, ""},
    {"H2_falls_to_640", "modes=640x480x15", 800, 600, 15, 0xAF44, false, false, 1, 640, 480, 15, 2, 0, 0, 800, ""},
    {"H3_1024", "", 1024, 768, 15, 0, false, false, 1, 1024, 768, 15, 2, 0, 0, 1024, ""},
    {"H3_falls_to_800", "modes=640x480x15,800x600x15", 1024, 768, 15, 0, false, false, 1, 800, 600, 15, 2, 0, 0, 1024, ""},
    {"H4_falls_to_640", "modes=640x480x15", 1280, 1024, 16, 0xAF43, false, false, 1, 640, 480, 15, 2, 0, 0, 1280, ""},
    {"H4_no_vesa", "card=vga", 1280, 1024, 15, 0, false, false, none, 0, 0, 0, 0, 0, 0, 0,
     "Error: Can't set hicolor graphics mode.\n"},
    {"H5_16bit", "", 640, 480, 16, 0xAF44, false, false, 1, 640, 480, 16, 2, 0, 0, 640, ""},
    {"H5_fails", "modes=640x480x15", 640, 480, 16, 0xAF44, false, false, none, 0, 0, 0, 0, 0, 0, 0,
     "Error: Can't set hicolor graphics mode.\n"},
    {"H6_falls_to_640", "modes=640x480x16", 800, 600, 16, 0xAF44, false, false, 1, 640, 480, 16, 2, 0, 0, 800, ""},
    {"H7_1024", "", 1000, 700, 16, 0xAF44, false, false, 1, 1024, 768, 16, 2, 2 * 12, 34, 1000, ""},
    {"H8_1280", "", 1281, 769, 16, 0xAF44, false, false, 1, 1280, 1024, 16, 2, 0, 128, 1281, ""},
    {"H9_AF12_too_big", "", 800, 600, 16, 0xAF12, false, false, none, 0, 0, 0, 0, 0, 0, 0,
     "Can't start 800by600 in hicolor.\nflihdr.magic=AF12\nflihdr.depth=16\n"},
    {"H9_still_with_magic", "", 20, 10, 15, 0x0A0D, false, false, none, 0, 0, 0, 0, 0, 0, 0,
     "Can't start 20by10 in hicolor.\nflihdr.magic=0A0D\nflihdr.depth=15\n"},
    // Monochrome.
    {"B1_0Dh", "", 200, 100, 1, 0xAF12, false, false, 0, 40, 200, 0, 1, 8, 50, 25, ""},
    {"B2_11h", "card=vga", 640, 480, 1, 0xAF12, false, false, 0, 80, 480, 0, 1, 0, 0, 80, ""},
    {"B2_centred", "", 321, 201, 1, 0xAF12, false, false, 0, 80, 480, 0, 1, 40 - 20, 240 - 100, 40, ""},
    {"B3_too_wide", "", 641, 100, 1, 0xAF12, false, false, none, 0, 0, 0, 0, 0, 0, 0,
     "Can't set black & white graphics mode.\n"},
    // 256 colours.
    {"P1_13h", "card=vga", 320, 200, 8, 0, false, false, 0, 320, 200, 0, 1, 0, 0, 320, ""},
    {"P1_centred", "", 100, 51, 8, 0, false, false, 0, 320, 200, 0, 1, 110, 75, 100, ""},
    {"P1_other_depth", "", 64, 64, 4, 0, false, false, 0, 320, 200, 0, 1, 128, 68, 64, ""},
    {"P2_nosmall_vesa", "", 320, 200, 8, 0, true, false, 1, 640, 480, 8, 1, 160, 140, 320, ""},
    {"P2_nosmall_planar", "card=vga", 320, 200, 8, 0, true, false, 2, 320, 480, 0, 1, 160 - 80, 140, 320, ""},
    {"P2_vesa", "", 400, 300, 8, 0, false, false, 1, 640, 480, 8, 1, 120, 90, 400, ""},
    {"P2_force_planar", "", 640, 480, 8, 0, false, true, 2, 320, 480, 0, 1, 0, 0, 640, ""},
    {"P2_no_640x480x8", "modes=640x400x8,800x600x8", 600, 200, 8, 0, false, false, 2, 320, 480, 0, 1, 10, 140, 600, ""},
    {"P2_wider_than_640", "card=vga", 1000, 700, 8, 0, false, false, 2, 320, 480, 0, 1, 0, 0, 1000, ""},
};
// clang-format on

struct Seen {
    bool returned = false;
    int kind, sw, sh, bits, bpp, xoff, yoff, imagewidth;
};

class ModeRules : public testing::TestWithParam<ModeCase> {};

} // namespace

TEST_P(ModeRules, ChoosesSetsAndPlaces)
{
    const ModeCase& c = GetParam();
    Seen seen;
    auto run = direct(c.machine, [&] {
        vs.flihdr.width = c.w;
        vs.flihdr.height = c.h;
        vs.flihdr.depth = c.depth;
        vs.flihdr.magic = c.magic;
        vs.nosmallmode = c.nosmall;
        vs.forceplanar = c.forceplanar;
        selfshow::selectmode();
        seen = {true,
                static_cast<int>(vs.displaykind),
                vs.screenwidth,
                vs.screenheight,
                vs.displaykind == selfshow::DisplayKind::vesa ? vs.modeinfo[25] : 0,
                vs.screenbpp,
                vs.xoffset,
                vs.yoffset,
                vs.imagewidth()};
    });
    EXPECT_EQ(run.exitcode, 0);
    if (*c.message) {
        EXPECT_FALSE(seen.returned);
        EXPECT_EQ(run.output, c.message);
        EXPECT_EQ(run.card.biosmode, 3);
        EXPECT_EQ(run.card.vesamode, 0);
        return;
    }
    ASSERT_TRUE(seen.returned) << run.output;
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(seen.kind, c.kind);
    EXPECT_EQ(seen.sw, c.sw);
    EXPECT_EQ(seen.sh, c.sh);
    EXPECT_EQ(seen.bits, c.bits);
    EXPECT_EQ(seen.bpp, c.bpp);
    EXPECT_EQ(seen.xoff, c.xoff);
    EXPECT_EQ(seen.yoff, c.yoff);
    EXPECT_EQ(seen.imagewidth, c.imagewidth);
    // The card shows what the viewer believes it set.
    if (c.kind == 1) {
        EXPECT_NE(run.card.vesamode, 0);
        EXPECT_EQ(run.card.width, c.sw);
        EXPECT_EQ(run.card.height, c.sh);
    } else if (c.kind == 2) {
        EXPECT_TRUE(run.card.planar);
        EXPECT_EQ(run.card.width, 320);
        EXPECT_EQ(run.card.height, 480);
    } else {
        EXPECT_EQ(run.card.vesamode, 0);
        EXPECT_EQ(run.card.biosmode, c.sw == 320 ? 0x13 : c.sw == 40 ? 0x0D : 0x11);
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, ModeRules, testing::ValuesIn(modecases),
                         [](const auto& test) { return std::string(test.param.name); });

// The later of two listed modes of one size and depth is the one set.
TEST(ModeRulesExtra, LaterListedModeIsSet)
{
    uint16_t mode = 0, pitch = 0;
    direct("modes=640x480x24:2048,640x480x24", [&] {
        vs.flihdr = {};
        vs.flihdr.width = 600;
        vs.flihdr.height = 400;
        vs.flihdr.depth = 24;
        selfshow::selectmode();
        mode = vs.vesamode;
        pitch = vs.scanlinebytes;
    });
    EXPECT_EQ(mode, 0x101);
    EXPECT_EQ(pitch, 1920);
}

namespace {

struct PlaneCase {
    const char* name;
    uint16_t w; // picture width in the planar mode
    int xoff;
    int firstbyte, firstplane, lastbyte, lastplane;
    int planefirst[4], planelast[4], planecount[4], planesrc[4];
};

// clang-format off
const PlaneCase planecases[] = {
    {"full_width", 640, 0, 0, 0, 79, 3, {0, 0, 0, 0}, {79, 79, 79, 79}, {80, 80, 80, 80}, {0, 2, 4, 6}},
    {"600_wide", 600, 10, 2, 2, 77, 1, {3, 3, 2, 2}, {77, 77, 76, 76}, {75, 75, 75, 75}, {4, 6, 0, 2}},
    {"wider_than_the_screen", 1000, 0, 0, 0, 79, 3, {0, 0, 0, 0}, {79, 79, 79, 79}, {80, 80, 80, 80}, {0, 2, 4, 6}},
    {"odd_start", 634, 2, 0, 2, 79, 2, {1, 1, 0, 0}, {79, 79, 79, 78}, {79, 79, 80, 79}, {4, 6, 0, 2}},
};
// clang-format on

class PlaneTables : public testing::TestWithParam<PlaneCase> {};

} // namespace

TEST_P(PlaneTables, FromThePlacement)
{
    const PlaneCase& c = GetParam();
    selfshow::ViewerState seen{};
    direct("card=vga", [&] {
        vs.flihdr.width = c.w;
        vs.flihdr.height = 480;
        vs.flihdr.depth = 8;
        selfshow::selectmode();
        seen = vs;
    });
    EXPECT_EQ(seen.displaykind, selfshow::DisplayKind::planar);
    EXPECT_EQ(seen.xoffset, c.xoff);
    EXPECT_EQ(seen.firstbyte, c.firstbyte);
    EXPECT_EQ(seen.firstplane, c.firstplane);
    EXPECT_EQ(seen.lastbyte, c.lastbyte);
    EXPECT_EQ(seen.lastplane, c.lastplane);
    for (int p = 0; p < 4; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(seen.planefirst[p], c.planefirst[p]);
        EXPECT_EQ(seen.planelast[p], c.planelast[p]);
        EXPECT_EQ(seen.planecount[p], c.planecount[p]);
        EXPECT_EQ(seen.planesrc[p], c.planesrc[p]);
    }
}

INSTANTIATE_TEST_SUITE_P(Placement, PlaneTables, testing::ValuesIn(planecases),
                         [](const auto& test) { return std::string(test.param.name); });

// A run of one screen column has something in one plane only.
TEST(PlaneTablesExtra, OneColumnRun)
{
    selfshow::ViewerState seen{};
    direct("card=vga", [&] {
        selfshow::setplanetables(6, 6);
        seen = vs;
    });
    EXPECT_EQ(seen.firstplane, 2);
    EXPECT_EQ(seen.planecount[2], 1);
    EXPECT_EQ(seen.planefirst[2], 1);
    EXPECT_EQ(seen.planesrc[2], 0);
    for (int p : {0, 1, 3}) EXPECT_LE(seen.planecount[p], 0) << p;
}
