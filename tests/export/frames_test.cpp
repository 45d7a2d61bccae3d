// selfshow-run --frames within its bounds: one PNG per distinct screen with
// its duration in frames.txt, at most --max-frames of them, no more than the
// file system holds (both refused before anything is written), a frame that
// cannot be written said with the system's reason, and the same frames when
// they are too many to keep in memory between the counting and the writing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "decoded.h"
#include "fixtures.h"
#include "startup/entry.h"
#include "support/picture.h"
#include "tools/export/export.h"
#include "tools/prepare/prepare.h"

using namespace exporttest;
using testsupport::ProcessRun;
using testsupport::runprocess;
using testsupport::tempdir;
using testsupport::writefile;
namespace fs = std::filesystem;

namespace {

std::string text(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// frames.txt as the viewer's times say it: each screen's boundaries in
// whole milliseconds.
std::string listing(const std::vector<Timed>& screens, uint64_t endus)
{
    const std::vector<uint64_t> ms = steps(screens, endus, 1000);
    std::string list;
    for (size_t k = 0; k < ms.size(); ++k) {
        char line[64];
        std::snprintf(line, sizeof line, "%06zu.png %llu\n", k + 1, static_cast<unsigned long long>(ms[k]));
        list += line;
    }
    return list;
}

// A two-frame animated WebP whose second frame stays five minutes: it is
// shown as an FLC of 100 ms frames, 3000 of them the same screen.
TEST(Frames, UnchangedScreensAreOneWithTheirDuration)
{
    const std::string dir = tempdir();
    ASSERT_FALSE(longwebp(dir, 300000).empty());
    const ProcessRun r = runprocess(runner("--frames " + dir + "/out " + dir + "/long.webp"));
    ASSERT_EQ(r.exitcode, 0) << r.err;
    EXPECT_EQ(r.out,
              "selfshow-run: wrote 2 frames of 320x200 into " + dir +
                  "/out (3001 presentations, the unchanged screens merged)\n");
    ASSERT_EQ(entries(dir + "/out"), 3u);
    const tools::Prepared flc = tools::prepare(testsupport::readfile(dir + "/long.webp"));
    uint64_t endus = 0;
    const std::vector<Timed> screens = presented(flc.bytes, {}, endus);
    EXPECT_EQ(text(dir + "/out/frames.txt"), listing(screens, endus));
    const Decoded got = captures(dir + "/out");
    ASSERT_EQ(got.frames.size(), 2u);
    for (size_t k = 0; k < 2; ++k) EXPECT_TRUE(got.frames[k].image.rgb == screens[k].image.rgb) << k;
    EXPECT_GT(got.frames[1].duration, 300000u);
}

TEST(Frames, MaxFramesRefusesBeforeWriting)
{
    const std::string dir = tempdir();
    writefile(dir + "/a.flc", flic::file(paletteanimation(8, 50)));
    fs::create_directory(dir + "/empty");
    for (const std::string& folder : {dir + "/new", dir + "/empty"}) {
        const ProcessRun r = runprocess(runner("--max-frames 7 --frames " + folder + " " + dir + "/a.flc"));
        EXPECT_EQ(r.exitcode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("--frames " + folder +
                             ": the pass shows more than 7 different screens (--max-frames 7); nothing written"),
                  std::string::npos)
            << r.err;
    }
    EXPECT_FALSE(fs::exists(dir + "/new")); // made for the pass, removed again
    EXPECT_EQ(entries(dir + "/empty"), 0u);
    const ProcessRun r = runprocess(runner("--max-frames 8 --frames " + dir + "/new " + dir + "/a.flc"));
    EXPECT_EQ(r.exitcode, 0) << r.err;
    EXPECT_EQ(entries(dir + "/new"), 9u);
    for (const char* bad : {"0", "x", "-1", ""}) {
        const ProcessRun b = runprocess(runner(std::string("--max-frames '") + bad + "' --frames f a.flc"));
        EXPECT_EQ(b.exitcode, 2) << bad;
        EXPECT_NE(b.err.find("--max-frames needs a number"), std::string::npos) << b.err;
    }
}

// On a file system of 64 KB (a tmpfs of a mount namespace of the test's
// own), a 320x200 picture of noise needs more than there is.
TEST(Frames, FreeSpaceIsCheckedBeforeWriting)
{
    if (runprocess("unshare -m true").exitcode != 0) GTEST_SKIP() << "no mount namespace for this user";
    const std::string dir = tempdir();
    writefile(dir + "/noise.tga", stilltest::targa(stilltest::truecolour(320, 200, 3), 24));
    fs::create_directory(dir + "/small");
    const ProcessRun r = runprocess("unshare -m sh -c 'mount -t tmpfs -o size=64k tmpfs " + dir + "/small && " +
                                    runner("--frames " + dir + "/small/out " + dir + "/noise.tga") +
                                    "; echo $?; ls -A " + dir + "/small'");
    EXPECT_EQ(r.out, "1\n") << r.err; // the exit code, and nothing left on the small file system
    EXPECT_NE(r.err.find("the frames need more than the 66 KB free there (the first takes 104 KB)"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("; nothing written"), std::string::npos) << r.err;
}

TEST(Frames, WriteFailureSaysWhy)
{
    const std::string dir = tempdir();
    writefile(dir + "/a.flc", flic::file(truecolouranimation(3, 40)));
    const ProcessRun r = runprocess("cd " + dir + " && trap '' XFSZ && ulimit -f 1 && " + runner("--frames out a.flc"));
    EXPECT_EQ(r.exitcode, 1);
    EXPECT_NE(r.err.find("cannot write out/000001.png: File too large"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir + "/out"));
}

// Frames too many to keep in memory after counting are made again by a
// second pass: the same files.
TEST(Frames, SecondPassWritesTheSame)
{
    const std::string dir = tempdir();
    const Bytes payload = flic::file(truecolouranimation(5, 40));
    writefile(dir + "/a.flc", payload);
    ASSERT_EQ(runprocess(runner("--frames " + dir + "/once " + dir + "/a.flc /SF90")).exitcode, 0);

    tools::exporting::Request request;
    request.frames = true;
    request.framesdir = dir + "/twice";
    request.memorybytes = 1;
    ASSERT_EQ(tools::exporting::before(request, dir + "/a.flc", true), "");
    pc::Settings settings;
    std::vector<std::string> params = {dir + "/a.flc", "/SF90"};
    tools::exporting::passsettings(settings, params, true);
    pc::Machine machine(settings, params);
    machine.ownfile(Bytes(payload), true);
    machine.quiet(true);
    ASSERT_EQ(tools::exporting::runpass(request, machine, settings, {"/SF90"}), 0);
    ASSERT_EQ(entries(dir + "/twice"), 6u);
    for (const auto& e : fs::directory_iterator(dir + "/once"))
        EXPECT_EQ(testsupport::readfile(e.path()),
                  testsupport::readfile(dir + "/twice/" + e.path().filename().string()))
            << e.path();
}

} // namespace
