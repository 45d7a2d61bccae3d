// What the readers of the formats the viewer does not show hand to the
// writers of the ones it does: a decoded still picture or a composed
// animation, and the report of a conversion.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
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

// A decoded still picture, rows from the top.
struct Still {
    enum class Kind { rgb, rgba, palette };
    Kind kind = Kind::rgb;
    uint32_t width = 0, height = 0;
    Bytes pixels;                // 3, 4 or 1 bytes per pixel
    std::vector<Colour> palette; // Kind::palette: at most 256 entries

    size_t bpp() const { return kind == Kind::rgb ? 3 : kind == Kind::rgba ? 4 : 1; }
    size_t rowbytes() const { return static_cast<size_t>(width) * bpp(); }
};

// An animation as it is shown: every frame the whole picture, 8-bit RGBA
// (straight alpha), with the time it stays on the screen.
struct Movie {
    uint32_t width = 0, height = 0;
    std::vector<Bytes> frames;
    std::vector<uint32_t> delays; // milliseconds, one per frame
};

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
    // The same for the frames of an animation, `pixels` in all.
    bool checkframes(uint64_t pixels, size_t frames, uint64_t width, uint64_t height);
};

// The delay a browser gives a frame: one of 10 ms or less is taken as
// 100 ms, as they all do (files that say 0 mean "no delay given").
inline uint32_t shownfor(uint32_t ms) { return ms <= 10 ? 100 : ms; }

// ---- Readers: true with the picture, or false with report.error set.
// Each checks sizes against report.maxpixels before it takes memory.
bool readjpeg(View in, Still& out, Report& report);
// GIF and WebP are read as animations; one frame makes a still (readers of
// a single picture put it in `still` and leave `movie` empty).
bool readgif(View in, Still& still, Movie& movie, Report& report);
bool readwebp(View in, Still& still, Movie& movie, Report& report);
bool readbmp(View in, Still& out, Report& report);
// PNG through libpng: the whole picture as 8-bit RGBA (16-bit samples by
// their most significant byte, transparency applied), or an APNG's frames.
bool readpng(View in, Still& out, Report& report);
bool readapng(View in, Movie& out, Report& report);

// PNM (P1-P6) as RGB, and whether the viewer reads the file as it is.
struct PnmInfo {
    char kind = 0; // '1' to '6'
    uint32_t maxval = 0;
    size_t data = 0;          // where the samples start
    bool viewerready = false; // a P6 of maximum 255 whose header the viewer reads right
};
bool readpnm(View in, Still& out, PnmInfo& info, Report& report);
Bytes writeppm(const Still& s);

// Targa as its definition has it, and whether the viewer reads it as it is.
struct TgaInfo {
    uint8_t type = 0, depth = 0, mapdepth = 0;
    bool viewerready = false;
    std::vector<std::string> changes; // what the conversion does, for the notes
};
// `stored` is the picture in the viewer's Targa terms, ready to be written.
struct TgaPicture {
    uint8_t type = 2;   // 1 (colour-mapped), 2 (true colour), 3 (grey)
    uint8_t depth = 24; // 8, 16, 24 or 32
    uint32_t width = 0, height = 0;
    Bytes pixels;                // rows from the top, in file byte order
    std::vector<Colour> palette; // type 1: 256 entries
};
bool readtga(View in, TgaPicture& out, TgaInfo& info, Report& report);
Bytes writetga(const TgaPicture& p);
Still tgatostill(const TgaPicture& p);
TgaPicture stilltotga(const Still& s);

// What the cleaning of PNGs (pngclean.cpp) finds in a PNG's chunks.
struct PngFacts {
    std::string fault; // not empty: not a valid PNG
    uint32_t width = 0, height = 0;
    uint8_t depth = 0, colortype = 0;
    bool animated = false;     // an acTL chunk in front of the image data
    bool transparency = false; // a tRNS chunk there
    bool srgb = false;
    uint32_t gamma = 0; // its gAMA chunk's value, 0 without one
};
PngFacts lookatpng(View in);
// The chunks of a PNG that lookatpng finds valid, from the IHDR to the IEND.
struct PngChunk {
    std::string type;
    View data;
};
std::vector<PngChunk> listpngchunks(View in);
// The viewer's PNG as prepare.h says: refused chunks dropped, greyscale with
// alpha as RGBA, or the payload as it is with a warning when it is damaged.
Prepared cleanpng(View in, bool copyunchanged);

// A whole PNG chunk: length, type, data, CRC.
void putpngchunk(Bytes& out, const char* type, const uint8_t* data, size_t length);

// ---- Writers
// A PNG of the picture with a gAMA chunk of 45455, so that the viewer shows
// the samples as they are (or of `gamma`, a PNG's own).
Bytes writepng(const Still& s, uint32_t gamma = 45455);
// An FLC of the animation (flic.h): 8-bit where every frame has at most 256
// colours and fits the 256-colour screen, else 24-bit.  Adds what timing
// is lost to report.notes; `what` says which kind was written.  The frames
// are given back as they are written.
bool writeflc(Movie& m, Bytes& out, std::string& what, Report& report);

// ---- Pictures
// RGBA whose every pixel is opaque becomes RGB.
void dropopaquealpha(Still& s);
// RGBA over black, the way transparency is shown where there is no alpha.
void overblack(const uint8_t* rgba, uint8_t* rgb, size_t pixels);
// Scales down with a library resampler so that the picture is at most
// maxwidth x maxheight, keeping its shape; a palette picture becomes RGB.
bool fit(Still& s, uint32_t maxwidth, uint32_t maxheight, Report& report);
bool fit(Movie& m, uint32_t maxwidth, uint32_t maxheight, Report& report);

// The largest animation the viewer's screens hold, in each FLC kind.
constexpr uint32_t flc8width = 640, flc8height = 480, flcwidth = 1280, flcheight = 1024;

} // namespace tools::convert
