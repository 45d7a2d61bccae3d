// What the preparation refuses and what it scales down: damaged files of
// every format it converts, pictures too large for the viewer, and the same
// through the real packer and runner.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "pngfiles.h"
#include "support/run.h"
#include "tools/prepare/prepare.h"
#include "tools/prepare/readers/readers.h"

namespace {

using Bytes = std::vector<uint8_t>;
using pngfiles::text;
using testsupport::readfile;

std::string fixture(const std::string& file) { return std::string(SELFSHOW_PREPARE_FIXTURES) + "/" + file; }

// One file of each road through the readers, and the format its messages
// name; a clip cut short shows the frames before the cut, with a warning.
struct Damageable {
    const char* file;
    const char* format;
    bool showsfirstpart = false;
};
const Damageable damageable[] = {
    {"heic.heic", "HEIC"},          {"heic-10bit.heic", "HEIC"},
    {"avif.avif", "AVIF"},          {"jxl.jxl", "JPEG XL"},
    {"jxl-anim.jxl", "JPEG XL"},    {"tiff-lzw.tif", "TIFF"},
    {"tiff-tiled-zip.tif", "TIFF"}, {"tiff-16bit.tif", "TIFF"},
    {"ico-mask.ico", "ICO"},        {"svg.svg", "SVG"},
    {"clip.mp4", "MP4", true},      {"clip.mkv", "Matroska", true},
    {"clip.avi", "AVI", true},      {"bmp-jpeg.bmp", "BMP"},
    {"jpeg-baseline.jpg", "JPEG"},  {"jpeg-progressive.jpg", "JPEG"},
    {"gif-anim.gif", "GIF"},        {"gif-interlaced.gif", "GIF"},
    {"webp-lossy.webp", "WebP"},    {"webp-anim.webp", "WebP"},
    {"bmp-8.bmp", "BMP"},           {"bmp-rle8.bmp", "BMP"},
    {"bmp-565.bmp", "BMP"},         {"ppm-plain.ppm", "PPM"},
    {"ppm-16.ppm", "PPM"},          {"pbm-raw.pbm", "PBM"},
    {"tga-type9.tga", "Targa"},     {"tga-map16.tga", "Targa"},
    {"apng.png", "APNG"},
};

// A file cut anywhere inside its data is refused with its format and the
// reason; no packed payload comes out of it.  (A cut APNG is a damaged PNG:
// passed as it is with a warning, the viewer's own report follows; a cut
// clip may show what comes before the cut.)
TEST(Refused, CutFilesOfEveryFormat)
{
    for (const Damageable& d : damageable) {
        SCOPED_TRACE(d.file);
        const Bytes whole = readfile(fixture(d.file));
        ASSERT_GT(whole.size(), 40u);
        for (size_t cut : {static_cast<size_t>(20), whole.size() / 2, whole.size() * 3 / 4}) {
            SCOPED_TRACE(cut);
            const Bytes cutfile(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
            const tools::Prepared p = tools::prepare(cutfile);
            if (d.showsfirstpart && p.error.empty()) {
                EXPECT_TRUE(p.changed);
                EXPECT_TRUE(std::any_of(p.notes.begin(), p.notes.end(), [](const std::string& note) {
                    return note.rfind("warning: the clip ends early", 0) == 0;
                })) << p.notes.back();
                continue;
            }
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

// Headers that say what cannot be: refused with the reason, or shown as
// what can be, with a warning.
TEST(Refused, HeadersThatLie)
{
    Bytes bmp = readfile(fixture("bmp-24.bmp"));
    for (int i = 0; i < 4; i++) bmp[18 + static_cast<size_t>(i)] = static_cast<uint8_t>(-127 >> (8 * i));
    struct Case {
        const char* name;
        Bytes file;
        std::string error; // or the warning among the notes
    };
    const Case cases[] = {
        {"a BMP of negative width", bmp, "BMP: damaged: a width of -127"},
        {"an APNG with two acTL chunks", readfile(fixture("apng-two-actl.png")),
         "warning: APNG: it has two acTL chunks; shown as its default image"},
        {"an APNG that counts its frames wrong", readfile(fixture("apng-frame-count.png")),
         "warning: APNG: its acTL chunk announces 7 frames, it has 4; shown as its default image"},
        {"an APNG out of sequence", readfile(fixture("apng-sequence.png")),
         "warning: APNG: its sequence numbers are out of order (99 where 3 was due); shown as its default image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const tools::Prepared p = tools::prepare(c.file);
        if (c.error.rfind("warning: ", 0) == 0) {
            EXPECT_TRUE(std::find(p.notes.begin(), p.notes.end(), c.error) != p.notes.end())
                << (p.notes.empty() ? p.error : p.notes.back());
        } else {
            EXPECT_EQ(p.error, c.error);
        }
    }
}

// A clip longer than its bounds is cut there, and the note says where and
// why; one of more frames a second than the viewer is given keeps every
// n-th frame.
TEST(Refused, ClipsCutAtTheirBounds)
{
    using tools::convert::ClipBounds;
    const Bytes clip = readfile(fixture("clip.mp4")); // 2 s, 10 frames a second, 96x64
    struct Case {
        const char* name;
        ClipBounds bounds;
        uint64_t maxpixels;
        size_t frames;
        std::string note;
    };
    const Case cases[] = {
        {"frames", {1280, 1024, 60, 4, 30}, 1 << 27, 4, "cut after 4 frames (0.4 s): at most 4 frames"},
        {"seconds", {1280, 1024, 1, 3000, 30}, 1 << 27, 10, "cut after 10 frames (1.0 s): at most 1 s"},
        {"pixels",
         {1280, 1024, 60, 3000, 30},
         96 * 64 * 5,
         5,
         "cut after 5 frames (0.5 s): at most 0.0307 megapixels of frames in all"},
        {"rate",
         {1280, 1024, 60, 3000, 4},
         1 << 27,
         7,
         "10 frames a second shown at 3.33333 (every 3rd frame), 300 ms a frame"},
        {"screen", {48, 48, 60, 3000, 30}, 1 << 27, 20, "scaled 96x64 down to 48x32 as it was decoded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tools::convert::Movie m;
        tools::convert::Report report;
        report.maxpixels = c.maxpixels;
        ASSERT_TRUE(tools::convert::readvideo(clip, m, c.bounds, report)) << report.error;
        EXPECT_EQ(m.frames.size(), c.frames);
        EXPECT_TRUE(std::find(report.notes.begin(), report.notes.end(), c.note) != report.notes.end())
            << (report.notes.empty() ? "" : report.notes.back());
        for (const Bytes& f : m.frames) EXPECT_EQ(f.size(), static_cast<size_t>(m.width) * m.height * 4);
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
            for (int k = 0; k < 1 + n % 4; k++)
                b[16 + random() % (b.size() - 16)] ^= static_cast<uint8_t>(1 + random() % 255);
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

// A picture whose rows the viewer cannot hold: scaled down to the screen,
// or refused with the limit at full size.
TEST(Refused, TooLargeForTheViewerAtFullSize)
{
    const uint8_t colour[3] = {200, 100, 50};
    Bytes ppm = text("P6\n21845 3\n255\n");
    for (size_t i = 0; i < static_cast<size_t>(21845) * 3; i++) ppm.insert(ppm.end(), colour, colour + 3);
    Bytes pgm = text("P5 30000 2 255\n");
    pgm.resize(pgm.size() + 60000, 77);
    struct Case {
        const char* name;
        Bytes file;
        std::string error;  // at full size
        std::string fitted; // the conversion line otherwise
    };
    const Case cases[] = {
        {"RGB rows of 65535 bytes", ppm,
         "PPM: too large for the viewer at full size: 21845x3, rows of 65535 bytes (at most 65534 bytes and 65535 "
         "rows); without --full-size it is scaled to fit the screen",
         "converted the payload (PPM P6 21845x3) to P6, scaled 21845x3 to 1280x1 to fit the 1280x1024 screen"},
        {"grey rows of 90000 bytes", pgm,
         "PGM: too large for the viewer at full size: 30000x2, rows of 90000 bytes (at most 65534 bytes and 65535 "
         "rows); without --full-size it is scaled to fit the screen",
         "converted the payload (PGM P5 30000x2) to P6, scaled 30000x2 to 1280x1 to fit the 1280x1024 screen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tools::PrepareOptions options;
        options.fullsize = true;
        const tools::Prepared refused = tools::prepare(c.file, options);
        EXPECT_EQ(refused.error, c.error);
        const tools::Prepared p = tools::prepare(c.file);
        ASSERT_EQ(p.error, "");
        ASSERT_EQ(p.notes.size(), 1u);
        EXPECT_EQ(p.notes[0], c.fitted);
        const auto run = testsupport::runviewer(p.bytes);
        EXPECT_EQ(run.output, "");
        ASSERT_FALSE(run.frames.empty());
    }
    // A uniform picture stays uniform through the resampler.
    const tools::Prepared p = tools::prepare(ppm);
    const std::string header = "P6\n1280 1\n255\n";
    ASSERT_EQ(std::string(p.bytes.begin(), p.bytes.begin() + static_cast<std::ptrdiff_t>(header.size())), header);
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
    testsupport::writefile(dir + "/cut.jpg",
                           Bytes(photo.begin(), photo.begin() + static_cast<std::ptrdiff_t>(photo.size() / 2)));
    const std::string pack = binary("selfshow-pack") + " ";
    const std::string run = "SELFSHOW_MACHINE='display=headless' " + binary("selfshow-run") + " ";

    // One line of what was done; the packed file and the runner show the same.
    auto packed = runprocess("cd " + quoted(dir) + " && " + pack + "photo.jpg -o photo");
    EXPECT_EQ(packed.exitcode, 0) << packed.err;
    EXPECT_EQ(packed.err, "selfshow-pack: converted photo.jpg (JPEG 61x37) to PNG\n");
    const auto shown =
        runprocess("SELFSHOW_MACHINE='display=headless shot=" + dir + "/a.png' " + quoted(dir + "/photo"));
    EXPECT_EQ(shown.exitcode, 0) << shown.out;
    const auto ran = runprocess("cd " + quoted(dir) + " && SELFSHOW_MACHINE='display=headless shot=" + dir +
                                "/b.png' " + binary("selfshow-run") + " photo.jpg");
    EXPECT_EQ(ran.err, "selfshow-run: converted photo.jpg (JPEG 61x37) to PNG\n");
    EXPECT_TRUE(readfile(dir + "/a.png") == readfile(dir + "/b.png"));

    // --as-is: the bytes as they are, which the viewer will not read: refused,
    // and packed with the warning when forced.
    auto asis = runprocess(pack + "--as-is " + quoted(dir + "/photo.jpg") + " -o " + quoted(dir + "/asis"));
    EXPECT_EQ(asis.exitcode, 1);
    EXPECT_NE(asis.err.find("it says:\n  Error: Unable to read"), std::string::npos) << asis.err;
    EXPECT_FALSE(std::filesystem::exists(dir + "/asis"));
    asis = runprocess(pack + "--as-is --force " + quoted(dir + "/photo.jpg") + " -o " + quoted(dir + "/asis"));
    EXPECT_EQ(asis.exitcode, 0);
    EXPECT_NE(asis.err.find("warning: the viewer will not show"), std::string::npos) << asis.err;
    const Bytes out = readfile(dir + "/asis");
    EXPECT_TRUE(std::search(out.begin(), out.end(), photo.begin(), photo.end()) != out.end());

    // A damaged file: the format and the reason, exit code 1, nothing written.
    for (const std::string& tool :
         {pack + quoted(dir + "/cut.jpg") + " -o " + quoted(dir + "/cut"), run + quoted(dir + "/cut.jpg")}) {
        SCOPED_TRACE(tool);
        const auto r = runprocess(tool);
        EXPECT_EQ(r.exitcode, 1);
        EXPECT_NE(r.err.find(": cannot show " + dir + "/cut.jpg: JPEG: damaged: Premature end of JPEG file"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(std::filesystem::exists(dir + "/cut"));
}

// Files the tools do not show, refused by the tools themselves with what they
// are, in the same words by the packer, the runner and --check; exit code 1
// and nothing written.
TEST(RefusedTools, WhatIsNoPictureSaysWhatItIs)
{
    const std::string reads = "selfshow reads FLI/FLC, PNG, JPEG, GIF, WebP, BMP, HEIC, AVIF, JPEG XL, TIFF, ICO, SVG, "
                              "PNM, Targa and video clips";
    const Bytes heic = readfile(fixture("heic.heic")), mkv = readfile(fixture("clip.mkv"));
    Bytes elf = {0x7F, 'E', 'L', 'F', 2, 1, 1, 0};
    elf.resize(64, 0);
    struct Case {
        const char* file;
        Bytes bytes;
        std::string words; // after "cannot show FILE: " (the start of them, for a library's)
    };
    const Case cases[] = {
        {"notes.txt", text("Shopping: bread, milk\n"), "not a picture (" + reads + ")"},
        {"clip.mkv", Bytes(mkv.begin(), mkv.begin() + 40), "Matroska: damaged: the data end early"},
        {"prog", elf, "an ELF program, not a picture (" + reads + ")"},
        {"empty.png", {}, "an empty file"},
        {"cut.heic", Bytes(heic.begin(), heic.begin() + static_cast<std::ptrdiff_t>(heic.size() / 2)),
         "HEIC: damaged: Invalid input: Unexpected end of file"},
    };
    const std::string dir = testsupport::tempdir();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        testsupport::writefile(dir + "/" + c.file, c.bytes);
        const std::string in = "cd " + quoted(dir) + " && SELFSHOW_MACHINE=display=headless ";
        const std::string line = std::string("cannot show ") + c.file + ": " + c.words;
        const auto pack = runprocess(in + binary("selfshow-pack") + " " + c.file + " -o out");
        const auto run = runprocess(in + binary("selfshow-run") + " " + c.file);
        const auto check = runprocess(in + binary("selfshow-pack") + " --check " + c.file);
        for (const auto& [r, said] : {std::pair{pack, "selfshow-pack: " + line}, {run, "selfshow-run: " + line}}) {
            EXPECT_EQ(r.exitcode, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err.rfind(said, 0), 0u) << r.err;
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        }
        EXPECT_EQ(check.exitcode, 1);
        EXPECT_EQ(check.out.rfind(std::string(c.file) + ": does not show: " + c.words, 0), 0u) << check.out;
        EXPECT_EQ(check.err, "");
        EXPECT_FALSE(std::filesystem::exists(dir + "/out"));
    }
}

// After preparation the viewer may still refuse a payload (here a PNG with
// a critical chunk of its own): the packer passes on what it will say, and
// writes nothing.
TEST(RefusedTools, PackerSaysWhatTheViewerWillSay)
{
    const std::string dir = testsupport::tempdir();
    const Bytes png = pngfiles::insert(pngfiles::encode(pngfiles::noise(9, 7, 8, 2, false, 3)), 1, {{"ABCD", {}}});
    testsupport::writefile(dir + "/own.png", png);
    const auto r = runprocess(binary("selfshow-pack") + " " + quoted(dir + "/own.png") + " -o " + quoted(dir + "/own"));
    EXPECT_EQ(r.exitcode, 1);
    EXPECT_NE(r.err.find("selfshow-pack: the viewer will not show " + dir +
                         "/own.png; it says:\n  Unrecognized public chunk: ABCD\n"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir + "/own"));
}

// An APNG of 2x2 pictures, one frame per delay (milliseconds), each frame's
// image data that of its own picture.
Bytes apng(const std::vector<uint16_t>& delays)
{
    auto be32 = [](Bytes& b, uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
    };
    std::vector<pngfiles::Chunk> chunks;
    Bytes actl;
    be32(actl, static_cast<uint32_t>(delays.size()));
    be32(actl, 0);
    chunks.push_back({"acTL", actl});
    uint32_t sequence = 0;
    for (size_t k = 0; k < delays.size(); k++) {
        Bytes fctl;
        for (uint32_t v : {sequence++, 2u, 2u, 0u, 0u}) be32(fctl, v);
        for (uint8_t b :
             {static_cast<uint8_t>(delays[k] >> 8), static_cast<uint8_t>(delays[k]), static_cast<uint8_t>(3),
              static_cast<uint8_t>(0xE8), static_cast<uint8_t>(0), static_cast<uint8_t>(0)})
            fctl.push_back(b);
        chunks.push_back({"fcTL", fctl});
        const Bytes picture = pngfiles::encode(pngfiles::noise(2, 2, 8, 2, false, static_cast<uint32_t>(k + 1)));
        for (const pngfiles::Chunk& c : pngfiles::chunks(picture)) {
            if (c.type != "IDAT") continue;
            if (k == 0) {
                chunks.push_back(c);
            } else {
                Bytes fdat;
                be32(fdat, sequence++);
                fdat.insert(fdat.end(), c.data.begin(), c.data.end());
                chunks.push_back({"fdAT", fdat});
            }
        }
    }
    const Bytes first = pngfiles::encode(pngfiles::noise(2, 2, 8, 2, false, 1));
    Bytes out(first.begin(), first.begin() + 33); // signature and IHDR
    for (const pngfiles::Chunk& c : chunks) {
        const Bytes b = pngfiles::chunk(c.type, c.data);
        out.insert(out.end(), b.begin(), b.end());
    }
    const Bytes end = pngfiles::chunk("IEND", {});
    out.insert(out.end(), end.begin(), end.end());
    return out;
}

// Delays no common unit can keep within the frames an FLC may have are
// rounded to a step, and the packer says by how much.
TEST(Refused, DelaysRoundedWhenNoUnitFits)
{
    const tools::Prepared p = tools::prepare(apng({11, 60000}));
    ASSERT_EQ(p.error, "");
    ASSERT_EQ(p.notes.size(), 2u);
    EXPECT_EQ(p.notes[0], "converted the payload (APNG 2x2, 2 frames) to 8-bit FLC");
    EXPECT_EQ(p.notes[1], "frame delays of 11 to 60000 ms shown in steps of 3 ms (up to 1 ms off)");
    const uint32_t unit = static_cast<uint32_t>(p.bytes[16] | p.bytes[17] << 8),
                   frames = static_cast<uint32_t>(p.bytes[6] | p.bytes[7] << 8);
    EXPECT_EQ(unit, 3u);
    EXPECT_EQ(frames, 4u + 20000u);
    // Delays that share a unit are kept exactly.
    const tools::Prepared q = tools::prepare(apng({40, 100}));
    ASSERT_EQ(q.notes.size(), 2u);
    EXPECT_EQ(q.notes[1], "frame delays of 40 to 100 ms kept by showing frames 20 ms at a time");
    EXPECT_EQ(static_cast<uint32_t>(q.bytes[16] | q.bytes[17] << 8), 20u);
    EXPECT_EQ(static_cast<uint32_t>(q.bytes[6] | q.bytes[7] << 8), 2u + 5u);
}

} // namespace
