// What the preparation refuses and what it scales down: damaged files of
// every format it converts, pictures too large for the viewer, and the same
// through the real packer and runner.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "pngfiles.h"
#include "support/run.h"
#include "tools/prepare/prepare.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testsupport::readfile;

std::string fixture(const std::string& file) { return std::string(SELFSHOW_PREPARE_FIXTURES) + "/" + file; }

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// One file of each road through the readers, and the format its messages name.
struct Damageable {
    const char* file;
    const char* format;
};
const Damageable damageable[] = {
    {"jpeg-baseline.jpg", "JPEG"}, {"jpeg-progressive.jpg", "JPEG"},
    {"gif-anim.gif", "GIF"},       {"gif-interlaced.gif", "GIF"},
    {"webp-lossy.webp", "WebP"},   {"webp-anim.webp", "WebP"},
    {"bmp-8.bmp", "BMP"},          {"bmp-rle8.bmp", "BMP"},
    {"bmp-565.bmp", "BMP"},        {"ppm-plain.ppm", "PPM"},
    {"ppm-16.ppm", "PPM"},         {"pbm-raw.pbm", "PBM"},
    {"tga-type9.tga", "Targa"},    {"tga-map16.tga", "Targa"},
    {"apng.png", "APNG"},
};

// A file cut anywhere inside its data is refused with its format and the
// reason; no packed payload comes out of it.  (A cut APNG is a damaged PNG:
// passed as it is with a warning, the viewer's own report follows.)
TEST(Refused, CutFilesOfEveryFormat)
{
    for (const Damageable& d : damageable) {
        SCOPED_TRACE(d.file);
        const Bytes whole = readfile(fixture(d.file));
        ASSERT_GT(whole.size(), 40u);
        for (size_t cut : {size_t(20), whole.size() / 2, whole.size() * 3 / 4}) {
            SCOPED_TRACE(cut);
            const Bytes cutfile(whole.begin(), whole.begin() + std::ptrdiff_t(cut));
            const tools::Prepared p = tools::prepare(cutfile);
            EXPECT_FALSE(p.changed);
            if (std::string(d.format) == "APNG") {
                ASSERT_EQ(p.notes.size(), 1u);
                EXPECT_EQ(p.notes[0].rfind("warning: the payload is not a valid PNG (truncated", 0), 0u) << p.notes[0];
                EXPECT_TRUE(p.bytes == cutfile);
                continue;
            }
            EXPECT_EQ(p.error.rfind(std::string(d.format) + ": ", 0), 0u) << p.error;
            EXPECT_TRUE(p.bytes.empty());
        }
    }
}

// Random damage: refused, or a payload the viewer shows or reports on
// without a fault (the sanitizer build checks every read and write).
TEST(Refused, DamagedFilesNeverCrash)
{
    std::mt19937 random(17);
    for (const Damageable& d : damageable) {
        SCOPED_TRACE(d.file);
        const Bytes whole = readfile(fixture(d.file));
        for (int n = 0; n < 24; n++) {
            Bytes b = whole;
            for (int k = 0; k < 1 + n % 4; k++) b[16 + random() % (b.size() - 16)] ^= uint8_t(1 + random() % 255);
            tools::PrepareOptions options;
            options.maxpixels = 1 << 22;
            const tools::Prepared p = tools::prepare(b, options);
            if (!p.error.empty()) {
                EXPECT_TRUE(p.bytes.empty());
                continue;
            }
            const auto run = testsupport::runviewer(p.changed ? p.bytes : b, {"/L1"}, "limit=40");
            EXPECT_TRUE(run.exitcode == 0 || run.exitcode == 1) << run.exitcode << " " << run.output;
        }
    }
}

// A picture whose rows the viewer cannot hold: the limit in the message, or
// with fit a smaller picture of the same shape that the viewer shows.
TEST(Refused, TooLargeUnlessFitted)
{
    const uint8_t colour[3] = {200, 100, 50};
    Bytes ppm = text("P6\n21845 3\n255\n");
    for (size_t i = 0; i < size_t(21845) * 3; i++) ppm.insert(ppm.end(), colour, colour + 3);
    Bytes pgm = text("P5 30000 2 255\n");
    pgm.resize(pgm.size() + 60000, 77);
    struct Case {
        const char* name;
        Bytes file;
        std::string error; // the start of the message
        std::string fitted; // the note of the scaling
    };
    const Case cases[] = {
        {"RGB rows of 65535 bytes", ppm,
         "PPM: too large for the viewer: 21845x3, rows of 65535 bytes (at most 65534 bytes and 65535 rows; --fit "
         "scales it down)",
         "scaled 21845x3 down to 21844x2"},
        {"grey rows of 90000 bytes", pgm, "PGM: too large for the viewer: 30000x2, rows of 90000 bytes",
         "scaled 30000x2 down to 21844x1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const tools::Prepared refused = tools::prepare(c.file);
        EXPECT_EQ(refused.error.rfind(c.error, 0), 0u) << refused.error;
        tools::PrepareOptions options;
        options.fit = true;
        const tools::Prepared p = tools::prepare(c.file, options);
        ASSERT_EQ(p.error, "");
        ASSERT_EQ(p.notes.size(), 2u);
        EXPECT_EQ(p.notes[1], c.fitted);
        const auto run = testsupport::runviewer(p.bytes);
        EXPECT_EQ(run.output, "");
        ASSERT_FALSE(run.frames.empty());
    }
    // A uniform picture stays uniform through the resampler.
    tools::PrepareOptions options;
    options.fit = true;
    const tools::Prepared p = tools::prepare(ppm, options);
    const std::string header = "P6\n21844 2\n255\n";
    ASSERT_EQ(std::string(p.bytes.begin(), p.bytes.begin() + std::ptrdiff_t(header.size())), header);
    for (size_t i = header.size(); i < p.bytes.size(); i += 3)
        ASSERT_TRUE(std::equal(colour, colour + 3, &p.bytes[i])) << "at " << i;
}

// ---- The real tools ------------------------------------------------------

using testsupport::binary;
using testsupport::runprocess;

std::string quoted(const std::string& s) { return "'" + s + "'"; }

TEST(RefusedTools, PackAndRunSayWhatTheyConvertAndRefuse)
{
    const std::string dir = testsupport::tempdir();
    const Bytes photo = readfile(fixture("jpeg-baseline.jpg"));
    testsupport::writefile(dir + "/photo.jpg", photo);
    testsupport::writefile(dir + "/cut.jpg", Bytes(photo.begin(), photo.begin() + std::ptrdiff_t(photo.size() / 2)));
    const std::string pack = binary("selfshow-pack") + " ";
    const std::string run = "SELFSHOW_MACHINE='display=headless' " + binary("selfshow-run") + " ";

    // One line of what was done; the packed file and the runner show the same.
    auto packed = runprocess("cd " + quoted(dir) + " && " + pack + "photo.jpg -o photo.exe");
    EXPECT_EQ(packed.exitcode, 0) << packed.err;
    EXPECT_EQ(packed.err, "selfshow-pack: converted photo.jpg (JPEG 61x37) to PNG\n");
    const auto shown =
        runprocess("SELFSHOW_MACHINE='display=headless shot=" + dir + "/a.png' " + quoted(dir + "/photo.exe"));
    EXPECT_EQ(shown.exitcode, 0) << shown.out;
    const auto ran = runprocess("cd " + quoted(dir) + " && SELFSHOW_MACHINE='display=headless shot=" + dir +
                                "/b.png' " + binary("selfshow-run") + " photo.jpg");
    EXPECT_EQ(ran.err, "selfshow-run: converted photo.jpg (JPEG 61x37) to PNG\n");
    EXPECT_TRUE(readfile(dir + "/a.png") == readfile(dir + "/b.png"));

    // --as-is: the bytes as they are, and the warning that the viewer will not read them.
    auto asis = runprocess(pack + "--as-is " + quoted(dir + "/photo.jpg") + " -o " + quoted(dir + "/asis.exe"));
    EXPECT_EQ(asis.exitcode, 0);
    EXPECT_NE(asis.err.find("none of FLI/FLC, PNG, PPM (P6) or Targa"), std::string::npos) << asis.err;
    const Bytes out = readfile(dir + "/asis.exe");
    EXPECT_TRUE(std::search(out.begin(), out.end(), photo.begin(), photo.end()) != out.end());

    // A damaged file: the format and the reason, exit code 1, nothing written.
    for (const std::string& tool :
         {pack + quoted(dir + "/cut.jpg") + " -o " + quoted(dir + "/cut.exe"), run + quoted(dir + "/cut.jpg")}) {
        SCOPED_TRACE(tool);
        const auto r = runprocess(tool);
        EXPECT_EQ(r.exitcode, 1);
        EXPECT_NE(r.err.find(": cannot show " + dir + "/cut.jpg: JPEG: damaged: Premature end of JPEG file"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(std::filesystem::exists(dir + "/cut.exe"));
}

// After preparation the viewer may still refuse a payload (here a PNG with
// a critical chunk of its own): the packer passes on what it will say.
TEST(RefusedTools, PackerSaysWhatTheViewerWillSay)
{
    const std::string dir = testsupport::tempdir();
    const Bytes png = pngfiles::insert(pngfiles::encode(pngfiles::noise(9, 7, 8, 2, false, 3)), 1, {{"ABCD", {}}});
    testsupport::writefile(dir + "/own.png", png);
    const auto r =
        runprocess(binary("selfshow-pack") + " " + quoted(dir + "/own.png") + " -o " + quoted(dir + "/own.exe"));
    EXPECT_EQ(r.exitcode, 0);
    EXPECT_NE(r.err.find("warning: the viewer will not show " + dir +
                         "/own.png; it says:\n  Unrecognized public chunk: ABCD\n"),
              std::string::npos)
        << r.err;
}

} // namespace
