// Test pictures for the still display: a picture as the test knows it, the
// files that carry it (written by PIL or by a small Targa writer of the
// test), and the screen the test expects from it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "support/run.h"

namespace stilltest {

using testsupport::Bytes;

// What a picture is: per pixel an 8-bit palette index (with a palette of
// 8-bit colours) or 8-bit red, green, blue and alpha.
struct Picture {
    int w = 0, h = 0;
    bool indexed = false;
    std::vector<uint8_t> index;           // w * h, top row first
    std::vector<uint8_t> rgba;            // w * h * 4, top row first
    std::array<uint8_t, 768> palette{};   // 8-bit red, green, blue
    std::array<bool, 256> paletteknown{}; // entries the file sets (others stay black)

    std::array<uint8_t, 4> at(int x, int y) const;
};

// A pattern of runs and noise, so that run-length packets of every kind occur.
Picture truecolour(int w, int h, uint32_t seed, bool alpha = false);
Picture indexed(int w, int h, uint32_t seed);
Picture grey(int w, int h, uint32_t seed); // index = grey level, palette = ramp

// ------------------------------------------------------------------ Targa
struct TgaOptions {
    int type = 2;   // 1, 2, 3, 10, 11 (others for refusals)
    int depth = 24; // 8, 16, 24, 32
    bool topdown = false;
    int idlength = 0;
    bool colourmap = false; // a 24-bit colour map of the whole palette
    int cmapfirst = 0;
    int cmaplength = -1; // -1: 256 entries
    int cmapentrysize = 24;
    bool attributebits = false; // 16-bit pixels with bit 15 set here and there
};
// The test's own writer; run-length packets never cross a row end.
Bytes writetga(const Picture& p, const TgaOptions& o);
// The picture as a Targa file of that depth: colour-mapped (type 1) at 8
// bits, true colour (type 2) at 16, 24 and 32.
Bytes targa(const Picture& p, int depth);
// The 18-byte header alone.
Bytes tgaheader(int idlength, int cmaptype, int type, int cmapfirst, int cmaplength, int cmapsize, int w, int h,
                int depth, int descriptor);

// Files written by PIL (/usr/bin/python3): "tga" or "tga_rle" for
// modes L, P, RGB and RGBA, "ppm" for RGB.
Bytes pilwrite(const Picture& p, const std::string& mode, const std::string& format, bool topdown = false);

// A PPM file written by the test: the header as given, then the pixels.
Bytes writeppm(const Picture& p, const std::string& header);

// ------------------------------------------------------------ the screen
// How a picture appears: depth of the mode, whether a 32-bit picture was
// premultiplied, where it lies and which part of it is shown.
struct View {
    int sw = 0, sh = 0;  // visible resolution of the mode
    int screenbits = 24; // 8, 15, 24 or 32
    bool planar = false; // half width, every second pixel
    bool premultiplied = false;
    int x0 = 0, y0 = 0; // screen column and row of the picture's first shown pixel
    int panx = 0, pany = 0;
    std::vector<int> steps; // brightness keys so far: +1 PgUp, -1 PgDn (palette pictures)
};
// The placement of the mode selection: centred, halves taken separately.
View centred(const Picture& p, int sw, int sh, int screenbits, bool planar = false);

// The expected capture, and the colour of one picture pixel on the screen.
pc::Image expect(const Picture& p, const View& v);
std::array<uint8_t, 3> shown(const Picture& p, const View& v, int x, int y);

// "" when equal, otherwise where and how they differ.
std::string compare(const pc::Image& got, const pc::Image& want);

// Heap bytes a run holds when a report ends it before the display: the
// buffers the viewer takes for the whole run.
uint32_t longlivedbuffers();

// The text with its '#' replaced by the free heap of a run that a report
// ends before the display (the default 512 KB less the long-lived buffers).
std::string withfreeheap(std::string text);

// Runs the viewer on `file` and checks that a report ends it before the
// display: exit code 0, `report` (with withfreeheap's '#') as the whole
// output, no frame, only the long-lived buffers taken and no store left.
void expectrefused(const Bytes& file, const std::string& report);

// A key script of n times the same key.
std::string repeat(const std::string& key, int n);

} // namespace stilltest
