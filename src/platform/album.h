// An album: several payloads in one packed file, each shown by its own run
// of the viewer.  The first payload stands where a packed file of one
// payload has it, right after the stub, and the trailer points at it as
// there; the others follow it, and the album's table stands between the
// last payload and the trailer:
//
//   stub | payload 1 | payload 2 ... payload N | entries | footer | trailer
//
//   entries  N x 8 bytes: the offset and the size of each payload (32-bit
//            little-endian each, offsets from the start of the file)
//   footer   the payload count N (32-bit), the interval of a slideshow in
//            milliseconds (32-bit, 0: none), the version of the table
//            (16-bit, 1), and the album mark (below) right before the trailer
//   trailer  the offset of payload 1, as in every packed file
//
// A file is an album when the mark stands right before its trailer.  Its
// table is checked against the file before anything is read through it:
// the version, the count, and every payload inside the file between the
// trailer's offset and the table, in order and without overlap.  The
// emulated DOS then presents each payload to its run as the stub, that
// payload and a trailer pointing at it (Machine::ownpayload): the viewer
// itself knows nothing of albums.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pc::album {

inline constexpr std::string_view mark = "\x7F"
                                         "selfshow album";
inline constexpr uint16_t version = 1;
inline constexpr size_t entrysize = 8;
inline constexpr size_t footersize = 4 + 4 + 2 + mark.size();
inline constexpr size_t trailersize = 4;
// The most payloads one album holds, and the longest interval (an hour).
inline constexpr uint32_t maxpayloads = 65535;
inline constexpr uint32_t maxintervalms = 3600u * 1000u;

struct Payload {
    uint32_t offset = 0, size = 0;
};

struct Table {
    std::vector<Payload> payloads;
    uint32_t intervalms = 0; // 0: each still stays until a key
};

// Reads `count` bytes at `offset` of the file into `to`; false when they
// cannot all be read.
using ReadAt = std::function<bool(uint64_t offset, uint8_t* to, size_t count)>;

enum class Found {
    none,    // no album mark: a packed file of one payload, or none at all
    album,   // `table` holds the album's payloads, every one inside the file
    damaged, // the mark with a table that does not fit the file: `error` says why
};

// The reader of a file in memory (which must outlive it), and of a file of
// the host opened with host::openread.
ReadAt memoryreader(std::span<const uint8_t> file);
ReadAt hostreader(intptr_t file);

// The album table of a file of `size` bytes.
Found find(const ReadAt& read, uint64_t size, Table& table, std::string& error);

// The entries and the footer of `table`, as they stand between the last
// payload and the trailer.
std::vector<uint8_t> encode(const Table& table);

} // namespace pc::album
