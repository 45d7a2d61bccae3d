// The media module as the tools meet it: loaded only for the formats it
// reads, and without it (none, or one of another build) every other format
// still shown and those refused, naming what to install.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/run.h"

namespace {

using testsupport::binary;
using testsupport::runprocess;

std::string fixture(const std::string& file) { return std::string(SELFSHOW_PREPARE_FIXTURES) + "/" + file; }

// The text stops inside the parenthesis, after the first package, so the tests don't depend on the
// rest of the list; the end of a refusal is checked apart, from the closing parenthesis on.
const std::string needs = "needs the selfshow media module and its libraries (Debian: apt-get install libheif1 ";

TEST(MediaModule, WithoutItEveryOtherFormatIsShownAndItsOwnRefused)
{
    const std::string dir = testsupport::tempdir();
    const std::string heic = fixture("heic.heic"), png = fixture("base2.png"), gif = fixture("gif-anim.gif");
    struct Case {
        std::string module; // SELFSHOW_MEDIA
        std::string why;    // how the refusal ends
    };
    // Two ways for the module to be unusable: a path the loader cannot open, and a library that is
    // there but whose table has another version and size. The second text stops after "version 1,
    // ", which leaves this program's own table size open.
    const Case cases[] = {
        {"/nonexistent", "/nonexistent: cannot open shared object file: No such file or directory"},
        {SELFSHOW_STALE_MEDIA,
         std::string(SELFSHOW_STALE_MEDIA) +
             " is of another build of selfshow (its table: version 1000, 104 bytes; this program's: version 1, "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        // Set in front of the command, the variables reach that one process and leave the test's
        // own environment alone.
        const std::string env = "SELFSHOW_MEDIA='" + c.module + "' SELFSHOW_MACHINE=display=headless ";
        const auto packed = runprocess(env + binary("selfshow-pack") + " " + png + " -o " + dir + "/png");
        EXPECT_EQ(packed.exitcode, 0) << packed.err;
        EXPECT_TRUE(std::filesystem::exists(dir + "/png"));
        const auto ran = runprocess(env + binary("selfshow-run") + " " + gif);
        EXPECT_EQ(ran.exitcode, 0) << ran.err;

        const auto refused = runprocess(env + binary("selfshow-pack") + " " + heic + " -o " + dir + "/heic");
        EXPECT_EQ(refused.exitcode, 1);
        // A result of 0 from rfind means the message starts with this text; the search after it
        // ties the reason to the closing parenthesis of the package list.
        EXPECT_EQ(refused.err.rfind("selfshow-pack: cannot show " + heic + ": HEIC " + needs, 0), 0u) << refused.err;
        EXPECT_NE(refused.err.find("): " + c.why), std::string::npos) << refused.err;
        EXPECT_FALSE(std::filesystem::exists(dir + "/heic"));
        // One refused file is enough for exit code 1, but it must not hide the result of the
        // other.
        const auto checked = runprocess(env + binary("selfshow-pack") + " --check " + png + " " + fixture("clip.mkv"));
        EXPECT_EQ(checked.exitcode, 1);
        EXPECT_NE(checked.out.find(png + ": shows as "), std::string::npos) << checked.out;
        EXPECT_NE(checked.out.find("clip.mkv: does not show: Matroska " + needs), std::string::npos) << checked.out;
        // The same GIF was shown above without the module, so what fails here is writing the
        // video. That exits with 2, where a refused payload exits with 1.
        const auto video = runprocess(env + binary("selfshow-run") + " --export " + dir + "/out.mp4 " + gif);
        EXPECT_EQ(video.exitcode, 2);
        EXPECT_NE(video.err.find("\nselfshow-run: a video " + needs), std::string::npos) << video.err;
        EXPECT_FALSE(std::filesystem::exists(dir + "/out.mp4"));
    }
}

// What the dynamic loader loads (LD_DEBUG=files): for a PNG neither the
// module nor any of its libraries; for a HEIC and a video the module.
TEST(MediaModule, IsLoadedOnlyWhenAFileNeedsIt)
{
    const std::string dir = testsupport::tempdir();
    const std::string loads = "LD_DEBUG=files SELFSHOW_MACHINE=display=headless ";
    const auto png = runprocess(loads + binary("selfshow-pack") + " " + fixture("base2.png") + " -o " + dir + "/p");
    EXPECT_EQ(png.exitcode, 0);
    // A library the PNG run does load has to turn up first; otherwise the searches below would
    // also pass if the loader had printed nothing.
    EXPECT_NE(png.err.find("liblcms2"), std::string::npos) << "LD_DEBUG said nothing";
    for (const char* heavy : {"selfshow-media", "libheif", "libjxl", "librsvg", "libcairo", "libavcodec", "libswscale"})
        EXPECT_EQ(png.err.find(heavy), std::string::npos) << heavy << " loaded for a PNG";

    // Reading a HEIC and writing a video are separate reasons to load the module, so each gets its
    // own process.
    for (const std::string& run :
         {binary("selfshow-pack") + " --check " + fixture("heic.heic"),
          binary("selfshow-run") + " --export " + dir + "/out.mp4 " + fixture("gif-anim.gif")}) {
        SCOPED_TRACE(run);
        const auto r = runprocess(loads + run);
        EXPECT_EQ(r.exitcode, 0) << r.out;
        EXPECT_NE(r.err.find("lib/selfshow/selfshow-media.so"), std::string::npos);
    }
    EXPECT_TRUE(std::filesystem::exists(dir + "/out.mp4"));
}

} // namespace
