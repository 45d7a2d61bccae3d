// What the first bytes of a payload show: the signatures of the formats that
// are not the viewer's own, for the sniffing of prepare.cpp, and what a
// file that is none of them looks like, for its refusal.
#pragma once

#include "tools/prepare/picture.h"

#include <string>

namespace tools::convert {

// The brand of a HEIF file (HEIC, AVIF, ...) in its ftyp box; "" for none.
std::string heifbrand(View p);
// How the notes name it: "HEIC", "AVIF" or "HEIF".
std::string heifname(View p);
// The container of a video clip: "MP4", "QuickTime", "3GP", "WebM",
// "Matroska" or "AVI"; "" for none of those.
std::string clipcontainer(View p);
bool isico(View p); // ICO or CUR
bool issvg(View p); // an SVG drawing (its <svg> within the first 4 KB)
// Why a payload of no known format is refused: what it looks like where its
// first bytes tell, and what the tools read.
std::string notapicture(View p);

} // namespace tools::convert
