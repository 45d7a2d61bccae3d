// Preparation of a payload before it is packed or run.
//
// The viewer shows FLI/FLC animations, PNG, PPM (P6) and Targa pictures, each
// only in the forms it knows.  The packer and the runner turn what a user has
// into one of those:
//   - JPEG, GIF, WebP, BMP, HEIC/HEIF/AVIF, JPEG XL, TIFF, ICO/CUR and SVG
//     pictures become a PNG of the decoded pixels (8-bit RGB, RGBA or
//     palette) with a gAMA chunk of 45455, so that the viewer shows the
//     samples as decoded;
//   - animated GIF, animated WebP, animated JPEG XL, APNG and video clips
//     (MP4, MOV, WebM, Matroska, AVI) become an FLC (8-bit where every frame
//     has at most 256 colours and fits the 256-colour screen, else 24-bit);
//     transparency is shown over black;
//   - PPM dialects (comments, any white space, maximum values other than 255,
//     16-bit samples, P1-P5) become a plain P6; Targa dialects (type 9,
//     colour maps of 15, 16 or 32 bits, 16-bit grey with alpha, depth 15,
//     right-to-left rows, run-length packets across rows, a 32-bit picture
//     without alpha bits) a Targa the viewer reads;
//   - a PNG with transparency (tRNS) becomes RGBA, greyscale with alpha
//     RGBA of the same depth; the public chunks the viewer would stop on are
//     dropped (a dropped sRGB leaves a gAMA of 45455 when there is none),
//     and everything else is copied byte for byte;
//   - a picture larger than the largest screen the viewer gives it on the
//     machine it is prepared for is scaled down to fit that screen, keeping
//     its shape (a PNG, PPM or Targa the viewer would read as it is too);
//     with `fullsize` every pixel is kept (the viewer pans the picture),
//     unless the viewer cannot hold its rows;
//   - colours described by an ICC profile, a PNG's cHRM or cICP, or an nclx
//     box are converted to sRGB.
// A PNG that is damaged passes untouched with a warning (the viewer's own
// report follows); a picture of another format that cannot be read is
// refused with the format and the reason.  A payload of no known format is
// refused with what its first bytes show it to be (signatures.h), but for
// one the viewer's own format check takes (a Targa the sniffing here does
// not know), which passes untouched and silently.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace tools {

struct Prepared {
    std::vector<uint8_t> bytes;     // the payload to use (a copy when unchanged)
    std::vector<std::string> notes; // lines for standard error: what changed, or a
        // warning why nothing could; none otherwise
    bool changed = false; // bytes differ from the payload
    std::string error;    // not empty: the payload cannot be shown (why,
                          // naming its format); bytes is then empty
    // When the picture was scaled down: its size before and after.
    uint32_t fromwidth = 0, fromheight = 0, width = 0, height = 0;
    bool scaled() const { return fromwidth != 0; }
};

// A screen's size in the picture's pixels.
struct Screen {
    uint32_t width = 0, height = 0;
    bool none() const { return width == 0 || height == 0; }
};

// The largest screens the viewer gives a picture on a machine: true-colour
// pictures and animations one of its VESA true-colour modes (none on a card
// without them), 256-colour ones 640x480 (the VESA mode, or the planar mode
// that shows 640 columns at half width).
struct Screens {
    Screen truecolour{1280, 1024};
    Screen palette{640, 480};
    // The one a true-colour picture gets: the 256-colour one on a card
    // without true-colour modes.
    Screen rgb() const { return truecolour.none() ? palette : truecolour; }
};
// The screens of the machine that `settings` describe (its card and mode
// list), as the viewer chooses its modes.
Screens screensof(const pc::Settings& settings);
// "640x480" as a user gives a screen (--fit WxH); false when it is not one.
bool parsescreen(const std::string& text, Screen& screen);

struct PrepareOptions {
    std::string name = "the payload";                    // how the notes name the payload
    bool copyunchanged = true;                           // false: bytes stays empty unless changed
    Screens screens;                                     // what pictures are fitted to
    bool fullsize = false;                               // keep every pixel the viewer can hold
    uint64_t maxpixels = static_cast<uint64_t>(1) << 27; // largest picture decoded (pixels)
};

// Never crashes and never reads outside `payload`, whatever it holds.
Prepared prepare(std::span<const uint8_t> payload, const PrepareOptions& options);

// A picture the browser's player had the browser decode: `frames` of width
// x height 8-bit RGBA (straight alpha, sRGB), each shown for its delay in
// milliseconds (a still: one frame), taken from there on as a reader's
// pictures are; `format` names it in the notes.
Prepared preparepixels(const std::string& format, uint32_t width, uint32_t height,
                       std::vector<std::vector<uint8_t>> frames, const std::vector<uint32_t>& delays,
                       const PrepareOptions& options);
Prepared prepare(std::span<const uint8_t> payload, bool copyunchanged = true);

// True when a payload beginning with `head` (its first `headbytes` bytes, or
// all of it when shorter) may be changed, refused or warned about by
// prepare (every one but an animation); false means prepare returns it
// unchanged without a note.
constexpr size_t headbytes = 32;
bool mayprepare(std::span<const uint8_t> head);
// True when a file beginning with `head` is of a format the tools show: the
// viewer's own or one they convert (an SVG's <svg> is looked for within
// the first 4 KB).
bool knownformat(std::span<const uint8_t> head);

// For the runner: prepares a payload file that is shown without packing and
// says on standard error what it changed, each line after "PROGRAM: ";
// `prepared` gets the payload to show when it differs from the file
// (`changed` set).  False with the error line written when the payload
// cannot be shown.
bool preparepayloadfile(const std::string& path, std::vector<uint8_t>& prepared, bool& changed,
                        const std::string& program, const PrepareOptions& options);

// What the viewer does with a payload on the user's emulated PC (`settings`,
// made headless on the virtual clock here): a still picture up to its first
// drawing, an animation through one pass (ended by the machine after a
// million presentations at most).
// `ownname` is the path the viewer takes for its own file (its reports name
// it).  The payload is not copied.  When the host's memory runs out in the
// run, std::bad_alloc is thrown.
struct Verdict {
    bool shown = false; // it drew the picture (or played the animation) and ended well
    std::string said;   // what it wrote on its console
    pc::RunEnd end;     // the whole end of the run (end.presented: the mode it showed in)
};
Verdict viewerverdict(std::span<const uint8_t> payload, pc::Settings settings, const std::string& ownname = "SHOW.EXE");

// The mode of a card as the verdict names it: "640x480x24".
std::string modetext(const pc::CardState& card);

} // namespace tools
