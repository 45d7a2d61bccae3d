// Small animations in each display kind, for the tests of the frame loop,
// the dispatch, the timing and the decoders.
#pragma once

#include <string>
#include <vector>

#include "screens.h"
#include "tools/prepare/writers/flic.h"

namespace animtest {

struct Kind {
    const char* name;
    uint16_t w, h; // picture size (bytes wide for monochrome)
    uint32_t bpp;  // bytes per picture pixel
    uint16_t magic, depth;
    flic::Full full;
    flic::Delta delta;
    std::string machine;
    std::vector<std::string> switches;
    Screen screen;
    uint32_t copybpp = 0;
    bool palette64 = false;
};

flic::Recipe recipeof(const Kind& k);

// 32x20 pictures: mode 13h, VESA 640x480x8 ("/FS"), planar ("/FS /FV"),
// monochrome 0Dh, VESA 640x480x16, VESA 320x200x24.
Kind vga();
Kind vesa8();
Kind planar();
Kind mono();
Kind hicolour();
Kind truecolour();
std::vector<Kind> allkinds();

// The delta body the kind uses between two pictures.
flic::Bytes deltabody(const Kind& k, const flic::Picture& before, const flic::Picture& after);
uint16_t deltatype(const Kind& k);

// For the window tests: frames of w x h in 256 colours, a pattern with a
// band that moves down from frame to frame, and a recipe of DELTA_FLC
// frames at `speed` with a palette of ramps.
std::vector<flic::Picture> movingband(uint16_t w, uint16_t h, int count);
flic::Recipe ramps(uint32_t speed);

// Runs the animation with the kind's switches and machine plus the extra ones
// (empty switches are left out).
testsupport::ViewerRun play(const Kind& k, const flic::Bytes& file, std::vector<std::string> switches = {},
                            const std::string& machine = "", const std::string& input = "");

} // namespace animtest
