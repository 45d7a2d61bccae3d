// What the bounds tests share: runs of the tools under a memory or time
// ceiling, and the hostile files and places they are given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/run.h"

namespace hostile {

using testsupport::Bytes;

// AddressSanitizer reserves terabytes of address space, so that a memory
// ceiling (RLIMIT_AS) stops every run of an instrumented program.
using testsupport::addresssanitizer;
constexpr const char* nomemoryceiling = "a memory ceiling (RLIMIT_AS) cannot hold a program built with "
                                        "AddressSanitizer, which reserves terabytes of address space";

// `command` in a shell whose address space (RLIMIT_AS, 0: none) and
// processor time (RLIMIT_CPU, 0: none) are limited, as ulimit sets them.
// `megabytes` is what the tool may take beyond the address space it maps
// to start (its shared libraries, measured once: startmegabytes()).  Built
// with AddressSanitizer, the memory ceiling is left out: what the command
// says is still checked, not the bound.
std::string limited(const std::string& command, uint64_t megabytes, uint32_t cpuseconds);
uint64_t startmegabytes();

std::string packer(const std::string& args);
std::string runner(const std::string& args); // display=headless

// A device node made in `dir` as root (mknod), else a path of the system's:
// "null" (1,3) or "full" (1,7: every write fails for want of space).
std::string device(const std::string& dir, const std::string& name);

// The viewer's page as the packer takes it for the web target: the mark
// where the payload goes, in a small page.
Bytes fakepage();

// A sparse file of `size` bytes that begins with `head`.
void sparsefile(const std::string& path, const Bytes& head, uint64_t size);

// ---- GIF files (giflib writes the image data)
// One image record: its descriptor and its LZW data, of a frame at
// left, top of w x h whose pixel x, y is (x / 8 + y / 8) % 2.
Bytes gifframe(uint16_t left, uint16_t top, uint16_t w, uint16_t h, bool interlace);
// A GIF of a logical screen of sw x sh with a black and white colour
// table, and each record after a graphics control block of 100 ms.
Bytes gif(uint16_t sw, uint16_t sh, const std::vector<const Bytes*>& records);

// A PNG of w x h grey pixels of 0 with a tRNS chunk (so that it is
// converted to RGBA: 4 bytes a pixel in memory), its data deflated.
Bytes transparentpng(uint32_t w, uint32_t h);

} // namespace hostile
