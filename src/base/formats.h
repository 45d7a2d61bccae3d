// The facts of the payload formats that the viewer and the tools share: the
// PNG signature, the PNG chunks the viewer knows and the Adam7 passes, the
// grey palette of still pictures, the magics and chunk types of FLI/FLC
// animations, the Targa types and depths the viewer reads, and the test of
// which format a payload begins like, in the order the viewer makes it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/bytes.h"

namespace selfshow {

// What the payload holds, as the format tests found it.
enum class PayloadFormat : uint8_t { none, fli, png, ppm, tga };

// ------------------------------------------------------------------- PNG
inline constexpr std::array<uint8_t, 8> pngsignature = {137, 80, 78, 71, 13, 10, 26, 10};

// What the viewer does with a chunk in front of the image data.  A chunk of
// any other type is unknown: a private one is reported and passed over, a
// public one ends the run.
enum class PngChunkRole : uint8_t {
    header,    // the image header (under either of its names)
    imagedata, // the first IDAT chunk ends the chunks in front of the image
    palette,
    gamma,
    skipped, // known, and not used
    unknown,
};

struct KnownPngChunk {
    char type[5];
    PngChunkRole role;
};

inline constexpr KnownPngChunk knownpngchunks[] = {
    {"IHDR", PngChunkRole::header},  {"HEAD", PngChunkRole::header},  {"IDAT", PngChunkRole::imagedata},
    {"PLTE", PngChunkRole::palette}, {"gAMA", PngChunkRole::gamma},   {"tRNS", PngChunkRole::skipped},
    {"tIME", PngChunkRole::skipped}, {"oFFs", PngChunkRole::skipped}, {"pHYs", PngChunkRole::skipped},
    {"tEXt", PngChunkRole::skipped}, {"zTXt", PngChunkRole::skipped},
};

// The role of the chunk whose four type bytes stand at type: an exact,
// case-sensitive match of all four.
constexpr PngChunkRole pngchunkrole(const char* type)
{
    for (const KnownPngChunk& k : knownpngchunks)
        if (type[0] == k.type[0] && type[1] == k.type[1] && type[2] == k.type[2] && type[3] == k.type[3]) return k.role;
    return PngChunkRole::unknown;
}

// A private chunk: bit 5 of its second type byte set (a lower-case letter).
constexpr bool isprivatepngchunk(const char* type) { return (static_cast<uint8_t>(type[1]) & 32) != 0; }

// The seven passes of Adam7 interlacing: the first row and column of each and
// its steps between rows and between columns.
struct Adam7Pass {
    uint8_t startrow, startcol, rowstep, colstep;
};
inline constexpr Adam7Pass adam7passes[7] = {
    {0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4}, {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1},
};

// ------------------------------------------------------------ still pictures
// The palette of grey pictures (PNG and Targa) in the 6-bit DAC form of a
// linear grey scale: entry i holds three copies of i / 4.
inline constexpr std::array<uint8_t, 768> greyramp = [] {
    std::array<uint8_t, 768> ramp{};
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>(i / 3 / 4);
    return ramp;
}();

// ----------------------------------------------------------------- FLI/FLC
// File types in bytes 4-5 of the 128-byte file header.
enum : uint16_t {
    flimagic = 0xAF11,     // FLI: 320x200x8, speed in 1/70 s, no frame offsets
    flcmagic = 0xAF12,     // FLC: any size, speed in milliseconds
    flc16magic = 0xAF43,   // FLC of 16-bit pixels shown in 15-bit modes
    flchighmagic = 0xAF44, // FLC of 15-, 16- or 24-bit pixels
};
constexpr bool isflimagic(uint16_t magic)
{
    return magic == flimagic || magic == flcmagic || magic == flc16magic || magic == flchighmagic;
}

// Frame types in bytes 4-5 of the 16-byte frame header.
enum : uint16_t {
    framemagic = 0xF1FA,        // a frame, followed by the frame delay and the keys
    unpacedframemagic = 0xF1FE, // a frame followed at once by the next
};

// Chunk types, with the names of the published format.
enum class ChunkType : uint16_t {
    COLOR_256 = 4,
    DELTA_FLC = 7,
    COLOR_64 = 11,
    LC = 12,
    BLACK = 13,
    BRUN = 15,
    COPY = 16,
    PSTAMP = 18,
    DTA_BRUN = 25,
    DTA_COPY = 26,
    DTA_LC = 27,
    LABEL = 30, // passed over where it is accepted
};

// ------------------------------------------------------------------ Targa
constexpr size_t tgaheadersize = 18;
constexpr bool istgatype(uint8_t imagetype)
{
    return imagetype == 1 || imagetype == 2 || imagetype == 3 || imagetype == 10 || imagetype == 11;
}
constexpr bool istgadepth(uint8_t pixeldepth)
{
    return pixeldepth == 8 || pixeldepth == 16 || pixeldepth == 24 || pixeldepth == 32;
}

// -------------------------------------------------------- format detection
// The first bytes of a payload (up to 128; bytes past the end of a short
// payload count as missing) tested as the viewer tests them: an animation
// magic in bytes 4-5, the PNG signature, "P6", then an 18-byte Targa header
// of a known type and depth.
inline PayloadFormat detectformat(const uint8_t* bytes, size_t n)
{
    if (n >= 6 && isflimagic(le16(bytes + 4))) return PayloadFormat::fli;
    if (n >= pngsignature.size() && std::memcmp(bytes, pngsignature.data(), pngsignature.size()) == 0)
        return PayloadFormat::png;
    if (n >= 2 && bytes[0] == 'P' && bytes[1] == '6') return PayloadFormat::ppm;
    if (n >= tgaheadersize && istgatype(bytes[2]) && istgadepth(bytes[16])) return PayloadFormat::tga;
    return PayloadFormat::none;
}

// How the tools' messages name a format ("" for none).
constexpr std::string_view formatname(PayloadFormat format)
{
    switch (format) {
    case PayloadFormat::fli: return "FLI/FLC";
    case PayloadFormat::png: return "PNG";
    case PayloadFormat::ppm: return "PPM";
    case PayloadFormat::tga: return "Targa";
    case PayloadFormat::none: break;
    }
    return "";
}

} // namespace selfshow
