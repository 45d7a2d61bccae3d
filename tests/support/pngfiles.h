// PNG files for the decoder tests: pictures of every colour type and depth,
// written by libpng or by the test's own filters and chunk writer; libpng's
// decode of a file and the rows the viewer should store for it; and a run of
// the decoder alone on the emulated PC that reads its row store back.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/run.h"

namespace pngtest {

using testsupport::Bytes;

// A picture as its file holds it: per pixel `channels` samples of `depth` bits.
struct Image {
    uint32_t w = 0, h = 0;
    int colortype = 2;
    int depth = 8;
    std::vector<uint16_t> samples; // w * h * channels, top row first
    std::vector<uint8_t> palette;  // 8-bit red, green, blue per entry
    int channels() const;
};

// Flat areas, gradients and noise (so every filter and Paeth tie occurs).
Image makeimage(uint32_t w, uint32_t h, int colortype, int depth, uint32_t seed);

struct WriteOptions {
    bool interlace = false;
    int filters = -1; // libpng filter mask; -1: all (adaptive)
    int level = 6;
    int strategy = 0;             // zlib strategy
    size_t idatsize = 8192;       // bytes per IDAT chunk
    std::optional<uint32_t> gama; // a gAMA chunk with this value
    bool text = false;            // a tEXt chunk before the image data
};
// Written by libpng.
Bytes writepng(const Image& image, const WriteOptions& options = {});

// ------------------------------------------------------------- chunks
struct Chunk {
    std::string type;
    Bytes data;
    bool badcrc = false;            // store a CRC one off the right one
    std::optional<uint32_t> length; // a length field other than the data size
};
inline Chunk chunk(std::string type, Bytes data, bool badcrc = false)
{
    return Chunk{std::move(type), std::move(data), badcrc, std::nullopt};
}
std::vector<Chunk> readchunks(const Bytes& png);
Bytes writechunks(const std::vector<Chunk>& chunks); // signature + chunks
Bytes idatdata(const std::vector<Chunk>& chunks);    // the IDAT data, concatenated
// The same chunks with the IDAT data in pieces of `piece` bytes, a zero-length
// IDAT chunk after each piece when `zeros` is set.
std::vector<Chunk> splitidat(const std::vector<Chunk>& chunks, const Bytes& data, size_t piece, bool zeros);
Bytes ihdr(uint32_t w, uint32_t h, int depth, int colortype, int interlace, int filtermethod = 0);
Bytes be32(uint32_t v);

// The test's own encoder: scanlines filtered with filterof(row) (0-4, or any
// other byte stored as the filter type with the bytes unfiltered), compressed
// by zlib with the level and strategy given.
Bytes filteredscanlines(const Image& image, bool interlace, const std::function<int(uint32_t)>& filterof);
Bytes zlibcompress(const Bytes& data, int level, int strategy = 0);
Bytes assemblepng(const Image& image, bool interlace, const Bytes& zlibdata, size_t idatsize = 8192,
                  const std::vector<Chunk>& before = {});

// ------------------------------------------------------- the reference
// libpng's decode: per pixel 8-bit samples in file order (palette indices;
// grey of 1, 2, 4 bits scaled to 0-255; 16-bit samples cut to their high byte).
struct Reference {
    uint32_t w = 0, h = 0;
    int colortype = 0;
    int channels = 0;
    std::vector<uint8_t> samples;
    std::vector<uint8_t> palette; // 8-bit
    bool ok = false;
};
Reference referencedecode(const Bytes& png);

// The gamma table the viewer should use, computed here on its own.
std::vector<uint8_t> gammamodel(int top, double filegamma, double displaygamma);

// What the row store and the palettes should hold after decoding.
struct Stored {
    uint32_t record = 0;
    std::vector<Bytes> rows;
    Bytes basepalette = Bytes(768, 0);
    int imagedepth = 0, imagebpp = 0, screenbpp = 0;
};
Stored expectedrows(const Reference& ref, int depth, double filegamma, double displaygamma);

// ------------------------------------------------------------- decoding
struct DecodeOptions {
    int32_t buflen = 32768;
    double displaygamma = 2.2;
    bool ignorefilters = false;
    std::string machine;
    std::string input;
};
struct Decoded {
    int exitcode = -1;
    std::string output;
    bool returned = false; // decodepng came back (no report ended the run)
    Stored stored;
    Bytes palette = Bytes(768, 0); // the working copy
    uint32_t heapused = 0, storesalive = 0;
};
// Runs the decoder alone on the file, as the payload detection starts it.
Decoded decode(const Bytes& png, const DecodeOptions& options = {});

// "" when equal, otherwise the first difference.
std::string comparestored(const Stored& got, const Stored& want);

} // namespace pngtest
