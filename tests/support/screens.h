// What the player should show: a picture placed on the screen of a display
// kind, compared with a capture at the precision of the screen (the DAC's
// six bits in the 256-colour modes, five or six bits per component in the
// high-colour modes, on/off in the monochrome modes).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "support/run.h"
#include "tools/prepare/writers/flic.h"

namespace animtest {

using Palette = std::array<uint8_t, 768>; // 6-bit DAC values

struct Screen {
    enum Kind { linear, vesa, planar, mono } kind = linear;
    uint16_t width = 320, height = 200;
    uint16_t bits = 8;      // of the screen's pixels (1 for monochrome)
    int32_t x0 = 0, y0 = 0; // screen pixel of the picture's first pixel
};

// The screens the mode selection gives a picture of this size.
Screen mode13h(uint16_t w, uint16_t h);
Screen vesamode(uint16_t sw, uint16_t sh, uint16_t bits, uint16_t w, uint16_t h);
Screen planarmode(uint16_t w, uint16_t h);
Screen monomode(uint16_t wbytes, uint16_t h); // 0Dh up to 320x200, else 11h

// The screen holding `picture` (background: colour 0, or black).
std::vector<uint8_t> expected(const Screen& s, const flic::Picture& picture, const Palette& dac);
// A capture at the screen's precision, 3 values per pixel.
std::vector<uint8_t> reduce(const Screen& s, const pc::Image& image);
// "" when equal, else where and how they differ.
std::string compare(const Screen& s, const pc::Image& image, const std::vector<uint8_t>& want);

// The pictures of a test animation: flat bands (runs), noise (literals), a
// gradient, and a box that moves from picture to picture.
flic::Picture scene(uint16_t w, uint16_t h, uint32_t bpp, int k);
std::vector<flic::Picture> scenes(uint16_t w, uint16_t h, uint32_t bpp, int n);
std::vector<std::array<uint8_t, 3>> testpalette(); // 8-bit components
Palette dacof(const std::vector<std::array<uint8_t, 3>>& colours);

// Which picture the k-th presented frame shows: 0..n-1, then the ring frame
// (picture 0) and 1..n-1 in every further pass.
size_t pictureof(size_t k, size_t n);

// Runs a payload and checks every capture against the pictures; returns ""
// or what went wrong.
std::string playsas(const testsupport::ViewerRun& run, const Screen& s, const std::vector<flic::Picture>& pictures,
                    const Palette& dac, size_t expectedframes);

bool haveffmpeg();
// Frames ffmpeg decodes from a FLIC file, as 8-bit RGB of w x h.
std::vector<std::vector<uint8_t>> ffmpegframes(const flic::Bytes& file, uint16_t w, uint16_t h);

} // namespace animtest
