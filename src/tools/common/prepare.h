// Preparation of a payload before it is packed or run.
//
// The viewer shows a PNG only when every chunk in front of its image data is
// one it knows or a private one, and only in the colour types it handles; it
// stops on anything else.  The tools therefore hand it a cleaned copy of an
// ordinary PNG:
//   - public ancillary chunks the viewer would stop on (sRGB, iCCP, cHRM,
//     bKGD, sBIT, hIST, sPLT, iTXt, eXIf, ...) are dropped from the chunks in
//     front of the first IDAT; the viewer reads nothing after the image data,
//     so what follows it stays as it is;
//   - a dropped sRGB is replaced by a gAMA chunk of 45455, the gamma sRGB
//     implies, unless a gAMA chunk is there already;
//   - greyscale with alpha is rewritten as true colour with alpha of the same
//     sample depth (the image data is decompressed and compressed again);
//   - everything else is copied byte for byte: the image data is not
//     recompressed when no conversion is needed, unknown critical chunks stay
//     (the viewer reports them), and only the chunks written anew get new CRCs.
// A payload that is not a PNG passes untouched and silently; one that starts
// like a PNG but is not a valid one (bad signature, bad CRC, truncated, ...)
// passes untouched with a warning, so that the viewer's own report follows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tools {

struct Prepared {
    std::vector<uint8_t> bytes;      // the payload to use (a copy when unchanged)
    std::vector<std::string> notes;  // lines for standard error: what changed, or a
                                     // warning why nothing could; none otherwise
    bool changed = false;            // bytes differ from the payload
};

// Never fails and never reads outside `payload`, whatever it holds.  With
// copyunchanged false, a payload left as it is is not copied: bytes stays
// empty unless changed is set.
Prepared prepare(std::span<const uint8_t> payload, bool copyunchanged = true);

// True when a payload beginning with `head` (its first 8 bytes or all of it
// when shorter) may be changed or warned about by prepare; false means
// prepare would return it unchanged without a note.
bool mayprepare(std::span<const uint8_t> head);

} // namespace tools
