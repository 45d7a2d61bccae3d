// What a packed file holds, read without running it: the target and the
// stub's version, and each payload (one, or an album's).  selfshow-run and
// selfshow-pack take a packed file as what it holds, list it (--list) and
// take its payloads back out (--extract).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/album.h"
#include "tools/common/tools.h"

namespace tools {

struct Packed {
    std::string target;  // "linux", "windows", "web"
    std::string version; // the stub's; "" when it names none
    bool album = false;
    uint32_t intervalms = 0; // the album's slideshow interval
    // The file as the viewer is given it: a program file as it is, a page's
    // payload with the trailer of 0 it is shown with.
    FileBytes file;
    // Where each payload is in `file`.
    std::vector<pc::album::Payload> payloads;

    std::span<const uint8_t> payload(size_t index) const
    {
        return file.bytes.subspan(payloads[index].offset, payloads[index].size);
    }
};

enum class PackedKind {
    none,    // not a packed file: a payload, or anything else
    packed,  // `packed` holds it
    damaged, // a packed file whose album table does not fit it: `error` says why
};

// What `file`, a whole file, holds (`packed` keeps it, or the page's payload
// decoded): a program file is a packed one when its stub (what stands
// before the payload its trailer points at) carries the stub mark; a page
// when it is the viewer's page with a payload in it.
PackedKind readpacked(const FileBytes& file, Packed& packed, std::string& error);

// What follows the payloads of these sizes after a stub of `stubsize` bytes
// in a packed file, before the trailer (which holds `stubsize`): nothing
// for one payload without an interval, otherwise the table of an album.
// The sizes must fit a file of 4 GB.
Bytes albumtable(const std::vector<uint64_t>& sizes, uint32_t stubsize, uint32_t intervalms);

// "PNG 1280x853 24-bit", "FLC 320x200 8-bit, 40 frames", or "unknown (...)"
// for bytes the viewer does not read: what the payload's header says.
std::string describepayload(std::span<const uint8_t> payload);
// A size as people read it: "512 bytes", "14.2 KB", "2.1 MB" (of 1000).
std::string sizetext(uint64_t bytes);
// What `--list` says of the file `name`: a line for the file, then one for
// each payload ("1: PNG 1280x853 24-bit, 2.1 MB").
std::string listing(const std::string& name, const Packed& packed);
// Writes the payloads into the folder `dir` (made when missing) as 1.png,
// 2.flc ... (numbered with as many digits as the last needs), refusing
// before it writes any when one of those files is there already; the paths
// written go to `written`.  False with the reason.
bool extractpayloads(const Packed& packed, const std::string& dir, std::vector<std::string>& written,
                     std::string& error);
// --list of both tools: what each FILE holds on standard output, or why it
// is no packed file on standard error after "PROGRAM: ".  0, or 1 when one
// is none.
int listfiles(const std::string& program, const std::vector<std::string>& files);
// The file name extension of a payload of this format: "png", "flc", "fli",
// "ppm", "tga", or "bin" for none of them.
std::string payloadextension(std::span<const uint8_t> payload);

} // namespace tools
