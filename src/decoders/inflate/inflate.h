// The inflate of the PNG decoder: a zlib stream (two header bytes, deflate
// blocks, four check bytes) decoded in one pass.
//
// Input arrives in pieces: the bytes in [in, inend), and more() when they are
// used up.  The bit reader reads ahead up to eight bytes inside the data it has
// been given, never past it: when more() reports the end, zero bits stand in
// for the missing ones, and a block that needs any of them fails.
//
// Output collects in a large buffer that also holds the 32 KB of history, so
// back-references are plain copies; take() is handed the bytes not taken yet
// each time the buffer is full and once at the end of a good stream, and may
// leave up to `keep` bytes of them (a partial scanline) for its next call.
//
// A Stream holds everything its decoding needs (bit reader, output buffer,
// code tables), so any number of streams may be decoded at once.  One Stream
// may decode one stream after another and keeps its buffers between them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace selfshow::inflate {

enum : uint16_t {
    good = 0,
    outofmemory = 8,  // the window or a code-length array could not be taken
    badstream = 9964, // malformed compressed data, or the data ran out
};

constexpr uint32_t windowsize = 32768;

struct Stream {
    const uint8_t* in = nullptr;
    const uint8_t* inend = nullptr;
    bool (*more)(Stream& s) = nullptr; // sets in/inend; false at the end of the data
    size_t (*take)(Stream& s, const uint8_t* data, size_t count) = nullptr;
    size_t keep = 0;
    // Blocks of the emulated heap for the window (32769 bytes) and the code
    // lengths of each Huffman block; when null, no heap is involved.
    void* (*takemem)(uint32_t size) = nullptr;
    void (*givemem)(void* block, uint32_t size) = nullptr;
    void* user = nullptr;
    // Matches copied as on a processor without SSSE3 also where this one
    // has it (the copy of those processors and of the browser, for tests).
    bool plaincopies = false;

    // The decoder's own state.
    uint64_t bitbuf = 0;
    uint32_t bitsleft = 0;
    uint32_t phantom = 0; // zero bits added after the end of the data
    bool ended = false;   // more() has reported the end
    uint8_t* buf = nullptr;
    uint8_t* out = nullptr;
    uint8_t* outlimit = nullptr;
    uint8_t* taken = nullptr;
    std::vector<uint8_t> buffer;  // history, output and slack; buf points into it
    std::vector<uint32_t> tables; // the code tables of the current Huffman block
};

// Decodes the whole stream; good, outofmemory or badstream.
uint16_t inflatezlib(Stream& s);

} // namespace selfshow::inflate
