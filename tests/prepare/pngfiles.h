// PNG files for the preparation tests, written and read with libpng, and a
// chunk-level view of them that is independent of the code under test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pngfiles {

using Bytes = std::vector<uint8_t>;

struct Image {
    uint32_t width = 0, height = 0;
    int depth = 8;     // bits per sample
    int colortype = 2; // PNG colour type
    bool interlaced = false;
    Bytes pixels;  // rows in file order, big-endian 16-bit samples
    Bytes palette; // colour type 3: RGB triples
};

// Samples per pixel of a colour type.
int channels(int colortype);
// An image of pseudo-random samples (fixed by `seed`), so that every filter
// type turns up in what libpng writes.
Image noise(uint32_t width, uint32_t height, int depth, int colortype, bool interlaced, uint32_t seed);

// libpng's encoding: IHDR, (PLTE), IDAT..., IEND, every filter allowed.
Bytes encode(const Image& image);

// libpng's decoding; `graytorgb` expands grey to three equal samples.
// Returns false when libpng refuses the file.
bool decode(const Bytes& file, Image& image, bool graytorgb = false);

// The bytes of a text (chunk data, file headers).
inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct Chunk {
    std::string type;
    Bytes data;
};
// A whole chunk, its CRC computed.
Bytes chunk(const std::string& type, const Bytes& data);
// The chunks of a file (no checks beyond staying inside it); `crcok` tells
// whether every stored CRC matched.
std::vector<Chunk> chunks(const Bytes& file, bool* crcok = nullptr);
// Their types, in order.
std::vector<std::string> types(const Bytes& file);
// The file with `extra` chunks inserted before the chunk of index `at`.
Bytes insert(const Bytes& file, size_t at, const std::vector<Chunk>& extra);
// Index of the first chunk of `type` (the chunk count when there is none).
size_t find(const Bytes& file, const std::string& type);

} // namespace pngfiles
