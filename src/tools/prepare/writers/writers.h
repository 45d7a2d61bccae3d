// The payload writers: the formats the viewer reads, made from the picture
// records.
#pragma once

#include "tools/prepare/picture.h"

namespace tools::convert {

// A PNG of the picture (8-bit rgb, rgba or palette) with a gAMA chunk of
// 45455, so that the viewer shows the samples as they are, or of the gamma
// its colour space has kept for the viewer.
Bytes writepng(const Still& s);
// An FLC of the animation (flic.h): 8-bit where every frame has at most 256
// colours and fits the 256-colour screen, else 24-bit.  Adds what timing
// is lost to report.notes; `what` says which kind was written.  The frames
// are taken one at a time, as they are made (Movie's source); false with
// report.error when one cannot be.
bool writeflc(Movie& m, Bytes& out, std::string& what, Report& report);
Bytes writeppm(const Still& s);
Bytes writetga(const TgaPicture& p);
TgaPicture stilltotga(const Still& s);

// The image data of a PNG of the picture: its rows filtered (each under the
// filter that suits it) and deflated as one zlib stream at the deflate
// level given (codec.h); empty on failure.
Bytes pngimagedata(const Still& s, int level = 1);
// A whole PNG chunk: length, type, data, CRC.
void putpngchunk(Bytes& out, const char* type, const uint8_t* data, size_t length);

// The largest animation the viewer's screens hold, in each FLC kind.
constexpr uint32_t flc8width = 640, flc8height = 480, flcwidth = 1280, flcheight = 1024;

} // namespace tools::convert
