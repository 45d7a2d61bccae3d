// The inputs of the benchmarks, generated deterministically: photo-like
// pictures written as PNG files by libpng, and FLIC animations with moving
// objects over a still background, written by the encoder the animation tests
// use.  Each input is made once per process, on first use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace benchinputs {

using Bytes = std::vector<uint8_t>;

// --------------------------------------------------------------- pictures
struct PngInput {
    std::string name; // e.g. "rgb4096"
    std::string what; // a line for the tables
    uint32_t width = 0, height = 0;
    uint32_t channels = 0; // 1 (grey or palette index), 3 or 4
    bool interlaced = false;
    Bytes png;  // the whole file
    Bytes zlib; // its IDAT data, concatenated: one zlib stream
    uint64_t rawbytes() const { return static_cast<uint64_t>(width) * height * channels; }
};

// The pictures of the decode benchmarks: 4096x4096 true colour (RGB, RGBA,
// Adam7 RGB), 2048x2048 palette and grey, all at zlib level 6.
enum class Picture { rgb, rgba, rgbadam7, palette, grey, tiny };
// The zlib streams of the inflate benchmarks: the RGB picture at levels 1, 6
// and 9, the palette and the grey picture.
enum class Stream { rgb1, rgb6, rgb9, palette, grey };

const PngInput& picture(Picture p);
const PngInput& stream(Stream s);

// ------------------------------------------------------------- animations
struct FlicInput {
    std::string name; // e.g. "flc640"
    std::string what;
    uint32_t width = 0, height = 0, depth = 8;
    uint32_t frames = 0; // frames of one pass (the ring frame not counted)
    Bytes file;
    // Byte ranges of the frame records in file order, the ring frame last.
    std::vector<std::pair<uint32_t, uint32_t>> records;
    uint64_t framebytes() const { return static_cast<uint64_t>(width) * height * (depth == 8 ? 1 : (depth + 7) / 8); }
};

// flc640x500: the 640x480 animation with 500 frames, for the export and for
// the whole-process runs with and without the frame cache.
enum class Animation { fli320, flc640, flc800x16, flc640x500 };
const FlicInput& animation(Animation a);

// Writes every input the whole-process comparison uses into `dir`:
// rgb4096.png, rgba4096.png, adam7rgb4096.png, tiny32.png, photo6000.ppm (for
// cjpeg), fli320.fli, flc640.flc, flc800x16.flc and flc640x500.flc.
bool writeinputs(const std::string& dir, std::string& error);

} // namespace benchinputs
