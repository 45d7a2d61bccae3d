// Hostile files end within bounds: each is refused (or shown) under a
// ceiling of memory (RLIMIT_AS) or processor time (RLIMIT_CPU) that the
// work it asks for would break, so that a bound checked after the work
// fails here.
#include <gtest/gtest.h>

#include <filesystem>

#include "hostile.h"
#include "support/run.h"
#include "tools/common/tools.h"
#include "tools/common/webpage.h"
#include "tools/prepare/prepare.h"

using namespace testsupport;
using hostile::limited;
using hostile::packer;
namespace fs = std::filesystem;

namespace {

struct Case {
    std::string name;
    Bytes file;
    uint64_t megabytes;  // the memory ceiling (0: none)
    uint32_t cpuseconds; // the time ceiling (0: none)
    std::string says;    // --check's line after "FILE: "
};

// Each file tried with --check under its ceiling: its line, and no sign
// of a ceiling broken (a signal, an allocation that failed).
void expectwithin(const std::vector<Case>& cases)
{
    const std::string dir = tempdir();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writefile(dir + "/" + c.name, c.file);
        const ProcessRun r =
            runprocess("cd " + dir + " && " + limited(packer("--check " + c.name), c.megabytes, c.cpuseconds));
        EXPECT_EQ(r.out, c.name + ": " + c.says + "\n") << r.err;
        EXPECT_LE(r.exitcode, 1) << r.err;
        fs::remove(dir + "/" + c.name);
    }
}

// GIF frames larger than the logical screen are decoded only as far as the
// screen shows them; what must still be decoded counts against the limit
// (an interlaced frame's first passes); frames are counted as they come.
TEST(Bounds, GifFramesBeyondTheScreen)
{
    const Bytes wide = hostile::gifframe(0, 0, 4000, 4000, false);
    const Bytes interlaced = hostile::gifframe(0, 0, 4000, 4000, true);
    const Bytes small = hostile::gifframe(0, 0, 1, 1, false);
    // 40 frames of 16 megapixels on a screen of 8x8: 640 megapixels to
    // decode, some seconds.
    const std::vector<const Bytes*> forty(40, &wide), fortyinterlaced(40, &interlaced);
    const std::vector<const Bytes*> many(200000, &small);
    expectwithin({
        {"wide.gif", hostile::gif(8, 8, forty), 0, 1, "shows as 320x200x8"},
        {"interlaced.gif", hostile::gif(8, 8, fortyinterlaced), 0, 2,
         "does not show: GIF: too much to decode: frames of 4000x4000 on a screen of 8x8 (at most 134 megapixels in "
         "all)"},
        // 200 000 frames of a 16x16 screen, a kilobyte each when composed.
        {"many.gif", hostile::gif(16, 16, many), 128, 0, "does not show: GIF: too many frames: more than 29999"},
    });
}

// The frames are clipped, not lost: what the screen shows of frames wider
// and taller than it, in both orders of rows, and the frames after them.
TEST(Bounds, GifFramesClippedToTheScreen)
{
    for (bool interlace : {false, true}) {
        SCOPED_TRACE(interlace);
        const Bytes first = hostile::gifframe(0, 0, 300, 50, interlace);
        const Bytes second = hostile::gifframe(16, 8, 40, 30, interlace);
        const tools::Prepared p = tools::prepare(hostile::gif(40, 20, {&first, &second}));
        ASSERT_TRUE(p.error.empty()) << p.error;
        const ViewerRun run = runviewer(p.bytes, {"/L1", "/S0"});
        ASSERT_FALSE(run.frames.empty()) << run.output;
        const pc::Image& last = run.frames.back();
        // The FLC is centred on the 320x200 screen; each pixel black or
        // white as the frames left it.
        const int x0 = (last.width - 40) / 2, y0 = (last.height - 20) / 2;
        int wrong = 0;
        for (int y = 0; y < 20; y++) {
            for (int x = 0; x < 40; x++) {
                const bool insecond = x >= 16 && y >= 8;
                const int fx = insecond ? x - 16 : x, fy = insecond ? y - 8 : y;
                const bool white = (fx / 8 + fy / 8) % 2 == 1;
                const uint8_t v =
                    last.rgb[(static_cast<size_t>(y0 + y) * last.width + static_cast<size_t>(x0 + x)) * 3];
                wrong += (v > 128) != white;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// A header that claims a picture whose data is not there takes no memory
// for it: 22 bytes of PPM for 11585 x 11585 x 16 bits.
TEST(Bounds, PictureMemoryOnlyForDataThatIsThere)
{
    auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    expectwithin({
        {"header.ppm", text("P6 11585 11585 65535\n"), 128, 0, "does not show: PPM: damaged: the pixel data end early"},
        {"plain.pgm", text("P2 11585 11585 65535\n1 2 3\n"), 128, 0,
         "does not show: PGM: damaged: the pixel data end early"},
    });
}

// The payload is refused by its size before it is read: a packed file (and
// so the viewer's file) holds at most 4 GB.
TEST(Bounds, PayloadRefusedByItsSize)
{
    const std::string dir = tempdir();
    hostile::sparsefile(dir + "/big.ppm", {'P', '6', ' ', '4', ' ', '4', ' ', '2', '5', '5', '\n'}, 4ull << 30);
    ProcessRun r = runprocess(limited(packer("--check " + dir + "/big.ppm"), 256, 0));
    EXPECT_EQ(r.exitcode, 1) << r.err;
    EXPECT_EQ(r.out,
              dir +
                  "/big.ppm: does not show: too large: 4294967296 bytes, more than a packed file can hold (4294967291 "
                  "bytes: the viewer reads files of at most 4 GB)\n");
    r = runprocess(limited(packer(dir + "/big.ppm -o " + dir + "/out"), 256, 0));
    EXPECT_EQ(r.exitcode, 2) << r.err;
    EXPECT_NE(r.err.find("PAYLOAD " + dir + "/big.ppm: too large: 4294967296 bytes"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir + "/out"));
}

// A payload the packer keeps as it is is read once and not copied: a
// 128 MB one packs within 220 MB of address space.
TEST(Bounds, PayloadTakenOnce)
{
    if (hostile::addresssanitizer) GTEST_SKIP() << hostile::nomemoryceiling;
    const std::string dir = tempdir();
    const Bytes head = {'P', '6', ' ', '4', ' ', '4', ' ', '2', '5', '5', '\n'};
    const uint64_t size = 128u << 20;
    hostile::sparsefile(dir + "/p.ppm", head, size);
    const ProcessRun r = runprocess(limited(packer(dir + "/p.ppm -o " + dir + "/out"), 220, 0));
    EXPECT_EQ(r.exitcode, 0) << r.err;
    EXPECT_EQ(fs::file_size(dir + "/out"), fs::file_size(stub("selfshow")) + size + 4);
}

// A payload that another program cuts short while the tool has it mapped
// ends the tool with that said, not with a crash (SIGBUS).
TEST(Bounds, PayloadCutShortWhileItIsRead)
{
    const std::string path = tempdir() + "/cut.ppm";
    writefile(path, Bytes(1 << 20, 'x'));
    auto readcut = [&] {
        tools::FileBytes file;
        std::string error;
        if (!tools::mapwhole(path, file, error)) std::exit(3);
        std::filesystem::resize_file(path, 0);
        volatile uint8_t last = file.bytes.back();
        (void)last;
        std::exit(0);
    };
    EXPECT_EXIT(readcut(), testing::ExitedWithCode(1), "cut short by another program");
}

// A page holds what Chromium takes in: a payload beyond it is refused
// before it is read, instead of a page that shows the viewer's report on a
// payload of nothing.
TEST(Bounds, PagePayloadWithinWhatBrowsersHold)
{
    const std::string dir = tempdir();
    writefile(dir + "/page.html", hostile::fakepage());
    hostile::sparsefile(dir + "/p.bin", {}, tools::pagelimit + 1);
    const ProcessRun r = runprocess(limited(
        packer("--as-is --force --target web --stub " + dir + "/page.html " + dir + "/p.bin -o " + dir + "/out.html"),
        0, 5));
    EXPECT_EQ(r.exitcode, 2) << r.err;
    EXPECT_EQ(r.err,
              "selfshow-pack: PAYLOAD " + dir +
                  "/p.bin: too large: 402653167 bytes, more than a page can hold (402653166 bytes: Chromium takes in "
                  "at most 536870888 characters of its base64)\n");
    EXPECT_FALSE(fs::exists(dir + "/out.html"));
}

} // namespace
