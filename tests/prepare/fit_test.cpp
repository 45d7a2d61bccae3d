// Fitting as a user meets it: a 6000x4000 photo packed with the defaults
// shows whole on the largest screen of the machine (against ImageMagick's
// resize of it), --fit WxH fits another screen, --full-size keeps today's
// panned view, --check says how it shows; the screens are the viewer's own
// choice; and the resampler works in linear light with alpha premultiplied.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pngfiles.h"
#include "support/picture.h"
#include "support/run.h"
#include "tools/prepare/prepare.h"
#include "tools/prepare/steps/resample.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testsupport::binary;
using testsupport::readfile;
using testsupport::runprocess;

std::string fixture(const std::string& file) { return std::string(SELFSHOW_PREPARE_FIXTURES) + "/" + file; }

pc::Image readppm(const std::string& path)
{
    const Bytes b = readfile(path);
    pc::Image image;
    std::string magic;
    unsigned w = 0, h = 0, max = 0;
    std::istringstream head(std::string(b.begin(), b.begin() + std::min<std::ptrdiff_t>(40, std::ssize(b))));
    head >> magic >> w >> h >> max;
    image.width = static_cast<uint16_t>(w);
    image.height = static_cast<uint16_t>(h);
    const size_t n = static_cast<size_t>(w) * h * 3;
    image.rgb.assign(b.end() - static_cast<std::ptrdiff_t>(n), b.end());
    return image;
}

// The mean difference per sample between a picture and the screen where the
// viewer centres it; the screen around it must be black.
double meandifference(const pc::Image& screen, const pc::Image& picture)
{
    const uint32_t x0 = screen.width / 2u - picture.width / 2u, y0 = screen.height / 2u - picture.height / 2u;
    double sum = 0;
    bool blackaround = true;
    for (uint32_t y = 0; y < screen.height; y++)
        for (uint32_t x = 0; x < screen.width; x++) {
            const uint8_t* s = &screen.rgb[(static_cast<size_t>(y) * screen.width + x) * 3];
            const bool inside = x >= x0 && x < x0 + picture.width && y >= y0 && y < y0 + picture.height;
            if (!inside) {
                blackaround = blackaround && s[0] == 0 && s[1] == 0 && s[2] == 0;
                continue;
            }
            const uint8_t* p = &picture.rgb[((static_cast<size_t>(y) - y0) * picture.width + x - x0) * 3];
            for (int k = 0; k < 3; k++) sum += std::abs(s[k] - p[k]);
        }
    return blackaround ? sum / (3.0 * picture.width * picture.height) : 255;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// The photo packed with the defaults, --fit WxH and for a machine with
// smaller screens: the one conversion line, --check's words, and a capture
// of the packed file that shows the whole photo as ImageMagick resizes it.
TEST(Fitting, APhotoPackedShowsWholeOnTheScreenItIsFittedTo)
{
    const std::string dir = testsupport::tempdir();
    std::filesystem::copy_file(fixture("photo-6000x4000.jpg"), dir + "/photo.jpg");
    struct Case {
        const char* name;
        std::string machine, options;
        std::string fitted, screen; // the photo's size on the screen; the screen (the reference's name)
        std::string mode;
    };
    const Case cases[] = {
        {"defaults", "", "", "1280x853", "1280x1024", "1280x1024x24"},
        {"--fit 640x480", "", "--fit 640x480 ", "640x427", "640x480", "640x480x24"},
        {"a card up to 800x600", "modes=640x480x24,800x600x32", "", "800x533", "800x600", "800x600x32"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string env = "cd " + quoted(dir) + " && SELFSHOW_MACHINE=" + quoted(c.machine) + " ";
        const std::string line = "converted photo.jpg (JPEG 6000x4000) to PNG, scaled 6000x4000 to " + c.fitted +
            " to fit the " + c.screen + " screen\n";
        const auto packed = runprocess(env + binary("selfshow-pack") + " " + c.options + "photo.jpg -o photo");
        ASSERT_EQ(packed.exitcode, 0) << packed.err;
        EXPECT_EQ(packed.err, "selfshow-pack: " + line);
        const auto checked = runprocess(env + binary("selfshow-pack") + " --check " + c.options + "photo.jpg");
        EXPECT_EQ(checked.out, "photo.jpg: shows as " + c.fitted + " in " + c.mode + " (scaled from 6000x4000)\n");
        const std::string shot = dir + "/" + c.screen + ".png";
        const auto shown = runprocess("SELFSHOW_MACHINE=" + quoted("display=headless shot=" + shot + " " + c.machine) +
                                      " " + quoted(dir + "/photo"));
        ASSERT_EQ(shown.exitcode, 0) << shown.out;
        pc::Image capture;
        ASSERT_TRUE(testsupport::decodepng(shot, capture));
        EXPECT_EQ(std::to_string(capture.width) + "x" + std::to_string(capture.height), c.screen);
        // ImageMagick resizes in the file's gamma, this in linear light: close, not equal.
        EXPECT_LT(meandifference(capture, readppm(fixture("photo-in-" + c.screen + ".ppm"))), 3.0);
        // The runner shows the same.
        const auto ran =
            runprocess(env + "SELFSHOW_MACHINE=" + quoted("display=headless shot=" + shot + ".run " + c.machine) + " " +
                       binary("selfshow-run") + " " + c.options + "photo.jpg");
        EXPECT_EQ(ran.err, "selfshow-run: " + line);
        EXPECT_TRUE(readfile(shot) == readfile(shot + ".run"));
    }
}

// A JPEG fitted to a screen of a third of its size or less is decoded at a
// reduced scale (here a fourth of the photo's size as it is shown, which
// its stored orientation is not: taken the wrong way round, it would be
// decoded at an eighth): fitted from there, it comes out at the size and in
// the orientation it is shown in, close to ImageMagick's resize of the
// whole, and said as the whole picture's.
TEST(Fitting, AJpegDecodedAtAReducedScaleIsFittedAsAWhole)
{
    const std::string dir = testsupport::tempdir();
    for (const int orientation : {1, 6, 8}) {
        const std::string name = "photo-exif" + std::to_string(orientation);
        SCOPED_TRACE(name);
        tools::PrepareOptions options;
        options.screens.truecolour = {400, 100};
        const tools::Prepared p = tools::prepare(readfile(fixture(name + ".jpg")), options);
        ASSERT_EQ(p.error, "");
        ASSERT_FALSE(p.notes.empty());
        EXPECT_EQ(p.notes[0],
                  std::string("converted the payload (JPEG ") + (orientation == 1 ? "1600x400" : "400x1600") +
                      ") to PNG, scaled 1600x400 to 400x100 to fit the 400x100 screen");
        testsupport::writefile(dir + "/" + name + ".png", p.bytes);
        pc::Image fitted;
        ASSERT_TRUE(testsupport::decodepng(dir + "/" + name + ".png", fitted));
        const pc::Image reference = readppm(fixture(name + "-in-400x100.ppm"));
        ASSERT_EQ(fitted.width, reference.width);
        ASSERT_EQ(fitted.height, reference.height);
        // ImageMagick resizes in the file's gamma, this in linear light.
        EXPECT_LT(meandifference(fitted, reference), 3.0);
    }
}

// --full-size: every pixel kept, the top left of the photo on the largest
// screen, panned from there, as before fitting was the default.
TEST(Fitting, FullSizeKeepsEveryPixelShownPanned)
{
    const std::string dir = testsupport::tempdir();
    const auto packed = runprocess(binary("selfshow-pack") + " --full-size " + fixture("photo-6000x4000.jpg") + " -o " +
                                   dir + "/photo");
    ASSERT_EQ(packed.exitcode, 0) << packed.err;
    EXPECT_EQ(packed.err, "selfshow-pack: converted " + fixture("photo-6000x4000.jpg") + " (JPEG 6000x4000) to PNG\n");
    const auto shown = runprocess("SELFSHOW_MACHINE='display=headless shot=" + dir + "/shot.png' " + dir + "/photo");
    ASSERT_EQ(shown.exitcode, 0) << shown.out;
    pc::Image capture;
    ASSERT_TRUE(testsupport::decodepng(dir + "/shot.png", capture));
    const pc::Image topleft = readppm(fixture("photo-topleft.ppm"));
    ASSERT_EQ(capture.width, topleft.width);
    ASSERT_EQ(capture.height, topleft.height);
    EXPECT_TRUE(capture.rgb == topleft.rgb);
}

// What the tools refuse: --full-size of a picture whose rows the viewer
// cannot hold (with the reason), --fit without a screen, both at once.
TEST(Fitting, ToolsRefuseWhatTheyCannotDo)
{
    const std::string dir = testsupport::tempdir();
    Bytes wide = pngfiles::text("P6\n21845 2\n255\n");
    wide.resize(wide.size() + static_cast<size_t>(21845) * 2 * 3, 90);
    testsupport::writefile(dir + "/wide.ppm", wide);
    const std::string full = "cannot show " + dir +
        "/wide.ppm: PPM: too large for the viewer at full size: 21845x2, rows of 65535 bytes (at most 65534 bytes "
        "and 65535 rows); without --full-size it is scaled to fit the screen\n";
    const std::string fitwords = "--fit needs a screen: --fit 640x480 (pictures larger than the screen are fitted "
                                 "to it anyway; --full-size keeps every pixel)\n";
    const std::string both = "--full-size keeps every pixel, --fit WxH scales: give one of them\n";
    struct Case {
        std::string args;
        int exitcode;
        std::string err; // after "TOOL: "
    };
    const Case cases[] = {
        {"--full-size " + dir + "/wide.ppm", 1, full},
        {"--fit " + dir + "/wide.ppm", 2, fitwords},
        {"--fit 640x0 " + dir + "/wide.ppm", 2, fitwords},
        {"--full-size --fit 640x480 " + dir + "/wide.ppm", 2, both},
    };
    for (const Case& c : cases) {
        for (const std::string tool : {"selfshow-pack", "selfshow-run"}) {
            SCOPED_TRACE(tool + " " + c.args);
            const std::string out = tool == "selfshow-pack" ? " -o " + dir + "/out" : "";
            const auto r = runprocess("SELFSHOW_MACHINE=display=headless " + binary(tool) + " " + c.args + out);
            EXPECT_EQ(r.exitcode, c.exitcode);
            EXPECT_EQ(r.err, tool + ": " + c.err);
            EXPECT_FALSE(std::filesystem::exists(dir + "/out"));
        }
    }
    // Without --full-size it is scaled, and shows.
    const auto r = runprocess(binary("selfshow-pack") + " " + dir + "/wide.ppm -o " + dir + "/out");
    EXPECT_EQ(r.exitcode, 0) << r.err;
}

// The screens the tools fit to are those the viewer chooses: a true-colour
// picture fitted to a machine's screens shows in a mode of exactly that
// size, on the default card, on mode lists without the larger modes, and
// on one that has only the 320x200 true-colour mode; a VGA card has none.
TEST(Fitting, TheScreensAreTheViewersChoice)
{
    const Bytes large = stilltest::targa(stilltest::truecolour(1400, 1100, 3), 24);
    struct Case {
        std::string machine;
        uint32_t width, height; // of the true-colour screen
    };
    const Case cases[] = {
        {"", 1280, 1024},
        {"modes=640x480x24,1024x768x32,1280x1024x15", 1024, 768},
        {"modes=640x480x8,800x600x24,1600x1200x24", 800, 600},
        {"modes=320x200x24,640x480x8", 320, 200},
        {"card=vga", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.machine);
        pc::Settings settings;
        std::string error;
        ASSERT_TRUE(pc::parsesettings(c.machine, settings, error)) << error;
        const tools::Screens screens = tools::screensof(settings);
        EXPECT_EQ(screens.truecolour.width, c.width);
        EXPECT_EQ(screens.truecolour.height, c.height);
        EXPECT_EQ(screens.palette.width, 640u);
        if (c.width == 0) continue;
        tools::PrepareOptions options;
        options.screens = screens;
        const tools::Prepared p = tools::prepare(large, options);
        ASSERT_EQ(p.error, "");
        const auto run = testsupport::runviewer(p.bytes, {}, c.machine);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.presented.width, c.width);
        EXPECT_EQ(run.presented.height, c.height);
    }
}

// Palette pictures: one larger than the 256-colour screen but within the
// true-colour one is shown whole as RGB, unscaled; where the machine has no
// true-colour screen it keeps its palette, scaled by picking pixels.
// Animations are fitted like stills, and refused at full size beyond the
// viewer's largest screen.
TEST(Fitting, PalettePicturesAndAnimations)
{
    const Bytes gif = readfile(fixture("gif-large.gif")), anim = readfile(fixture("gif-large-anim.gif"));
    struct Case {
        const char* name;
        const Bytes& file;
        tools::Screens screens;
        bool fullsize;
        std::string line, error;
    };
    const tools::Screens vga{{}, {640, 480}};
    const Case cases[] = {
        {"a 1000x700 GIF", gif, {}, false, "converted the payload (GIF 1000x700) to PNG", ""},
        {"on a VGA card", gif, vga, false,
         "converted the payload (GIF 1000x700) to palette PNG, scaled 1000x700 to 640x448 to fit the 640x480 screen",
         ""},
        {"an animation",
         anim,
         {},
         false,
         "converted the payload (GIF 1600x1200, 2 frames) to 24-bit FLC, scaled 1600x1200 to 1280x960 to fit the "
         "1280x1024 screen",
         ""},
        {"an animation at full size",
         anim,
         {},
         true,
         "",
         "GIF: too large for the viewer's screens at full size: 1600x1200 (animations of at most 1280x1024); "
         "without --full-size it is scaled to fit the screen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tools::PrepareOptions options;
        options.screens = c.screens;
        options.fullsize = c.fullsize;
        const tools::Prepared p = tools::prepare(c.file, options);
        EXPECT_EQ(p.error, c.error);
        if (!c.error.empty()) continue;
        ASSERT_FALSE(p.notes.empty());
        EXPECT_EQ(p.notes[0], c.line);
        const auto run = testsupport::runviewer(p.bytes, {"/L1"}, c.screens.truecolour.none() ? "card=vga" : "");
        EXPECT_EQ(run.output, "");
        EXPECT_FALSE(run.frames.empty());
    }
}

// ---- The resampler

struct Scaled {
    uint32_t w, h;
    Bytes pixels;
};

Scaled scaled(const Bytes& in, uint32_t w, uint32_t h, int channels, uint32_t ow, uint32_t oh)
{
    Scaled s{ow, oh, Bytes(static_cast<size_t>(ow) * oh * static_cast<size_t>(channels))};
    EXPECT_TRUE(tools::convert::resample(in.data(), w, h, channels, s.pixels.data(), ow, oh));
    return s;
}

TEST(Resampler, WorksInLinearLightWithAlphaPremultiplied)
{
    // Black and white columns, halved: the light of each pair is half of
    // white's, which sRGB writes as 188 (not 128, the average of the codes).
    Bytes stripes(64 * 8 * 3);
    for (size_t i = 0; i < 64 * 8; i++) std::memset(&stripes[3 * i], i % 2 ? 255 : 0, 3);
    const Scaled half = scaled(stripes, 64, 8, 3, 32, 4);
    for (size_t i = 0; i < half.pixels.size(); i++) {
        // The edges see fewer neighbours, and so does the sinc's ringing.
        const size_t x = i / 3 % 32;
        if (x >= 3 && x < 29) {
            ASSERT_NEAR(half.pixels[i], 188, 1) << "sample " << i;
        }
    }
    // Opaque red beside transparent green: the green lends no colour to the
    // pixels where they meet, and the alpha is the share of red.
    Bytes rgba(40 * 4 * 4);
    for (size_t i = 0; i < 40 * 4; i++) {
        const bool red = i % 40 < 20;
        const uint8_t px[4] = {static_cast<uint8_t>(red ? 255 : 0), static_cast<uint8_t>(red ? 0 : 255), 0,
                               static_cast<uint8_t>(red ? 255 : 0)};
        std::memcpy(&rgba[4 * i], px, 4);
    }
    const Scaled mixed = scaled(rgba, 40, 4, 4, 10, 1);
    for (size_t x = 0; x < 10; x++) {
        const uint8_t* p = &mixed.pixels[4 * x];
        if (p[3] == 0) continue;
        EXPECT_EQ(p[1], 0) << "pixel " << x << " has green";
        EXPECT_GE(p[0], 250) << "pixel " << x;
    }
    EXPECT_EQ(mixed.pixels[3], 255);
    EXPECT_EQ(mixed.pixels[4 * 9 + 3], 0);
}

// A picture of a megapixel or more is scaled in two halves at once: every
// row of both comes out, the one colour of the picture.
TEST(Resampler, ScalesEveryRowOfALargePicture)
{
    Bytes flat(1200 * 1000 * 3);
    for (size_t i = 0; i < flat.size(); i += 3) flat[i] = 90, flat[i + 1] = 160, flat[i + 2] = 220;
    const Scaled s = scaled(flat, 1200, 1000, 3, 301, 251);
    for (size_t i = 0; i < s.pixels.size(); i++) ASSERT_NEAR(s.pixels[i], flat[i % 3], 1) << "sample " << i;
}

// Pixels that are means of boxes of 4x4 (as a JPEG decoded at a quarter
// scale gives them) of a grating at 60 % of the output's Nyquist frequency:
// fitted as boxes, the grating keeps its amplitude (within 5 %) as when its
// own pixels are fitted; taken as plain pixels, the boxes' blur takes a
// seventh of it.
TEST(Resampler, UndoesTheBlurOfBoxes)
{
    constexpr uint32_t w = 1600, h = 16, ow = 400, oh = 4;
    constexpr double cycles = 0.3; // a pixel of the output
    Bytes grating(w * h * 3), boxes(ow * oh * 3);
    for (uint32_t x = 0; x < w; x++) {
        const auto v = static_cast<uint8_t>(std::lround(128 + 40 * std::sin(2 * M_PI * cycles / 4 * (x + 0.5))));
        for (uint32_t y = 0; y < h; y++) std::memset(&grating[(y * w + x) * 3], v, 3);
    }
    for (uint32_t i = 0; i < ow * oh * 3; i++) {
        const uint32_t x = i / 3 % ow, y = i / 3 / ow;
        int sum = 0;
        for (uint32_t k = 0; k < 16; k++) sum += grating[((4 * y + k / 4) * w + 4 * x + k % 4) * 3];
        boxes[i] = static_cast<uint8_t>((sum + 8) / 16);
    }
    const Scaled own = scaled(grating, w, h, 3, ow, oh);
    Bytes unboxed(boxes.size());
    const tools::convert::Boxes whole{ow, oh};
    ASSERT_TRUE(tools::convert::resample(boxes.data(), ow, oh, 3, unboxed.data(), ow, oh, &whole));
    // The amplitude of the grating along the second row, in whole periods
    // away from the edges.
    auto amplitude = [&](const Bytes& p) {
        double s = 0, c = 0;
        constexpr uint32_t first = 10, n = 370; // 111 periods
        for (uint32_t x = first; x < first + n; x++) {
            const double v = p[(ow + x) * 3] - 128.0, phase = 2 * M_PI * cycles * (x + 0.5);
            s += v * std::sin(phase);
            c += v * std::cos(phase);
        }
        return 2 * std::hypot(s, c) / n;
    };
    const double kept = amplitude(own.pixels);
    EXPECT_NEAR(amplitude(unboxed), kept, 0.05 * kept);
    EXPECT_LT(amplitude(boxes), 0.9 * kept);
}

} // namespace
