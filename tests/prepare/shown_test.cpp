// What the viewer shows of prepared payloads, in-process and through the
// real packer, packed executable and runner.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "pngfiles.h"
#include "support/pngfiles.h"
#include "support/run.h"
#include "tools/prepare/prepare.h"

namespace {

using namespace pngfiles;
using pngtest::be32;
using testsupport::runviewer;
using tools::prepare;

const Bytes& picture()
{
    static const Bytes file = encode(noise(40, 30, 8, 2, false, 21));
    return file;
}

void expectsameshow(const testsupport::ViewerRun& got, const testsupport::ViewerRun& want)
{
    EXPECT_EQ(got.exitcode, want.exitcode);
    EXPECT_EQ(got.output, want.output);
    ASSERT_EQ(got.frames.size(), want.frames.size());
    for (size_t i = 0; i < got.frames.size(); i++) {
        EXPECT_EQ(got.frames[i].width, want.frames[i].width);
        EXPECT_EQ(got.frames[i].height, want.frames[i].height);
        EXPECT_TRUE(got.frames[i].rgb == want.frames[i].rgb) << "frame " << i;
    }
}

// Each chunk the viewer stops on: as it is, the viewer's own report; prepared,
// the picture of the same PNG without it (with a gAMA of 45455 for sRGB).
TEST(PreparedShown, EveryRefusedChunkGoesAndThePictureStays)
{
    const Chunk refused[] = {
        {"sRGB", {0}},
        {"iCCP", text(std::string("icc\0\0", 5) + "profile")},
        {"cHRM", Bytes(32, 9)},
        {"bKGD", Bytes(6, 0)},
        {"sBIT", {8, 8, 8}},
        {"hIST", Bytes(4, 1)},
        {"sPLT", text(std::string("p\0\x08", 3) + "abcdef")},
        {"iTXt", text(std::string("Comment\0\0\0\0", 11) + "made here")},
        {"eXIf", text(std::string("MM\0*\0\0\0\x08\0\0", 10))},
    };
    const auto plain = runviewer(picture());
    ASSERT_EQ(plain.exitcode, 0) << plain.output;
    ASSERT_FALSE(plain.frames.empty()) << plain.output;
    for (const Chunk& c : refused) {
        SCOPED_TRACE(c.type);
        const Bytes given = insert(picture(), 1, {c});
        const auto asis = runviewer(given, {}, "", "\n");
        EXPECT_NE(asis.output.find("Unrecognized public chunk: " + c.type), std::string::npos) << asis.output;
        EXPECT_TRUE(asis.frames.empty());

        const Bytes reference = c.type == "sRGB" ? insert(picture(), 1, {{"gAMA", be32(45455)}}) : picture();
        const auto prepared = runviewer(prepare(given).bytes);
        expectsameshow(prepared, runviewer(reference));
        EXPECT_FALSE(prepared.frames.empty());
    }
}

// Greyscale with alpha, 8 and 16 bits, plain and interlaced, shows like the
// same picture written as true colour with alpha by libpng.
TEST(PreparedShown, GreyscaleWithAlphaShowsLikeRgba)
{
    for (int depth : {8, 16})
        for (bool interlaced : {false, true}) {
            SCOPED_TRACE(std::to_string(depth) + (interlaced ? " bits, interlaced" : " bits"));
            const Bytes ga = encode(noise(37, 23, depth, 4, interlaced, 7));
            Image rgba;
            ASSERT_TRUE(decode(ga, rgba, true));
            rgba.interlaced = interlaced;
            const Bytes reference = encode(rgba);
            ASSERT_FALSE(reference.empty());

            const auto asis = runviewer(ga, {}, "", "\n");
            EXPECT_NE(asis.output.find("headchunk.colortype=4"), std::string::npos) << asis.output;
            const auto want = runviewer(reference);
            EXPECT_FALSE(want.frames.empty()) << want.output;
            expectsameshow(runviewer(prepare(ga).bytes), want);
        }
}

// ---- The real tools -----------------------------------------------------

using testsupport::binary;
using testsupport::readfile;
using testsupport::runprocess;
using testsupport::writefile;

std::string quoted(const std::string& s) { return "'" + s + "'"; }

Bytes packed(const Bytes& payload)
{
    Bytes out = readfile(testsupport::stub("selfshow"));
    const uint32_t offset = static_cast<uint32_t>(out.size());
    out.insert(out.end(), payload.begin(), payload.end());
    for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(offset >> (8 * i)));
    return out;
}

// The captures a headless run leaves in `dir`, in order.
std::vector<Bytes> shots(const std::string& dir)
{
    std::vector<std::string> names;
    if (std::filesystem::exists(dir))
        for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path());
    std::sort(names.begin(), names.end());
    std::vector<Bytes> images;
    for (const std::string& n : names) {
        Image im;
        EXPECT_TRUE(decode(readfile(n), im)) << n;
        images.push_back(im.pixels);
    }
    return images;
}

struct Shown {
    testsupport::ProcessRun run;
    std::vector<Bytes> shots;
};

// Runs a command line headless with its captures in a fresh folder.
Shown show(const std::string& commandline, const std::string& input = "")
{
    static int n = 0;
    const std::string dir = testsupport::tempdir() + "/shots" + std::to_string(n++);
    Shown s;
    s.run = runprocess("SELFSHOW_MACHINE='display=headless shots=" + dir + "' " + commandline, input);
    s.shots = shots(dir);
    return s;
}

// The lines of `err` that are not empty.
std::vector<std::string> lines(const std::string& err)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at < err.size()) {
        size_t end = err.find('\n', at);
        if (end == std::string::npos) end = err.size();
        if (end > at) out.push_back(err.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

bool hasline(const std::string& err, const std::string& tail)
{
    for (const std::string& l : lines(err))
        if (l.size() >= tail.size() && l.compare(l.size() - tail.size(), tail.size(), tail) == 0) return true;
    return false;
}

TEST(PreparedTools, PackAndRunPrepareAPngAndSayWhat)
{
    const std::string dir = testsupport::tempdir();
    const Bytes given = insert(picture(), 1, {{"sRGB", {0}}, {"iCCP", text(std::string("i\0\0", 3) + "z")}});
    const Bytes reference = insert(picture(), 1, {{"gAMA", be32(45455)}});
    writefile(dir + "/given.png", given);
    writefile(dir + "/reference.png", reference);
    const std::string note = "dropped sRGB (gAMA 45455 written), iCCP";

    const auto pack =
        runprocess(binary("selfshow-pack") + " " + quoted(dir + "/given.png") + " -o " + quoted(dir + "/given"));
    ASSERT_EQ(pack.exitcode, 0) << pack.err;
    EXPECT_TRUE(hasline(pack.err, note)) << pack.err;
    EXPECT_EQ(lines(pack.err).size(), 1u) << pack.err;
    EXPECT_TRUE(readfile(dir + "/given") == packed(reference));

    const Shown want = show(quoted(binary("selfshow-run")) + " --as-is " + quoted(dir + "/reference.png"));
    ASSERT_EQ(want.run.exitcode, 0) << want.run.out << want.run.err;
    ASSERT_FALSE(want.shots.empty());
    const Shown exe = show(quoted(dir + "/given"));
    EXPECT_EQ(exe.run.exitcode, 0) << exe.run.out << exe.run.err;
    EXPECT_EQ(exe.run.out, "");
    EXPECT_TRUE(exe.shots == want.shots);

    const Shown run = show(quoted(binary("selfshow-run")) + " " + quoted(dir + "/given.png"));
    EXPECT_EQ(run.run.exitcode, 0) << run.run.err;
    EXPECT_EQ(run.run.out, "");
    EXPECT_TRUE(hasline(run.run.err, note)) << run.run.err;
    EXPECT_TRUE(run.shots == want.shots);
    // The runner writes nothing beside the payload.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 3);
}

TEST(PreparedTools, AsIsLeavesTheViewerItsOwnReport)
{
    const std::string dir = testsupport::tempdir();
    const Bytes given = insert(picture(), 1, {{"sRGB", {0}}});
    writefile(dir + "/given.png", given);
    const auto pack = runprocess(binary("selfshow-pack") + " --as-is --force " + quoted(dir + "/given.png") + " -o " +
                                 quoted(dir + "/given"));
    ASSERT_EQ(pack.exitcode, 0) << pack.err;
    EXPECT_NE(pack.err.find("warning: the viewer will not show " + dir +
                            "/given.png; it says:\n  Unrecognized public chunk: sRGB\n"),
              std::string::npos)
        << pack.err;
    EXPECT_TRUE(readfile(dir + "/given") == packed(given));
    for (const std::string& cmd :
         {quoted(dir + "/given"), quoted(binary("selfshow-run")) + " --as-is " + quoted(dir + "/given.png")}) {
        SCOPED_TRACE(cmd);
        const Shown s = show(cmd, "\n");
        EXPECT_EQ(s.run.exitcode, 0);
        EXPECT_NE(s.run.out.find("Unrecognized public chunk: sRGB"), std::string::npos) << s.run.out;
        EXPECT_TRUE(s.shots.empty());
        EXPECT_EQ(s.run.err, "");
    }
}

TEST(PreparedTools, CleanAndInvalidPngsArePackedByteForByte)
{
    Bytes badcrc = insert(picture(), 1, {{"tEXt", text(std::string("k\0v", 3))}});
    badcrc[33 + 8 + 3] ^= 0x40; // the tEXt chunk's CRC
    struct Case {
        const char* name;
        Bytes payload;
        std::string warning; // the end of the first line on standard error, if any
    };
    const Case cases[] = {
        {"a clean PNG", insert(picture(), 1, {{"tEXt", text(std::string("k\0v", 3))}, {"prVt", {1}}}), ""},
        {"a PNG with a bad CRC", badcrc,
         "warning: the payload is not a valid PNG (bad CRC in tEXt chunk); left as it is"},
        {"a cut PNG", Bytes(picture().begin(), picture().end() - 20),
         "warning: the payload is not a valid PNG (truncated in IDAT chunk); left as it is"},
    };
    const std::string dir = testsupport::tempdir();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writefile(dir + "/in.png", c.payload);
        std::filesystem::remove(dir + "/out");
        const auto pack =
            runprocess(binary("selfshow-pack") + " " + quoted(dir + "/in.png") + " -o " + quoted(dir + "/out"));
        if (c.warning.empty()) {
            ASSERT_EQ(pack.exitcode, 0) << pack.err;
            EXPECT_EQ(pack.err, "");
            EXPECT_TRUE(readfile(dir + "/out") == packed(c.payload));
        } else {
            // The warning, then what the viewer will say, and nothing written.
            EXPECT_EQ(pack.exitcode, 1) << pack.err;
            const std::vector<std::string> said = lines(pack.err);
            ASSERT_GE(said.size(), 3u) << pack.err;
            EXPECT_TRUE(hasline(said[0], c.warning)) << pack.err;
            EXPECT_NE(said[1].find("the viewer will not show"), std::string::npos) << pack.err;
            EXPECT_FALSE(std::filesystem::exists(dir + "/out"));
        }
    }
    // The viewer's own report follows the warning.
    writefile(dir + "/in.png", badcrc);
    const Shown run = show(quoted(binary("selfshow-run")) + " " + quoted(dir + "/in.png"));
    EXPECT_NE(run.run.out.find("Error: CRC doesn't match for tEXt chunk."), std::string::npos) << run.run.out;
}

// A greyscale+alpha picture as an editor writes it (python3-pil, with a text
// chunk and an embedded profile) shows like the same picture saved as RGBA.
TEST(PreparedTools, AnEditorsGreyscaleAlphaPngShowsLikeItsRgbaTwin)
{
    const std::string dir = testsupport::tempdir();
    const std::string script =
        "import sys\n"
        "from PIL import Image, PngImagePlugin\n"
        "d = sys.argv[1]\n"
        "im = Image.new('LA', (53, 31))\n"
        "im.putdata([((x * 5 + y * 3) % 256, (x * 17 + y * 29) % 256) for y in range(31) for x in range(53)])\n"
        "info = PngImagePlugin.PngInfo()\n"
        "info.add_itxt('Comment', 'grey with alpha')\n"
        "im.save(d + '/la.png', pnginfo=info, icc_profile=b'\\0' * 128)\n"
        "im.convert('RGBA').save(d + '/rgba.png')\n";
    writefile(dir + "/make.py", text(script));
    const auto made = runprocess("/usr/bin/python3 " + quoted(dir + "/make.py") + " " + quoted(dir));
    ASSERT_EQ(made.exitcode, 0) << made.err;

    const std::string run = quoted(binary("selfshow-run")) + " ";
    const Shown want = show(run + quoted(dir + "/rgba.png"));
    ASSERT_EQ(want.run.exitcode, 0) << want.run.out << want.run.err;
    ASSERT_FALSE(want.shots.empty());
    const Shown got = show(run + quoted(dir + "/la.png"));
    EXPECT_EQ(got.run.exitcode, 0) << got.run.out;
    EXPECT_EQ(got.run.out, want.run.out);
    EXPECT_TRUE(hasline(got.run.err, "dropped iCCP, iTXt")) << got.run.err;
    EXPECT_TRUE(hasline(got.run.err, "converted greyscale+alpha to RGBA")) << got.run.err;
    EXPECT_TRUE(got.shots == want.shots);
}

} // namespace
