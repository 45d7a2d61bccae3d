// The preparation tests' PNG files (pngfiles.h), through libpng.
#include "pngfiles.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>

namespace pngfiles {

int channels(int colortype)
{
    switch (colortype) {
    case 0:
    case 3: return 1;
    case 4: return 2;
    case 2: return 3;
    default: return 4;
    }
}

Image noise(uint32_t width, uint32_t height, int depth, int colortype, bool interlaced, uint32_t seed)
{
    Image im;
    im.width = width;
    im.height = height;
    im.depth = depth;
    im.colortype = colortype;
    im.interlaced = interlaced;
    const size_t rowbytes = (static_cast<size_t>(width) * channels(colortype) * depth + 7) / 8;
    im.pixels.resize(rowbytes * height);
    uint32_t x = seed * 2654435761u + 1;
    auto random = [&x] { return x = x * 1103515245u + 12345u, static_cast<uint8_t>(x >> 16); };
    // Rows of different kinds, so that libpng picks every filter type.
    for (size_t y = 0; y < height; y++) {
        uint8_t* row = im.pixels.data() + rowbytes * y;
        const uint8_t* above = y > 0 ? row - rowbytes : nullptr;
        for (size_t i = 0; i < rowbytes; i++) {
            switch ((y + seed) % 5) {
            case 0: row[i] = random(); break;
            case 1: row[i] = static_cast<uint8_t>((above ? above[i] : 0) + (random() & 1)); break;
            case 2: row[i] = static_cast<uint8_t>(i * 3 + (random() & 1)); break;
            case 3: row[i] = static_cast<uint8_t>(((above ? above[i] : 0) + (i ? row[i - 1] : 0)) / 2); break;
            default: row[i] = static_cast<uint8_t>(i * 5 + y * 9 + (i % 7 == 0 ? random() : 0)); break;
            }
        }
    }
    if (colortype == 3) {
        const size_t entries = static_cast<size_t>(1) << depth;
        for (size_t i = 0; i < entries; i++) {
            im.palette.push_back(static_cast<uint8_t>(i * 37));
            im.palette.push_back(static_cast<uint8_t>(255 - i));
            im.palette.push_back(static_cast<uint8_t>(i * 11));
        }
    }
    return im;
}

namespace {

void appendbytes(png_structp p, png_bytep data, size_t n)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(p));
    out->insert(out->end(), data, data + n);
}
void noflush(png_structp) {}

struct Source {
    const Bytes* file;
    size_t pos;
};
void readbytes(png_structp p, png_bytep data, size_t n)
{
    auto* s = static_cast<Source*>(png_get_io_ptr(p));
    if (s->file->size() - s->pos < n) png_error(p, "read past the end");
    std::memcpy(data, s->file->data() + s->pos, n);
    s->pos += n;
}
void quiet(png_structp, png_const_charp) {}

// Everything with a destructor lives in the caller, so that libpng's longjmp
// skips none.
bool encodeinto(const Image& im, Bytes& out, std::vector<png_bytep>& rows)
{
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, quiet);
    if (!p) return false;
    png_infop info = png_create_info_struct(p);
    if (!info || setjmp(png_jmpbuf(p))) {
        png_destroy_write_struct(&p, &info);
        return false;
    }
    png_set_write_fn(p, &out, appendbytes, noflush);
    png_set_filter(p, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_IHDR(p, info, im.width, im.height, im.depth, im.colortype,
                 im.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    if (im.colortype == 3)
        png_set_PLTE(p, info, reinterpret_cast<png_const_colorp>(im.palette.data()),
                     static_cast<int>(im.palette.size() / 3));
    png_write_info(p, info);
    if (im.interlaced) png_set_interlace_handling(p);
    png_write_image(p, rows.data());
    png_write_end(p, info);
    png_destroy_write_struct(&p, &info);
    return true;
}

bool decodeinto(Image& im, bool graytorgb, Source& src, std::vector<png_bytep>& rows)
{
    png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet, quiet);
    if (!p) return false;
    png_infop info = png_create_info_struct(p);
    if (!info || setjmp(png_jmpbuf(p))) {
        png_destroy_read_struct(&p, &info, nullptr);
        return false;
    }
    png_set_read_fn(p, &src, readbytes);
    png_read_info(p, info);
    if (graytorgb) png_set_gray_to_rgb(p);
    png_set_interlace_handling(p);
    png_read_update_info(p, info);
    im.width = png_get_image_width(p, info);
    im.height = png_get_image_height(p, info);
    im.depth = png_get_bit_depth(p, info);
    im.colortype = png_get_color_type(p, info);
    im.interlaced = png_get_interlace_type(p, info) == PNG_INTERLACE_ADAM7;
    const size_t rowbytes = png_get_rowbytes(p, info);
    im.pixels.assign(rowbytes * im.height, 0);
    rows.resize(im.height);
    for (uint32_t y = 0; y < im.height; y++) rows[y] = im.pixels.data() + rowbytes * y;
    png_read_image(p, rows.data());
    png_read_end(p, nullptr);
    png_destroy_read_struct(&p, &info, nullptr);
    return true;
}

uint32_t be32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
        p[3];
}

} // namespace

Bytes encode(const Image& im)
{
    Bytes out;
    Image copy = im;
    const size_t rowbytes = (static_cast<size_t>(im.width) * channels(im.colortype) * im.depth + 7) / 8;
    std::vector<png_bytep> rows(im.height);
    for (uint32_t y = 0; y < im.height; y++) rows[y] = copy.pixels.data() + rowbytes * y;
    if (!encodeinto(copy, out, rows)) out.clear();
    return out;
}

bool decode(const Bytes& file, Image& image, bool graytorgb)
{
    Source src{&file, 0};
    std::vector<png_bytep> rows;
    return decodeinto(image, graytorgb, src, rows);
}

Bytes chunk(const std::string& type, const Bytes& data)
{
    Bytes out;
    const uint32_t n = static_cast<uint32_t>(data.size());
    const uint8_t len[4] = {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
                            static_cast<uint8_t>(n)};
    out.insert(out.end(), len, len + 4);
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    const uint32_t crc = static_cast<uint32_t>(crc32(0, out.data() + 4, static_cast<uInt>(4 + data.size())));
    const uint8_t c[4] = {static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16),
                          static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)};
    out.insert(out.end(), c, c + 4);
    return out;
}

namespace {
// Offsets of the chunks' length fields, and the offset after the last one.
std::vector<size_t> offsets(const Bytes& file)
{
    std::vector<size_t> at;
    size_t pos = 8;
    while (pos <= file.size() && file.size() - pos >= 12) {
        const uint32_t n = be32(&file[pos]);
        if (file.size() - pos - 12 < n) break;
        at.push_back(pos);
        pos += 12 + static_cast<size_t>(n);
    }
    at.push_back(pos);
    return at;
}
} // namespace

std::vector<Chunk> chunks(const Bytes& file, bool* crcok)
{
    std::vector<Chunk> list;
    const std::vector<size_t> at = offsets(file);
    bool ok = true;
    for (size_t i = 0; i + 1 < at.size(); i++) {
        const uint8_t* p = &file[at[i]];
        const uint32_t n = be32(p);
        list.push_back({std::string(p + 4, p + 8), Bytes(p + 8, p + 8 + n)});
        ok = ok && static_cast<uint32_t>(crc32(0, p + 4, 4 + n)) == be32(p + 8 + n);
    }
    if (crcok) *crcok = ok;
    return list;
}

std::vector<std::string> types(const Bytes& file)
{
    std::vector<std::string> t;
    for (const Chunk& c : chunks(file)) t.push_back(c.type);
    return t;
}

Bytes insert(const Bytes& file, size_t at, const std::vector<Chunk>& extra)
{
    const std::vector<size_t> offs = offsets(file);
    const size_t pos = offs.at(at);
    Bytes out(file.begin(), file.begin() + pos);
    for (const Chunk& c : extra) {
        const Bytes whole = chunk(c.type, c.data);
        out.insert(out.end(), whole.begin(), whole.end());
    }
    out.insert(out.end(), file.begin() + pos, file.end());
    return out;
}

size_t find(const Bytes& file, const std::string& type)
{
    const std::vector<std::string> t = types(file);
    size_t i = 0;
    while (i < t.size() && t[i] != type) i++;
    return i;
}

} // namespace pngfiles
