// The capture writer: an 8-bit RGB PNG file of a captured screen, its rows
// filtered with Sub and compressed by zlib at its fastest level.
#define ZLIB_CONST
#include <zlib.h>

#include <cstring>

#include "platform/host.h"
#include "platform/machine.h"

namespace pc {

namespace {

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// A chunk: its length, type and data, and the CRC of type and data.
void chunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t size)
{
    put32(out, static_cast<uint32_t>(size));
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    if (size > 0) out.insert(out.end(), data, data + size);
    uLong crc = crc32(0, out.data() + start, static_cast<uInt>(size + 4));
    put32(out, static_cast<uint32_t>(crc));
}

// The image data: every row as filter type 1 (Sub) and the bytes less the
// bytes of the pixel before them, deflated as one zlib stream.
bool imagedata(const Image& image, std::vector<uint8_t>& deflated)
{
    const size_t rowbytes = static_cast<size_t>(image.width) * 3;
    z_stream z{};
    // deflateInit itself is a macro with a cast of C's in it.
    if (deflateInit_(&z, 1, ZLIB_VERSION, static_cast<int>(sizeof z)) != Z_OK) return false;
    deflated.resize(deflateBound(&z, static_cast<uLong>((rowbytes + 1) * image.height)));
    z.next_out = deflated.data();
    z.avail_out = static_cast<uInt>(deflated.size());
    std::vector<uint8_t> row(rowbytes + 1);
    row[0] = 1;
    bool ok = true;
    for (uint32_t y = 0; y < image.height && ok; ++y) {
        const uint8_t* pixels = image.rgb.data() + y * rowbytes;
        std::memcpy(row.data() + 1, pixels, std::min<size_t>(rowbytes, 3));
        for (size_t i = 3; i < rowbytes; ++i) row[i + 1] = static_cast<uint8_t>(pixels[i] - pixels[i - 3]);
        z.next_in = row.data();
        z.avail_in = static_cast<uInt>(row.size());
        bool last = y + 1 == image.height;
        ok = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH) == (last ? Z_STREAM_END : Z_OK) && z.avail_in == 0;
    }
    deflated.resize(z.total_out);
    deflateEnd(&z);
    return ok;
}

} // namespace

std::vector<uint8_t> encodepng(const Image& image)
{
    if (image.width == 0 || image.height == 0 ||
        image.rgb.size() != static_cast<size_t>(image.width) * image.height * 3)
        return {};
    std::vector<uint8_t> deflated;
    if (!imagedata(image, deflated)) return {};
    static constexpr uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    std::vector<uint8_t> file(signature, signature + 8);
    uint8_t header[13] = {};
    for (int i = 0; i < 4; ++i) {
        header[i] = static_cast<uint8_t>(image.width >> (24 - 8 * i));
        header[4 + i] = static_cast<uint8_t>(image.height >> (24 - 8 * i));
    }
    header[8] = 8; // bits per sample
    header[9] = 2; // RGB; compression, filter and interlace methods 0
    chunk(file, "IHDR", header, sizeof header);
    chunk(file, "IDAT", deflated.data(), deflated.size());
    chunk(file, "IEND", nullptr, 0);
    return file;
}

bool writepng(const std::string& path, const Image& image, std::string& reason)
{
    const std::vector<uint8_t> file = encodepng(image);
    if (file.empty()) {
        reason = "not a picture";
        return false;
    }
    return host::writefile(path, file, reason);
}

} // namespace pc
