// The readers: one per format, each decoding a file into the picture
// records of picture.h, without colour or size work of its own (the steps
// after them do that).  True with the picture, or false with report.error
// set; each checks sizes against report.maxpixels before it takes memory.
#pragma once

#include "tools/prepare/picture.h"
#include "tools/prepare/prepare.h"

namespace tools::convert {

// JPEG through libjpeg-turbo.  `fitto`: what the picture will be fitted
// into (steps.h, fitbox), none for its own size: one much larger is decoded
// at a reduced scale, down to the size decodesize gives (Still's
// reduction).
bool readjpeg(View in, Still& out, Screen fitto, Report& report);
// GIF and WebP are read as animations; one frame makes a still (readers of
// a single picture put it in `still` and leave `movie` empty).  A GIF's
// frames are made one at a time, as they are taken (Movie's source), by the
// reader's own LZW decoder.
bool readgif(View in, Still& still, Movie& movie, Report& report);
bool readwebp(View in, Still& still, Movie& movie, Report& report);
bool readbmp(View in, Still& out, Report& report);
// Whether `size` is that of a BMP info header the BMP reader knows (the
// OS/2 and Windows ones, 12 to 124 bytes).
bool bmpheadersize(uint32_t size);
// A device-independent bitmap as ICO and CUR files hold it: the BMP info
// header and what follows, without the file header; `height` is the
// picture's own (the header gives it doubled, with the AND mask).
bool readdib(View in, uint32_t height, Still& out, Report& report);
// PNG through libpng: the whole picture (palettes and transparency
// expanded to RGB or RGBA; grey stays grey and 16-bit samples 16-bit) with
// the colour space of its chunks, or an APNG's frames.
bool readpng(View in, Still& out, Report& report);
// An APNG whose animation is invalid gives its default image as `still`,
// with a warning.
bool readapng(View in, Still& still, Movie& movie, Report& report);
// readheif, readjxl, readsvg and readvideo below are the media module's
// (tools/media/media.h), loaded the first time one is called; without it
// they fail with its refusal, which the preparation asks for first.
//
// HEIC, HEIF and AVIF through libheif: the primary image, turned as it says,
// 16-bit where its samples have more than 8 bits.
bool readheif(View in, Still& out, Report& report);
// JPEG XL through libjxl: a still, or an animation's composed frames.
bool readjxl(View in, Still& still, Movie& movie, Report& report);
// TIFF through libtiff: the first page (a note says when there are more).
bool readtiff(View in, Still& out, Report& report);
// ICO and CUR: the largest entry, a BMP picture or a PNG.
bool readico(View in, Still& out, Report& report);
// SVG through librsvg: drawn at its own size, or at the largest that fits
// maxwidth x maxheight when that is smaller or it gives none.
bool readsvg(View in, Still& out, uint32_t maxwidth, uint32_t maxheight, Report& report);

// Video clips through libavformat and libavcodec: the first video stream's
// frames, no sound, each scaled as it is decoded to fit maxwidth x
// maxheight, within these bounds (what is cut is said in report.notes; the
// pixels of all frames are bounded by report.maxpixels): a clip of more
// frames a second than maxrate keeps every second (third, ...) frame.
struct ClipBounds {
    uint32_t maxwidth = 0, maxheight = 0;
    uint32_t maxseconds = 60, maxframes = 3000, maxrate = 30;
};
bool readvideo(View in, Movie& out, const ClipBounds& bounds, Report& report);

// Shared by the readers (readers/shared.cpp): the orientation tag of EXIF
// data (a TIFF header, with or without the "Exif\0\0" in front), 1 when
// there is none; straight alpha from premultiplied.
int exiforientation(const uint8_t* p, size_t n);
void unpremultiply(Still& s);
// Standard error closed, for the life of the guard, to what a library's
// decoders print on their own about damaged data (the reader's own message
// says what went wrong); left open in sanitizer builds, whose reports go
// there.
class Hushed {
public:
    Hushed();
    ~Hushed();
    Hushed(const Hushed&) = delete;
    Hushed& operator=(const Hushed&) = delete;

private:
    int saved = -1;
};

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
