// Small payloads of every format, made by the tests' own writers, for the
// hostile-file tests and as seeds of the fuzz targets.
#pragma once

#include <string>
#include <vector>

#include "support/run.h"

namespace reliability {

using testsupport::Bytes;

struct Payload {
    std::string name;
    Bytes bytes;
};

// A small PNG of the colour type and depth given (libpng's writer).
Bytes smallpng(int colortype = 2, int depth = 8, bool interlace = false, uint32_t w = 5, uint32_t h = 4);
// A small Targa of the type and depth given (the tests' own writer).
Bytes smalltga(int type = 2, int depth = 24, uint32_t w = 5, uint32_t h = 4);
// A small PPM.
Bytes smallppm(uint32_t w = 5, uint32_t h = 4);
// A small FLC in the display kind of the animation tests named (three
// pictures: a full frame, two deltas and the ring frame).
Bytes smallflc(const std::string& kind = "mode 13h");
// An FLC in that kind of w x h pictures (pixels; bytes for monochrome), its
// first frame a COPY chunk when `copy` is set.
Bytes flcof(const std::string& kind, uint16_t w, uint16_t h, int pictures = 3, bool copy = false);
// Switches and machine settings that show smallflc(kind) in its kind.
std::vector<std::string> kindswitches(const std::string& kind);
std::string kindmachine(const std::string& kind);
std::vector<std::string> flickinds();

// One of each format and of the main variants, small enough to be run
// whole at every truncation point.
std::vector<Payload> smallpayloads();

} // namespace reliability
