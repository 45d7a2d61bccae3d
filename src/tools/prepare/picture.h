// What the readers hand to the steps after them and to the payload
// writers: a decoded still picture or a composed animation, and the
// report of a conversion.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tools {
struct Prepared;
}

namespace tools::convert {

using Bytes = std::vector<uint8_t>;
using View = std::span<const uint8_t>;
using Colour = std::array<uint8_t, 3>;

// ---- Numbers in file byte order
inline uint32_t le16(const uint8_t* p) { return static_cast<uint32_t>(p[0] | p[1] << 8); }
inline uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }
inline uint32_t be32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
        p[3];
}
inline void putbe32(Bytes& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// A picture's size as the notes and messages give it: "640x480".
inline std::string sizetext(uint64_t w, uint64_t h) { return std::to_string(w) + "x" + std::to_string(h); }

// What the samples of a picture mean, as its file says: an embedded ICC
// profile, a PNG's gAMA and cHRM, or coding-independent code points (a
// HEIF/AVIF nclx box or a PNG cICP chunk, ISO/IEC 23091-2); nothing at all
// means sRGB.  The colour step (steps/colour.cpp) turns every picture into
// sRGB from it, in this order of precedence: code points, profile, cHRM with
// gAMA.  A profile describes the samples as the reader hands them over: RGB
// for rgb, rgba and palette pictures, grey for grey, CMYK for cmyk; one of
// another colour space is ignored with a warning.  A gAMA alone is left to
// the viewer, which applies it itself to the PNG it is written into.
struct ColourSpace {
    Bytes icc;          // the profile's bytes; empty: none
    uint32_t gamma = 0; // gAMA: the encoding exponent x 100000; 0: none
    // cHRM: white point, red, green, blue as x, y pairs x 100000.
    bool haschromaticities = false;
    std::array<uint32_t, 8> chromaticities{};
    // nclx: colour primaries, transfer characteristics, matrix, full range
    // (the matrix and the range are the reader's to apply, when it turns
    // YCbCr into RGB; the colour step reads the primaries and the transfer).
    bool hascicp = false;
    uint16_t primaries = 2, transfer = 2, matrix = 2; // 2: unspecified
    bool fullrange = true;

    bool srgb() const { return icc.empty() && gamma == 0 && !haschromaticities && !hascicp; }
};

// A decoded still picture, rows from the top, as its file has it: the steps
// after the reader turn it as its orientation says, bring it to 8-bit sRGB
// (rgb, rgba or palette) and fit it to the screen.
struct Still {
    // grey: one sample a pixel; cmyk: the four inks, 0 (none) to 255 (full),
    // as Adobe's inverted files are read the right way round.
    enum class Kind { rgb, rgba, palette, grey, cmyk };
    Kind kind = Kind::rgb;
    uint32_t width = 0, height = 0;
    // Bits per sample: 8, or 16 for rgb, rgba and grey read from a deeper
    // file (native uint16_t samples), which the colour step brings to 8
    // before anything else sees the picture.
    uint8_t depth = 8;
    // How the picture is to be turned to be seen, as EXIF's orientation tag
    // says (1: as stored, 2-8: mirrored and turned); applied first.
    uint8_t orientation = 1;
    Bytes pixels;                // bpp() bytes per pixel
    std::vector<Colour> palette; // Kind::palette: at most 256 entries
    ColourSpace colour;
    // A picture its reader decoded at a reduced scale, as it may where it is
    // to be fitted to a screen smaller than it (readers.h): its size in the
    // file, and the scale, 1 / `reduction` (each decoded pixel the mean of
    // a box of reduction x reduction of the file's; the last column and row
    // may be boxes cut short).  Fitting scales it to the size the file's
    // own would be scaled to.  1: decoded at its own size.
    uint32_t filewidth = 0, fileheight = 0;
    uint32_t reduction = 1;

    size_t channels() const
    {
        switch (kind) {
        case Kind::rgb: return 3;
        case Kind::rgba:
        case Kind::cmyk: return 4;
        default: return 1;
        }
    }
    size_t bpp() const { return channels() * (depth == 16 ? 2u : 1u); }
    size_t rowbytes() const { return static_cast<size_t>(width) * bpp(); }
};

struct Report;

// The frames of an animation made one at a time, as the payload writer
// takes them, where a reader can make them so (a GIF's, composed on one
// screen): `count` frames; `next` gives the next one, in a buffer of its own
// that stays as it is until the next call, or null when it cannot be made
// (the report says why); `rewind` goes back to the first.
struct FrameSource {
    size_t count = 0;
    std::function<const Bytes*(Report&)> next;
    std::function<void()> rewind;
    explicit operator bool() const { return static_cast<bool>(next); }
};

// An animation as it is shown: every frame the whole picture, 8-bit RGBA
// (straight alpha), with the time it stays on the screen.  The frames are
// held, or made as they are taken (`source`, `frames` then empty).
struct Movie {
    uint32_t width = 0, height = 0;
    std::vector<Bytes> frames;
    FrameSource source;
    std::vector<uint32_t> delays; // milliseconds, one per frame
    ColourSpace colour;

    size_t count() const { return source ? source.count : frames.size(); }
};

// A step on every frame of an animation (true, or false with the report
// saying why): done now on the frames held, or on each as it is made.
using FrameStep = std::function<bool(Bytes& frame, Report& report)>;
bool eachframe(Movie& m, FrameStep step, Report& report);
// The frames of an animation to be taken one at a time, held or made.
FrameSource takeframes(Movie& m);

// What a conversion has to say, and the bounds it works within.
struct Report {
    std::string error;              // why it failed; empty while it goes well
    std::vector<std::string> notes; // what it changed or lost, beyond the one conversion line
    uint64_t maxpixels = 0;         // largest picture (or animation frame) decoded

    bool fail(std::string why)
    {
        if (error.empty()) error = std::move(why);
        return false;
    }
    // False with a message when width x height is more than a reader may
    // decode (or 0).
    bool checksize(uint64_t width, uint64_t height);
    // The same for the frames of an animation, `pixels` in all, and for
    // more than maxmovieframes frames: called as each frame is read.
    bool checkframes(uint64_t pixels, size_t frames, uint64_t width, uint64_t height);
};

// The most frames an animation may have (what an FLC of the viewer's can
// hold, with its ring frame).
constexpr size_t maxmovieframes = 29999;

// The delay a browser gives a frame: one of 10 ms or less is taken as
// 100 ms, as they all do (files that say 0 mean "no delay given").
inline uint32_t shownfor(uint32_t ms) { return ms <= 10 ? 100 : ms; }

// A picture in the viewer's Targa terms, ready to be written.
struct TgaPicture {
    uint8_t type = 2;   // 1 (colour-mapped), 2 (true colour), 3 (grey)
    uint8_t depth = 24; // 8, 16, 24 or 32
    uint32_t width = 0, height = 0;
    Bytes pixels;                // rows from the top, in file byte order
    std::vector<Colour> palette; // type 1: 256 entries
};

} // namespace tools::convert
