// A zlib stream held in memory through the viewer's inflate, handed to it in
// pieces of a given size: for the inflate tests, the fuzz targets and the
// benchmarks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "decoders/inflate/inflate.h"

namespace inflatetest {

namespace detail {

struct BufferInput {
    const uint8_t* data;
    size_t size;
    size_t pos;
    size_t piece;
    std::vector<uint8_t>* output;
};

inline bool buffermore(selfshow::inflate::Stream& s)
{
    auto* b = static_cast<BufferInput*>(s.user);
    if (b->pos >= b->size) return false;
    const size_t n = b->piece ? std::min(b->piece, b->size - b->pos) : b->size - b->pos;
    s.in = b->data + b->pos;
    s.inend = s.in + n;
    b->pos += n;
    return true;
}

inline size_t buffertake(selfshow::inflate::Stream& s, const uint8_t* data, size_t count)
{
    auto* b = static_cast<BufferInput*>(s.user);
    b->output->insert(b->output->end(), data, data + count);
    return count;
}

} // namespace detail

// Inflates size bytes at data, appending the output; `piece` bytes of input
// at a time (0: all at once).  The inflate's status.
inline uint16_t inflatebuffer(const uint8_t* data, size_t size, std::vector<uint8_t>& output, size_t piece = 0,
                              bool plaincopies = false)
{
    detail::BufferInput b{data, size, 0, piece, &output};
    selfshow::inflate::Stream s;
    s.more = detail::buffermore;
    s.take = detail::buffertake;
    s.user = &b;
    s.plaincopies = plaincopies;
    return selfshow::inflate::inflatezlib(s);
}

} // namespace inflatetest
