// The reports of the mode selection, reached from real payloads: a still
// picture or an animation header that no mode of the card can show.
#include <gtest/gtest.h>

#include "support/picture.h"

using namespace stilltest;

namespace {

Bytes fliheader(uint16_t magic, uint16_t w, uint16_t h, uint16_t depth)
{
    Bytes b(128, 0);
    auto put = [&](size_t at, uint16_t v) {
        b[at] = static_cast<uint8_t>(v);
        b[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    put(0, 128);
    put(4, magic);
    put(6, 1);
    put(8, w);
    put(10, h);
    put(12, depth);
    return b;
}

struct MessageCase {
    const char* name;
    Bytes payload;
    const char* machine;
    const char* output;
};

} // namespace

TEST(ModeReports, FromPayloads)
{
    Picture small = truecolour(20, 10, 1);
    TgaOptions t16;
    t16.depth = 16;
    TgaOptions t24;
    Bytes magic1234 = writetga(small, t16);
    magic1234[3] = 0x00; // colour-map fields without a colour map: bytes 4 and 5 read 1234h
    magic1234[4] = 0x34;
    magic1234[5] = 0x12;
    const MessageCase cases[] = {
        {"truecolour_without_vesa", writetga(small, t24), "card=vga", "Error: Can't set truecolor graphics mode.\n"},
        {"ppm_without_vesa", writeppm(small, "P6\n20 10\n255\n"), "card=vga",
         "Error: Can't set truecolor graphics mode.\n"},
        {"truecolour_too_few_modes", writetga(small, t24), "modes=640x480x8,800x600x16",
         "Error: Can't set truecolor graphics mode.\n"},
        {"hicolour_without_vesa", writetga(small, t16), "card=vga", "Error: Can't set hicolor graphics mode.\n"},
        {"hicolour_16bit_only", writetga(small, t16), "modes=640x480x16", "Error: Can't set hicolor graphics mode.\n"},
        {"hicolour_still_with_magic", magic1234, "",
         "Can't start 20by10 in hicolor.\nflihdr.magic=1234\nflihdr.depth=15\n"},
        {"hicolour_animation_AF12", fliheader(0xAF12, 800, 600, 16), "",
         "Can't start 800by600 in hicolor.\nflihdr.magic=AF12\nflihdr.depth=16\n"},
        {"hicolour_animation_depth_15_AF12", fliheader(0xAF12, 320, 200, 15), "",
         "Can't start 320by200 in hicolor.\nflihdr.magic=AF12\nflihdr.depth=15\n"},
        {"hicolour_animation_no_mode", fliheader(0xAF44, 640, 480, 16), "modes=640x480x15",
         "Error: Can't set hicolor graphics mode.\n"},
        {"monochrome_too_wide", fliheader(0xAF12, 641, 100, 1), "", "Can't set black & white graphics mode.\n"},
        {"monochrome_too_tall", fliheader(0xAF11, 100, 481, 1), "", "Can't set black & white graphics mode.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = testsupport::runviewer(c.payload, {}, c.machine);
        EXPECT_EQ(run.exitcode, 0);
        EXPECT_EQ(run.output, c.output);
        EXPECT_TRUE(run.frames.empty());
        EXPECT_EQ(run.card.biosmode, 3);
        EXPECT_EQ(run.card.vesamode, 0);
    }
}
