// selfshow-run --export as its users meet it: every format decoded back by
// its own library and compared, frame by frame, with the --frames captures
// of the same pass and with the times the viewer presented them on the
// virtual clock; loop counts, stills, --crop, a damaged payload, refusals
// and a file that cannot be written.
#include <gtest/gtest.h>

#include <filesystem>

#include "decoded.h"
#include "fixtures.h"
#include "support/picture.h"
#include "support/pngfiles.h"

using namespace exporttest;
using testsupport::ProcessRun;
using testsupport::runprocess;
using testsupport::tempdir;
using testsupport::writefile;
namespace fs = std::filesystem;

namespace {

std::string joined(const std::vector<std::string>& switches)
{
    std::string text;
    for (const std::string& s : switches) text += " " + s;
    return text;
}

struct Format {
    const char* extension;
    Decoded (*decode)(const std::string&);
    uint64_t stepus; // its clock
};
const Format gif{".gif", decodegif, 10000}, apng{".png", decodeapng, 1000}, webp{".webp", decodewebp, 1000},
    mp4{".mp4", decodevideo, 1000}, webm{".webm", decodevideo, 1000};

// A pass of `payload` seen three ways: the captures of --frames, the viewer
// in-process with the virtual clock's times, and (per format) the export.
struct Pass {
    std::string dir, payload;
    std::vector<std::string> switches;
    Decoded captured;
    std::vector<Timed> screens;
    uint64_t endus = 0;
};

Pass capture(const Bytes& payload, const std::vector<std::string>& switches, const std::string& options = "")
{
    Pass p;
    p.dir = tempdir();
    p.payload = p.dir + "/payload";
    p.switches = switches;
    writefile(p.payload, payload);
    const ProcessRun r = runprocess(runner(options + " --frames " + p.dir + "/frames " + p.payload + joined(switches)));
    EXPECT_EQ(r.exitcode, 0) << r.err;
    p.captured = captures(p.dir + "/frames");
    p.screens = presented(payload, switches, p.endus);
    return p;
}

// The export of the pass decoded: its frames equal to the captures (or as
// close as `minpsnr` says), each lasting what the screen held it, within a
// step of the format's clock, and all of them exactly the pass.
void expectexported(const Pass& p, const Format& f, double minpsnr, const std::string& options = "",
                    const std::string& note = "")
{
    SCOPED_TRACE(std::string(f.extension) + " " + options + joined(p.switches));
    const std::string out = p.dir + "/out" + f.extension;
    fs::remove(out);
    const ProcessRun r = runprocess(runner(options + " --export " + out + " " + p.payload + joined(p.switches)));
    ASSERT_EQ(r.exitcode, 0) << r.err;
    EXPECT_NE(r.out.find("exported " + std::to_string(p.captured.frames.size()) + " frame"), std::string::npos)
        << r.out;
    if (!note.empty()) {
        EXPECT_NE(r.err.find(note), std::string::npos) << r.err;
    }
    Decoded d = f.decode(out);
    ASSERT_EQ(d.error, "");
    // frames that show the screen again continue it
    for (size_t k = 1; k < d.frames.size(); ++k)
        if (d.frames[k].image.rgb == d.frames[k - 1].image.rgb) {
            d.frames[k - 1].duration += d.frames[k].duration;
            d.frames.erase(d.frames.begin() + static_cast<ptrdiff_t>(k--));
        }
    ASSERT_EQ(d.frames.size(), p.captured.frames.size());
    ASSERT_EQ(p.screens.size(), p.captured.frames.size());
    uint64_t total = 0;
    for (size_t k = 0; k < d.frames.size(); ++k) {
        const pc::Image& want = p.captured.frames[k].image;
        const pc::Image& got = d.frames[k].image;
        ASSERT_EQ(got.width, want.width);
        ASSERT_EQ(got.height, want.height);
        if (minpsnr == 0)
            EXPECT_TRUE(got.rgb == want.rgb) << "frame " << k << ": " << stilltest::compare(got, want);
        else
            EXPECT_GE(psnr(got, want), minpsnr) << "frame " << k;
        const uint64_t until = k + 1 < p.screens.size() ? p.screens[k + 1].atus : p.endus;
        const double held = static_cast<double>(until - p.screens[k].atus);
        EXPECT_LE(std::abs(static_cast<double>(d.frames[k].duration * f.stepus) - held), static_cast<double>(f.stepus))
            << "frame " << k << " stays " << d.frames[k].duration << " steps, shown for " << held << " us";
        total += d.frames[k].duration;
    }
    EXPECT_EQ(total, (p.endus - p.screens[0].atus + f.stepus / 2) / f.stepus);
}

TEST(Export, EveryFormatShowsThePass)
{
    // The palette turns on every frame, the first and the last frames stay
    // longer (/SF, /SL): GIF needs a palette per frame, the timings differ.
    const Pass palette = capture(flic::file(paletteanimation(8, 50)), {"/SF200", "/SL130"});
    ASSERT_EQ(palette.captured.frames.size(), 8u);
    for (const Format& f : {gif, apng, webp}) expectexported(palette, f, 0);
    for (const Format& f : {mp4, webm}) expectexported(palette, f, 40);
    expectexported(palette, webp, 30, "--quality 60");

    // A box that moves over a picture that stays: rectangles of the changes,
    // transparency where the screen stayed.
    const Pass moving = capture(flic::file(movinganimation(6, 40)), {});
    ASSERT_EQ(moving.captured.frames.size(), 6u);
    for (const Format& f : {gif, apng, webp}) expectexported(moving, f, 0);

    // Frames that stay longer than GIF (655 s) and APNG (65 s) can say.
    const Pass held = capture(flic::file(movinganimation(2, 40)), {"/S700000"});
    ASSERT_EQ(held.captured.frames.size(), 2u);
    for (const Format& f : {gif, apng, webp}) expectexported(held, f, 0);

    // True colour: GIF quantises it (and says so); the others keep it.
    const Pass truecolour = capture(flic::file(truecolouranimation(6, 40)), {});
    ASSERT_EQ(truecolour.captured.frames.size(), 6u);
    expectexported(truecolour, gif, 30, "", "GIF holds 256 colours a frame: 6 frames of more were quantised");
    for (const Format& f : {apng, webp}) expectexported(truecolour, f, 0);
    expectexported(truecolour, mp4, 40);

    // --crop: the picture's rectangle of a 640x480 screen (/FS), in the
    // captures as in the exports.
    const Pass cropped = capture(flic::file(paletteanimation(4, 50)), {"/FS"}, "--crop");
    ASSERT_EQ(cropped.captured.frames.size(), 4u);
    EXPECT_EQ(cropped.captured.frames[0].image.width, 64);
    EXPECT_EQ(cropped.captured.frames[0].image.height, 40);
    for (const Format& f : {gif, apng}) expectexported(cropped, f, 0, "--crop");
}

// The sizes and the loop count in the files' own terms: /Ln plays n times,
// without /L the viewer loops until a key (forever).
TEST(Export, LoopCountIsTheViewers)
{
    const std::string dir = tempdir();
    writefile(dir + "/a.flc", flic::file(paletteanimation(3, 50)));
    for (const auto& [switches, plays] : {std::pair{"", 0u}, {"/L3", 3u}, {"/L1", 1u}}) {
        for (const Format& f : {gif, apng, webp}) {
            SCOPED_TRACE(std::string(f.extension) + " " + switches);
            const std::string out = dir + "/out" + f.extension;
            const ProcessRun r = runprocess(runner("--export " + out + " " + dir + "/a.flc " + switches));
            ASSERT_EQ(r.exitcode, 0) << r.err;
            const Decoded d = f.decode(out);
            EXPECT_EQ(d.plays, plays);
            EXPECT_EQ(d.frames.size(), 3u);
        }
    }
}

// A still picture is one frame: a plain PNG, a GIF and a WebP of one image.
TEST(Export, StillIsOneFrame)
{
    const Pass still = capture(stilltest::targa(stilltest::truecolour(8, 6, 1), 24), {});
    ASSERT_EQ(still.captured.frames.size(), 1u);
    for (const Format& f : {gif, apng, webp}) {
        const std::string out = still.dir + "/still" + f.extension;
        const ProcessRun r = runprocess(runner("--export " + out + " " + still.payload));
        ASSERT_EQ(r.exitcode, 0) << r.err;
        const Decoded d = f.decode(out);
        ASSERT_EQ(d.frames.size(), 1u) << f.extension << d.error;
        EXPECT_TRUE(d.frames[0].image.rgb == still.captured.frames[0].image.rgb) << f.extension;
    }
    for (const pngtest::Chunk& c : pngtest::readchunks(testsupport::readfile(still.dir + "/still.png")))
        EXPECT_TRUE(c.type != "acTL" && c.type != "fcTL") << c.type;
}

// A damaged animation exports the frames it showed before the viewer's
// report, says where the pass ended, and exits 1.
TEST(Export, DamagedPayloadKeepsWhatItShowed)
{
    const Pass whole = capture(flic::file(paletteanimation(8, 50)), {});
    const std::string dir = tempdir();
    writefile(dir + "/cut.flc", flic::file(damaged(paletteanimation(8, 50), 3)));
    const ProcessRun r = runprocess(runner("--export " + dir + "/cut.gif " + dir + "/cut.flc"));
    EXPECT_EQ(r.exitcode, 1);
    EXPECT_NE(r.out.find("ERROR: Magic Number for frame 3 (of 8) header is not $f1fa, but $F134."), std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("the viewer's report above ended the pass after 3 presentations"), std::string::npos) << r.err;
    const Decoded d = decodegif(dir + "/cut.gif");
    ASSERT_EQ(d.frames.size(), 3u);
    for (size_t k = 0; k < 3; ++k) EXPECT_TRUE(d.frames[k].image.rgb == whole.captured.frames[k].image.rgb) << k;
}

TEST(Export, Refusals)
{
    const std::string dir = tempdir();
    writefile(dir + "/a.flc", flic::file(truecolouranimation(3, 50)));
    writefile(dir + "/still.tga", stilltest::targa(stilltest::truecolour(8, 6, 1), 24));
    pc::Image grey;
    grey.width = 8;
    grey.height = 6;
    grey.rgb.assign(8 * 6 * 3, 100);
    ASSERT_TRUE(pc::writepng(dir + "/still.png", grey));
    fs::create_directory(dir + "/folder.gif");
    fs::create_symlink("a.flc", dir + "/link.gif");
    struct Case {
        std::string args;
        int exitcode;
        std::string says;
    };
    const Case cases[] = {
        {"--export", 2, "--export needs a file name"},
        {"--export out.jpg a.flc", 2, "its name says no format that can be written"},
        {"--export folder.gif a.flc", 2,
         "--export folder.gif is a folder: only a new file or a regular one is written"},
        {"--export link.gif a.flc", 2, "--export link.gif is a symbolic link"},
        {"--export still.png still.png", 2, "--export still.png is PAYLOAD itself"},
        {"--export a.flc a.flc", 2, "its name says no format"},
        {"--quality 0 --export out.webp a.flc", 2, "--quality needs a number from 1 to 100"},
        {"--quality 50 --export out.gif a.flc", 2, "--quality is for .webp, .mp4 and .webm"},
        {"--quality 50 a.flc", 2, "--quality goes with --export"},
        {"--frames f --export out.gif a.flc", 2, "give one of them"},
        {"--export out.mp4 still.tga", 2, "a still picture exports to .png, .gif or .webp"},
        {"--export out.gif a.flc /S0", 1, "took no time on the virtual clock"},
    };
    for (const Case& c : cases) {
        const ProcessRun r = runprocess("cd " + dir + " && " + runner(c.args));
        EXPECT_EQ(r.exitcode, c.exitcode) << c.args << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
    }
    // nothing was written, not even a temporary file
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"a.flc", "folder.gif", "link.gif", "still.png", "still.tga"}));
}

// A file that cannot be written (here: larger than the process may write)
// ends with the system's reason, exit 1, and leaves an old OUT as it was.
TEST(Export, WriteFailureSaysWhyAndKeepsTheOldFile)
{
    const std::string dir = tempdir();
    writefile(dir + "/a.flc", flic::file(truecolouranimation(4, 40)));
    writefile(dir + "/out.png", Bytes{'o', 'l', 'd'});
    const ProcessRun r =
        runprocess("cd " + dir + " && trap '' XFSZ && ulimit -f 1 && " + runner("--export out.png a.flc"));
    EXPECT_EQ(r.exitcode, 1);
    EXPECT_NE(r.err.find("cannot write out.png: File too large"), std::string::npos) << r.err;
    EXPECT_EQ(testsupport::readfile(dir + "/out.png"), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(entries(dir), 2u);
}

} // namespace
