// Showing several payloads one after another, each by its own run of the
// viewer on the same machine: the payloads of an album (platform/album.h),
// or the files selfshow-run is given.  A run that ends (by a key, or by
// itself) starts the next payload, Backspace the one before; closing the
// window (or q) ends them all at once.  After the last, the exit code is
// that of its run.  Shared by the stub, the runner and the browser's viewer
// (header and source only use the core's formats and the platform, so the
// stub carries them without the tools' library).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/album.h"
#include "platform/machine.h"
#include "tools/common/afterrun.h"

namespace tools {

// What a payload turned out to be when it was presented.
enum class Presented {
    skipped,   // it cannot be shown (the reason was said): the album passes it by
    still,     // a still picture, which the interval ends
    animation, // an animation, or anything else the viewer is given
};

struct AlbumShow {
    size_t count = 0;
    // Makes payload `index` the machine's own file for the next run.
    std::function<Presented(pc::Machine& machine, size_t index)> present;
    uint32_t intervalms = 0; // 0: each still stays until a key
};

// Shows the payloads in turn, one run of `program` each, from the first.
// After each run `after` is told how it ended (when given), and the lines of
// afterrun() not said before go to `say`.  Returns the exit code of the last
// run (1 when none could run).
int showalbum(pc::Machine& machine, const AlbumShow& show, const std::function<void()>& program,
              const pc::Settings& settings, const Advice& advice, const std::function<void(const std::string&)>& say,
              const std::function<void(const pc::RunEnd&)>& after = {});

// What the packed file of `size` bytes that `read` reads holds, as its
// stub shows it: an album's payloads, each presented as a packed file of
// that payload alone (Machine::ownpayload), or the one payload the trailer
// points at, in the file as it is.  False with `error` for a damaged
// album table.  `read` is not kept.
bool packedshow(const pc::album::ReadAt& read, uint64_t size, AlbumShow& show, std::string& error);

// The interval of a slideshow: interval= of the machine settings when it
// is given, else the file's own.
uint32_t slideinterval(const pc::Settings& settings, uint32_t fileintervalms);

// How a payload that begins with these bytes is presented: an animation
// when its magic is in bytes 4-5, else a still (or nothing the viewer shows).
Presented presentedas(const uint8_t* bytes, size_t size);

} // namespace tools
