// Animations made by our encoder play back exactly as the pictures they were
// made from, in every display kind, from the frame cache and from the file,
// with and without the host's vector instructions.
#include <gtest/gtest.h>

#include "support/animfixtures.h"
#include "support/run.h"
#include "support/screens.h"
#include "tools/prepare/writers/flic.h"

using namespace animtest;
using flic::Delta;
using flic::Full;

namespace {

using Case = Kind;

void playcases(const std::vector<Case>& cases, int pictures = 4)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pics = scenes(c.w, c.h, c.bpp, pictures);
        const flic::Recipe recipe = recipeof(c);
        const flic::Bytes file = flic::animation(pics, recipe);
        const Palette dac = recipe.palette.empty() ? Palette{} : dacof(recipe.palette);
        // (with simd=0 the decoders write their runs as a processor without
        // AVX-512 does)
        for (const char* simd : {"", " simd=0"}) {
            for (bool cached : {true, false}) {
                std::vector<std::string> switches = c.switches;
                switches.push_back("/L2");
                if (!cached) switches.push_back("/NOXMS");
                testsupport::ViewerRun run = testsupport::runviewer(file, switches, c.machine + simd);
                EXPECT_EQ("", playsas(run, c.screen, pics, dac, 2 * pics.size()))
                    << (cached ? "from the frame cache" : "from the file") << simd;
                EXPECT_EQ(0u, run.storesalive);
                EXPECT_EQ(0u, run.heapused);
            }
        }
    }
}

} // namespace

TEST(Playback, Mode13h)
{
    // clang-format off
    playcases({
        {"BRUN and LC", 320, 200, 1, 0xAF12, 8, Full::brun, Delta::lc, "", {}, mode13h(320, 200)},
        {"COPY (frames over 32 KB) and DELTA_FLC", 320, 200, 1, 0xAF12, 8, Full::copy, Delta::deltaflc, "", {},
         mode13h(320, 200)},
        {"every frame COPY", 320, 200, 1, 0xAF12, 8, Full::copy, Delta::full, "", {}, mode13h(320, 200)},
        {"FLI with COLOR_64, centred", 160, 100, 1, 0xAF11, 8, Full::brun, Delta::lc, "", {}, mode13h(160, 100),
         0, true},
        {"odd size, centred", 97, 61, 1, 0xAF12, 8, Full::brun, Delta::lc, "", {}, mode13h(97, 61)},
        // Frames under 32 KB: from the frame cache they take the memory road.
        {"small, every frame BRUN", 97, 61, 1, 0xAF12, 8, Full::brun, Delta::full, "", {}, mode13h(97, 61)},
        {"small, every frame COPY", 97, 61, 1, 0xAF12, 8, Full::copy, Delta::full, "", {}, mode13h(97, 61)},
        {"without extended memory", 320, 200, 1, 0xAF12, 8, Full::brun, Delta::deltaflc, "xms=0", {},
         mode13h(320, 200)},
    });
    // clang-format on
}

TEST(Playback, Vesa256AcrossBanks)
{
    // clang-format off
    playcases({
        {"BRUN and DELTA_FLC", 640, 480, 1, 0xAF12, 8, Full::brun, Delta::deltaflc, "", {},
         vesamode(640, 480, 8, 640, 480)},
        {"COPY and DELTA_FLC", 640, 480, 1, 0xAF12, 8, Full::copy, Delta::deltaflc, "", {},
         vesamode(640, 480, 8, 640, 480)},
        {"every frame BRUN", 640, 480, 1, 0xAF12, 8, Full::brun, Delta::full, "", {},
         vesamode(640, 480, 8, 640, 480)},
        {"small picture with /FS, odd offsets", 202, 151, 1, 0xAF12, 8, Full::brun, Delta::deltaflc, "", {"/FS"},
         vesamode(640, 480, 8, 202, 151)},
        {"small, every frame BRUN", 120, 90, 1, 0xAF12, 8, Full::brun, Delta::full, "", {"/FS"},
         vesamode(640, 480, 8, 120, 90)},
        {"small, every frame COPY", 120, 90, 1, 0xAF12, 8, Full::copy, Delta::full, "", {"/FS"},
         vesamode(640, 480, 8, 120, 90)},
        {"wide scan lines", 640, 480, 1, 0xAF12, 8, Full::brun, Delta::deltaflc, "modes=640x480x8:1000", {},
         vesamode(640, 480, 8, 640, 480)},
        {"4 KB granularity", 640, 480, 1, 0xAF12, 8, Full::copy, Delta::deltaflc, "gran=4", {},
         vesamode(640, 480, 8, 640, 480)},
    });
    // clang-format on
}

TEST(Playback, Planar)
{
    // clang-format off
    playcases({
        {"BRUN and LC with /FV", 640, 480, 1, 0xAF12, 8, Full::brun, Delta::lc, "", {"/FV"}, planarmode(640, 480)},
        {"BRUN and DELTA_FLC with /FV", 640, 480, 1, 0xAF12, 8, Full::brun, Delta::deltaflc, "", {"/FV"},
         planarmode(640, 480)},
        {"every frame BRUN after deltas", 400, 300, 1, 0xAF12, 8, Full::brun, Delta::full, "", {"/FV"},
         planarmode(400, 300)},
        {"no VESA 256-colour mode", 402, 300, 1, 0xAF12, 8, Full::brun, Delta::lc, "modes=640x480x24", {},
         planarmode(402, 300)},
    });
    // clang-format on
}

TEST(Playback, Monochrome)
{
    // clang-format off
    playcases({
        {"mode 0Dh, BRUN and LC", 40, 200, 1, 0xAF12, 1, Full::brun, Delta::lc, "", {}, monomode(40, 200)},
        {"mode 0Dh, COPY and LC, centred", 25, 100, 1, 0xAF12, 1, Full::copy, Delta::lc, "", {}, monomode(25, 100)},
        {"mode 11h, BRUN and LC", 80, 480, 1, 0xAF12, 1, Full::brun, Delta::lc, "", {}, monomode(80, 480)},
        {"mode 11h, every frame BRUN", 60, 300, 1, 0xAF12, 1, Full::brun, Delta::full, "", {}, monomode(60, 300)},
    });
    // clang-format on
}

TEST(Playback, HighColour)
{
    // clang-format off
    playcases({
        {"15 bits, DTA_BRUN and DTA_LC", 640, 480, 2, 0xAF44, 15, Full::dtabrun, Delta::dtalc, "", {},
         vesamode(640, 480, 15, 640, 480)},
        {"15 bits, COPY and DTA_LC, centred", 320, 200, 2, 0xAF44, 15, Full::copy, Delta::dtalc, "", {},
         vesamode(640, 480, 15, 320, 200)},
        {"16 bits, DTA_BRUN and DTA_LC", 640, 480, 2, 0xAF44, 16, Full::dtabrun, Delta::dtalc, "", {},
         vesamode(640, 480, 16, 640, 480)},
        {"15 bits, small, every frame DTA_BRUN", 100, 60, 2, 0xAF44, 15, Full::dtabrun, Delta::full, "", {},
         vesamode(640, 480, 15, 100, 60)},
        {"15 bits, small, every frame COPY", 100, 60, 2, 0xAF44, 15, Full::copy, Delta::full, "", {},
         vesamode(640, 480, 15, 100, 60)},
        {"16 bits of type AF43h on a 15-bit screen", 300, 200, 2, 0xAF43, 16, Full::dtabrun, Delta::dtalc, "", {},
         vesamode(640, 480, 15, 300, 200)},
        {"16 bits of type AF12h on a 15-bit screen", 300, 200, 2, 0xAF12, 16, Full::dtabrun, Delta::full, "", {},
         vesamode(640, 480, 15, 300, 200)},
    });
    // clang-format on
}

TEST(Playback, TrueColour)
{
    // clang-format off
    playcases({
        {"24 bits at 320x200", 320, 200, 3, 0xAF12, 24, Full::dtabrun, Delta::dtalc, "", {},
         vesamode(320, 200, 24, 320, 200)},
        {"24 bits at 640x480, pixels split by banks", 640, 480, 3, 0xAF12, 24, Full::dtabrun, Delta::dtalc, "", {},
         vesamode(640, 480, 24, 640, 480)},
        {"24 bits, small, every frame DTA_BRUN", 100, 60, 3, 0xAF12, 24, Full::dtabrun, Delta::full, "", {},
         vesamode(320, 200, 24, 100, 60)},
        {"32-bit screen, small, every frame DTA_BRUN", 100, 60, 3, 0xAF12, 24, Full::dtabrun, Delta::full,
         "modes=640x480x32", {}, vesamode(640, 480, 32, 100, 60)},
        {"24 bits, COPY, centred", 211, 123, 3, 0xAF12, 24, Full::copy, Delta::dtalc, "modes=640x480x24", {},
         vesamode(640, 480, 24, 211, 123)},
        {"32-bit screen", 320, 200, 3, 0xAF12, 32, Full::dtabrun, Delta::dtalc, "modes=640x480x32", {},
         vesamode(640, 480, 32, 320, 200)},
        {"32-bit screen, COPY of 4-byte pixels", 320, 200, 3, 0xAF12, 32, Full::copy, Delta::dtalc,
         "modes=640x480x32", {}, vesamode(640, 480, 32, 320, 200), 4},
        {"32-bit screen, every frame DTA_BRUN", 640, 480, 3, 0xAF12, 24, Full::dtabrun, Delta::full,
         "modes=640x480x32", {}, vesamode(640, 480, 32, 640, 480)},
    });
    // clang-format on
}
