// The readers: one per format, each decoding a file into the picture
// records of picture.h, without colour or size work of its own (the steps
// after them do that).  True with the picture, or false with report.error
// set; each checks sizes against report.maxpixels before it takes memory.
#pragma once

#include "tools/prepare/picture.h"

namespace tools::convert {

bool readjpeg(View in, Still& out, Report& report);
// GIF and WebP are read as animations; one frame makes a still (readers of
// a single picture put it in `still` and leave `movie` empty).
bool readgif(View in, Still& still, Movie& movie, Report& report);
bool readwebp(View in, Still& still, Movie& movie, Report& report);
bool readbmp(View in, Still& out, Report& report);
// PNG through libpng: the whole picture (palettes and transparency
// expanded to RGB or RGBA; grey stays grey and 16-bit samples 16-bit) with
// the colour space of its chunks, or an APNG's frames.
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

// Targa as its definition has it, and whether the viewer reads it as it is.
struct TgaInfo {
    uint8_t type = 0, depth = 0, mapdepth = 0;
    bool viewerready = false;
    std::vector<std::string> changes; // what the conversion does, for the notes
};
bool readtga(View in, TgaPicture& out, TgaInfo& info, Report& report);
Still tgatostill(const TgaPicture& p);

// What the cleaning of PNGs (readers/pngclean.cpp) finds in a PNG's chunks.
struct PngFacts {
    std::string fault; // not empty: not a valid PNG
    uint32_t width = 0, height = 0;
    uint8_t depth = 0, colortype = 0;
    bool animated = false;     // an acTL chunk in front of the image data
    bool transparency = false; // a tRNS chunk there
    bool srgb = false;
    uint32_t gamma = 0; // its gAMA chunk's value, 0 without one
    // What its samples mean, from cICP, iCCP, sRGB, cHRM and gAMA in the
    // order of precedence PNG gives them (an sRGB chunk leaves the gAMA).
    ColourSpace colour;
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

} // namespace tools::convert
