// The media module: the readers and the writer that rest on the heaviest
// libraries (libheif for HEIC and AVIF, libjxl, librsvg with cairo and GLib,
// FFmpeg's libavformat, libavcodec and libswscale for clips and the export's
// videos) in one shared library of ours, lib/selfshow/selfshow-media.so
// beside the viewer stubs.  Linked, those libraries would cost every start
// of the tools 130 shared libraries (20 ms), and a tool would not start at
// all where one is missing; the tools load the module the first time such a
// file is met, and show every other format without it.
//
// The module is entered through one function, selfshow_media(), which
// returns its table.  The tools take the table only when its version and
// its size are theirs: a module of another build is refused, not called.
// The fuzz harness and the tests link the module's sources instead, and
// take that table without loading anything.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tools/export/encoder.h"
#include "tools/prepare/readers/readers.h"

namespace tools::media {

// Raised whenever the table, or a record it passes, changes.
inline constexpr uint32_t tableversion = 1;

struct Table {
    uint32_t version = tableversion;
    uint32_t size = sizeof(Table);
    // The readers, as readers.h describes them.
    bool (*readheif)(convert::View in, convert::Still& out, convert::Report& report);
    bool (*readjxl)(convert::View in, convert::Still& still, convert::Movie& movie, convert::Report& report);
    bool (*readsvg)(convert::View in, convert::Still& out, uint32_t maxwidth, uint32_t maxheight,
                    convert::Report& report);
    bool (*readvideo)(convert::View in, convert::Movie& out, const convert::ClipBounds& bounds,
                      convert::Report& report);
    // The export's MP4 and WebM writer; videoready: "" when libavcodec has
    // the encoder of `kind`, else why not.
    std::unique_ptr<exporting::Encoder> (*videoencoder)(const exporting::Put& out, const exporting::Target& target,
                                                        exporting::Kind kind);
    std::string (*videoready)(exporting::Kind kind);
};

// The module's table, loaded the first time it is asked for (the same from
// then on); null when it cannot be had, `why` then saying so.  The module
// is SELFSHOW_MEDIA when that is set, else selfshow-media.so in lib/selfshow/
// beside the program or beside its bin/, as the stubs are found.
const Table* table(std::string& why);

// The refusal of what needs the module (`what`: "HEIC", "a video") when it
// cannot be had: "HEIC needs the selfshow media module and its libraries
// (Debian: apt-get install libheif1 ...): " and why; "" when it is there.
std::string refusal(const std::string& what);

} // namespace tools::media

// The module's entry: its table (a module answers for its own build only).
extern "C" const tools::media::Table* selfshow_media();

// Inside the module: the entries of its table (tools/media/*.cpp).
namespace tools::media {
bool readheif(convert::View in, convert::Still& out, convert::Report& report);
bool readjxl(convert::View in, convert::Still& still, convert::Movie& movie, convert::Report& report);
bool readsvg(convert::View in, convert::Still& out, uint32_t maxwidth, uint32_t maxheight, convert::Report& report);
bool readvideo(convert::View in, convert::Movie& out, const convert::ClipBounds& bounds, convert::Report& report);
std::unique_ptr<exporting::Encoder> videoencoder(const exporting::Put& out, const exporting::Target& target,
                                                 exporting::Kind kind);
std::string videoready(exporting::Kind kind);

// What a library made, freed by its own `release`.
template <auto release> struct Release {
    template <class T> void operator()(T* p) const { release(p); }
};
template <class T, auto release> using Owned = std::unique_ptr<T, Release<release>>;
} // namespace tools::media
