// A FLIC encoder: file and frame headers, and the chunk bodies of the
// published FLI/FLC layouts, made from plain pictures.  The tools write the
// animations they convert with it; the tests and the benchmarks make theirs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/formats.h"

namespace flic {

using Bytes = std::vector<uint8_t>;

// One picture as the chunks carry it: `bpp` bytes per pixel (1 for colour
// indexes and for monochrome bytes of 8 pixels, 2 for 15/16-bit words, 3 for
// blue, green, red), rows from the top.
struct Picture {
    uint16_t width = 0, height = 0;
    uint32_t bpp = 1;
    Bytes pixels;

    uint8_t* at(uint32_t x, uint32_t y) { return pixels.data() + (static_cast<size_t>(y) * width + x) * bpp; }
    const uint8_t* at(uint32_t x, uint32_t y) const
    {
        return pixels.data() + (static_cast<size_t>(y) * width + x) * bpp;
    }
};

Picture blank(uint16_t width, uint16_t height, uint32_t bpp);

// Chunk types, as the viewer knows them; LABEL (30) it only skips.
constexpr uint16_t chunktype(selfshow::ChunkType t) { return static_cast<uint16_t>(t); }
enum : uint16_t {
    COLOR_256 = chunktype(selfshow::ChunkType::COLOR_256),
    DELTA_FLC = chunktype(selfshow::ChunkType::DELTA_FLC),
    COLOR_64 = chunktype(selfshow::ChunkType::COLOR_64),
    LC = chunktype(selfshow::ChunkType::LC),
    BLACK = chunktype(selfshow::ChunkType::BLACK),
    BRUN = chunktype(selfshow::ChunkType::BRUN),
    COPY = chunktype(selfshow::ChunkType::COPY),
    PSTAMP = chunktype(selfshow::ChunkType::PSTAMP),
    DTA_BRUN = chunktype(selfshow::ChunkType::DTA_BRUN),
    DTA_LC = chunktype(selfshow::ChunkType::DTA_LC),
    LABEL = 30,
};

// A chunk: 6-byte header (size, type) and the body, padded to an even size
// when `pad` is set (the padding byte is counted in the size).
Bytes chunk(uint16_t type, const Bytes& body, bool pad = true);

// Palette bodies.  A packet is (skip, colours); an empty colour list stands
// for a packet of count 0 (256 entries) only when `count0` is set.
struct ColourPacket {
    uint8_t skip = 0;
    std::vector<std::array<uint8_t, 3>> colours; // 256 colours are written as count 0
};
Bytes palettebody(const std::vector<ColourPacket>& packets);
// A whole palette (256 entries) as one packet.
Bytes palettebody(const std::vector<std::array<uint8_t, 3>>& colours);

// Full-frame bodies.
Bytes brun(const Picture& p);    // byte runs (8-bit and monochrome)
Bytes dtabrun(const Picture& p); // runs of p.bpp-byte pixels
// The fewest bytes brun (or dtabrun) can make of the picture: a count a
// row, and for each stretch of equal units at least one (literal) unit.
size_t runbytesatleast(const Picture& p);
Bytes copy(const Picture& p, uint32_t screenbpp = 0); // rows of width * screenbpp bytes (0: p.bpp)

// Delta bodies from the previous picture to the next.
Bytes lc(const Picture& before, const Picture& after);
// DELTA_FLC writes pixel pairs: at an odd width the pixel beyond the last
// column (outside the picture on every screen that shows it) is written 0.
Bytes deltaflc(const Picture& before, const Picture& after);
Bytes dtalc(const Picture& before, const Picture& after);

// A frame: 16-byte header and its chunks; `size` overrides the real size.
Bytes frame(const std::vector<Bytes>& chunks, uint16_t magic = selfshow::framemagic, int64_t size = -1);

struct Animation {
    uint16_t magic = selfshow::flcmagic;
    uint16_t width = 0, height = 0, depth = 8;
    uint32_t speed = 0;
    uint16_t frames = 0;        // frame count in the header; the ring frame is not counted
    std::vector<Bytes> records; // frame records in file order, the ring frame last
    uint32_t oframe1 = 0;       // 0: where the first frame really is
    Bytes between;              // bytes between the header and the first frame
};
Bytes file(const Animation& a);

// Pictures into a playable animation: the first picture with a palette chunk
// (8-bit and monochrome only) and a full-frame chunk, every later one and the
// ring frame as deltas.
enum class Full { brun, copy, dtabrun };
enum class Delta { lc, deltaflc, dtalc, full };
struct Recipe {
    uint16_t magic = selfshow::flcmagic;
    uint16_t depth = 8;
    uint32_t speed = 0;
    Full full = Full::brun;
    Delta delta = Delta::lc;
    uint32_t copybpp = 0;                        // bytes per pixel of COPY rows (0: the pictures')
    std::vector<std::array<uint8_t, 3>> palette; // 8-bit components; empty: none
    bool palette64 = false;                      // COLOR_64 with 6-bit components instead of COLOR_256
    bool pad = true;
};
Animation build(const std::vector<Picture>& pictures, const Recipe& r);
Bytes animation(const std::vector<Picture>& pictures, const Recipe& r);

} // namespace flic
