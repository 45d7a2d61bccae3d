// The facts of the payload formats that the viewer and the tools share: the
// PNG signature, the magics and chunk types of FLI/FLC animations, the Targa
// types and depths the viewer reads, and the test of which format a payload
// begins like, in the order the viewer makes it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace selfshow {

// What the payload holds, as the format tests found it.
enum class PayloadFormat : uint8_t { none, fli, png, ppm, tga };

// ------------------------------------------------------------------- PNG
inline constexpr std::array<uint8_t, 8> pngsignature = {137, 80, 78, 71, 13, 10, 26, 10};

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
    if (n >= 6 && isflimagic(static_cast<uint16_t>(bytes[4] | bytes[5] << 8))) return PayloadFormat::fli;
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
