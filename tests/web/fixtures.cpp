// Writes the payloads of the browser tests, made by the tests' own writers,
// and their table: DIR/cases.json lists each file with the switches and the
// machine settings it is shown with, how many steps it takes (Space
// presses in the step mode; 0 for a still) and the mode it is shown in.  The browser tests
// (tests/web/browser.test.mjs) run the table against the native headless
// runs; the other files serve their own tests.
//   webfixtures DIR           the test files
//   webfixtures --bench DIR   the inputs of bench/web.mjs as well
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/animfixtures.h"
#include "support/picture.h"
#include "support/pngfiles.h"
#include "support/run.h"
#include "support/screens.h"
#include "tools/prepare/writers/flic.h"

namespace fs = std::filesystem;
using testsupport::Bytes;

namespace {

struct Case {
    std::string file;
    std::vector<std::string> switches;
    std::string machine;
    int steps = 0; // Space presses after the first frame of the step mode
    std::string what;
    std::string mode; // the mode it is shown in, as the window's title names it
    // Shown only with its switches: the packer, which tries a payload as a
    // packed file started without switches shows it, packs it when forced.
    bool force = false;
};

fs::path root;
std::vector<Case> table;

void put(const std::string& name, const Bytes& bytes) { testsupport::writefile((root / name).string(), bytes); }

void add(Case c, const Bytes& bytes)
{
    put(c.file, bytes);
    table.push_back(std::move(c));
}

Bytes png(uint32_t w, uint32_t h, int colortype, uint32_t seed)
{
    return pngtest::writepng(pngtest::makeimage(w, h, colortype, 8, seed));
}

// An animation of the kind's display, of pictures w x h (bytes wide for the
// monochrome kind), in the step mode.
void animation(const std::string& file, animtest::Kind k, uint16_t w, uint16_t h, uint16_t magic,
               const std::string& what, const std::string& mode, int frames = 4)
{
    flic::Recipe r = animtest::recipeof(k);
    r.magic = magic;
    std::vector<std::string> switches = k.switches;
    switches.push_back("/S44444");
    // Every frame of the pass, the ring frame, and two into the next pass.
    add({file, switches, k.machine, frames + 2, what, mode, !k.switches.empty()},
        flic::animation(animtest::scenes(w, h, k.bpp, frames), r));
}

std::string quoted(const std::string& s)
{
    std::string q = "\"";
    for (char c : s) q += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
    return q + "\"";
}

void writetable()
{
    std::string json = "[\n";
    for (size_t i = 0; i < table.size(); ++i) {
        const Case& c = table[i];
        json += "  {\"file\": " + quoted(c.file) + ", \"switches\": [";
        for (size_t k = 0; k < c.switches.size(); ++k) json += (k ? ", " : "") + quoted(c.switches[k]);
        json += "], \"machine\": " + quoted(c.machine) + ", \"steps\": " + std::to_string(c.steps) +
            ", \"what\": " + quoted(c.what) + ", \"mode\": " + quoted(c.mode) +
            ", \"force\": " + (c.force ? "true" : "false") + "}" + (i + 1 < table.size() ? ",\n" : "\n");
    }
    json += "]\n";
    put("cases.json", Bytes(json.begin(), json.end()));
}

} // namespace

int main(int argc, char** argv)
{
    bool bench = argc == 3 && std::string(argv[1]) == "--bench";
    if (argc != 2 && !bench) {
        std::fprintf(stderr, "usage: webfixtures [--bench] DIR\n");
        return 2;
    }
    root = argv[argc - 1];
    fs::create_directories(root);

    // Stills of every format in every kind of mode.
    add({"13h.png", {}, "", 0, "PNG, 256 colours", "320x200x8 VGA 13h"}, png(320, 200, 3, 1));
    add({"vesa8.png", {}, "", 0, "PNG, 256 colours", "640x480x8 VESA 101h"}, png(600, 420, 3, 2));
    stilltest::TgaOptions mapped;
    mapped.type = 1;
    mapped.depth = 8;
    mapped.colourmap = true;
    add({"planar.tga", {"/FV"}, "", 0, "Targa, colour-mapped", "320x480x8 VGA planar"},
        stilltest::writetga(stilltest::indexed(420, 360, 3), mapped));
    stilltest::TgaOptions rle16;
    rle16.type = 10;
    rle16.depth = 16;
    add({"hicolour.tga", {}, "", 0, "Targa, 16 bits, run-length", "640x480x15 VESA 110h"},
        stilltest::writetga(stilltest::truecolour(300, 190, 4), rle16));
    add({"truecolour.ppm", {}, "", 0, "PPM", "640x480x24 VESA 112h"},
        stilltest::writeppm(stilltest::truecolour(330, 230, 5), "P6\n330 230\n255\n"));
    add({"rgba.png", {}, "modes=640x480x32", 0, "PNG with alpha", "640x480x32 VESA 100h"}, png(500, 300, 6, 6));

    // Animations in every display kind, stepped frame by frame.
    animation("13h.fli", animtest::vga(), 64, 40, 0xAF11, "FLI", "320x200x8 VGA 13h");
    animation("vesa8.flc", animtest::vesa8(), 64, 40, 0xAF12, "FLC", "640x480x8 VESA 101h");
    animation("planar.flc", animtest::planar(), 400, 300, 0xAF12, "FLC", "320x480x8 VGA planar");
    animation("mono0d.flc", animtest::mono(), 8, 40, 0xAF12, "FLC, monochrome", "320x200 VGA 0Dh");
    animation("mono11.flc", animtest::mono(), 48, 300, 0xAF12, "FLC, monochrome", "640x480 VGA 11h");
    animation("hicolour.flc", animtest::hicolour(), 64, 40, 0xAF44, "FLC, 16 bits", "640x480x16 VESA 111h");
    animation("truecolour.flc", animtest::truecolour(), 64, 40, 0xAF12, "FLC, 24 bits", "320x200x24 VESA 10Fh");
    writetable();

    // For the tests of their own: a picture larger than the screen to pan,
    // one for the largest screen (smooth, so that its file is small), a
    // damaged PNG (the CRC of its header one off), greyscale with alpha (the
    // player prepares it), an animation that plays until a key.
    put("pan.png", png(900, 700, 2, 7));
    pngtest::Image large = pngtest::makeimage(1280, 1024, 2, 8, 0);
    for (size_t i = 0; i < large.samples.size(); ++i)
        large.samples[i] = static_cast<uint16_t>((i / 3 % 1280 / 5 + i / 3 / 1280 / 4 * (i % 3)) & 255);
    put("large.png", pngtest::writepng(large));
    std::vector<pngtest::Chunk> chunks = pngtest::readchunks(png(64, 48, 2, 8));
    chunks[0].badcrc = true;
    put("damaged.png", pngtest::writechunks(chunks));
    put("greyalpha.png", png(200, 150, 4, 9));
    flic::Recipe paced = animtest::recipeof(animtest::vga());
    paced.speed = 20;
    put("paced.flc", flic::animation(animtest::scenes(64, 40, 1, 6), paced));
    // An album's payloads: a PNG, a picture for cjpeg to make the JPEG of, an FLC.
    put("album-a.png", png(64, 48, 2, 11));
    put("album-b.ppm", stilltest::writeppm(stilltest::truecolour(80, 60, 12), "P6\n80 60\n255\n"));
    put("album-c.flc", flic::animation(animtest::scenes(320, 200, 8, 3), animtest::recipeof(animtest::vga())));

    if (bench) {
        // A picture of about 1 MB, and 640x480 frames for unpaced playback.
        put("photo1m.png", png(1100, 840, 2, 10));
        put("flc640.flc", flic::animation(animtest::scenes(640, 480, 1, 120), animtest::recipeof(animtest::vesa8())));
    }
    return 0;
}
