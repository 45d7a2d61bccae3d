// Arbitrary bytes through the viewer and its parts, each run on its own
// emulated PC and judged afterwards.  The fuzz targets (fuzz/targets) drive
// these functions; the reliability tests replay the inputs they found
// through the same functions.
//
// A run is clean when the program ended by itself, within its bounds, with
// exit code 0 or 1, and without a report that only a fault can cause: a
// run-time failure, a row-store error, a failure of the host.  A program that
// ends early says why; a normal end gives back every heap block and store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace fuzzharness {

using Bytes = std::vector<uint8_t>;

// Every check returns "" when the run was clean, otherwise what went wrong.
using Check = std::string (*)(const uint8_t* data, size_t size);

struct Target {
    const char* name;
    Check check;
    const char* what; // one line for the fuzz scripts' listings
};

// All targets, in the order the scripts run them.
const std::vector<Target>& targets();
const Target* findtarget(const std::string& name);

// ------------------------------------------------------------- the targets
// The whole viewer, the input as its payload ("/L1", a few presentations).
std::string viewer(const uint8_t* data, size_t size);
// The inflate alone, against zlib, whole and in pieces.
std::string inflate(const uint8_t* data, size_t size);
// The PNG decoder alone after the signature; the first byte picks the read
// size, "/IP", the display gamma and whether the chunks get their right CRCs.
std::string pngchunks(const uint8_t* data, size_t size);
// A PNG picture through the whole viewer, after the signature, its chunks
// given their right CRCs.
std::string png(const uint8_t* data, size_t size);
// A Targa picture (its type and depth forced into the recognised ones) and a
// PPM picture (after "P6") through the whole viewer.
std::string targa(const uint8_t* data, size_t size);
std::string ppm(const uint8_t* data, size_t size);
// An animation (its magic forced) in the display kind, card, switches and
// keys the first two bytes pick.
std::string flic(const uint8_t* data, size_t size);
// The switch parser: the input as parameters (split at line ends) of a
// viewer run on a small picture or animation, and the number parsers alone.
std::string switches(const uint8_t* data, size_t size);
// What the packer does with a payload (preparation, format check, the
// container) and the viewer run of the packed file.
std::string packer(const uint8_t* data, size_t size);
// A whole file taken for a packed one (a program file or a page, of one
// payload or an album): what the tools read of it lies inside it, and the
// stub's runs of its payloads through the album's table.
std::string packedfile(const uint8_t* data, size_t size);
// The PNG preparation alone (after the signature, the chunks given their
// right CRCs) and its promises.
std::string prepare(const uint8_t* data, size_t size);
// The preparation of an arbitrary payload (JPEG, GIF, WebP, BMP, APNG, PNM,
// Targa, ... read and converted), its promises (a prepared payload needs no
// more preparing), and the viewer on what it made.
std::string convert(const uint8_t* data, size_t size);

// Differential targets: what the viewer stored or showed against an
// independent decoder, on every input both take (fuzz/harness/differential.cpp).
// The rows the viewer stores for a PNG (after the signature, its CRCs made
// right) against libpng's decode.
std::string pngvslibpng(const uint8_t* data, size_t size);
// Every screen an 8-bit animation shows against libavcodec's frames; the
// first two bytes pick the display mode and the road of the frames.
std::string flicvslibavcodec(const uint8_t* data, size_t size);
// The rows the viewer stores for a Targa picture (its type and depth made
// recognised) and a PPM picture (after "P6") against stb_image's decode.
std::string tgavsstb(const uint8_t* data, size_t size);
std::string ppmvsstb(const uint8_t* data, size_t size);

// ---------------------------------------------------------------- running
// What a run of the viewer (or of a piece of it) left.
struct Outcome : pc::RunEnd {
    bool returned = false; // the program came back by itself (no halt, no failure)
};

// Machine settings of every harness run: headless on the virtual clock.
extern const char* const basemachine;

// Runs the viewer with `ownfile` as its own file.
Outcome runviewer(const Bytes& ownfile, const std::vector<std::string>& switches, const std::string& machine,
                  const std::string& input = "");
// The same, with `onpresent` called with the screen at every presentation
// point (from inside the run: the viewer state and the card are as the
// program left them there).
Outcome runviewerwatched(const Bytes& ownfile, const std::vector<std::string>& switches, const std::string& machine,
                         const std::function<void(const pc::Image&)>& onpresent, const std::string& input = "");
// The container of a payload: a small stub, the payload, its offset.
Bytes packed(const Bytes& payload);
// Runs `body` as the program of a headless machine with `ownfile` as its
// own file.
Outcome runcore(const std::function<void()>& body, const Bytes& ownfile, const std::string& machine);

// "" when the run was clean (see the top of this file).
std::string judge(const Outcome& outcome);

// Gives every whole chunk of a PNG its right CRC, so that damage inside the
// chunks gets past the CRC check.
void fixcrcs(Bytes& png);
// The PNG signature followed by the input, its chunks given their right CRCs.
Bytes pngwithcrcs(const uint8_t* data, size_t size);

} // namespace fuzzharness
