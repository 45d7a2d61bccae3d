// The decoder tests' PNG files (pngfiles.h): writers, libpng's decode, the rows to expect.
#include "pngfiles.h"

#include <png.h>
#include <zlib.h>

#include <cmath>
#include <csetjmp>
#include <random>
#include <stdexcept>

#include "base/reader.h"
#include "base/state.h"
#include "decoders/png.h"
#include "fuzz/references/references.h"
#include "platform/pc.h"
#include "rowstore/rowstore.h"

namespace pngtest {

using selfshow::vs;

int Image::channels() const
{
    switch (colortype) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
    }
}

Image makeimage(uint32_t w, uint32_t h, int colortype, int depth, uint32_t seed)
{
    Image im;
    im.w = w;
    im.h = h;
    im.colortype = colortype;
    im.depth = depth;
    const int ch = im.channels();
    const uint32_t top = (1u << depth) - 1;
    std::mt19937 rng(seed);
    im.samples.resize(static_cast<size_t>(w) * h * ch);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < ch; ++c) {
                const size_t i = (static_cast<size_t>(y) * w + x) * ch + c;
                uint32_t v;
                switch ((x / 5 + y / 4 + seed) % 4) {
                case 0: v = (x / 5) * 37 + (y / 4) * 11 + c * 90; break; // flat blocks
                case 1: v = x * 3 + y * 5 + c * 40; break;               // gradients
                case 2: v = static_cast<uint32_t>(rng()); break;         // noise
                default: v = x > 0 ? im.samples[i - ch] : 7 * c; break;  // copies of the left pixel
                }
                if (depth == 16 && (x + y) % 3 == 0) v = v * 257;
                im.samples[i] = static_cast<uint16_t>(v & top);
            }
    if (colortype == 3) {
        const uint32_t n = std::min(256u, top + 1);
        for (uint32_t i = 0; i < n * 3; ++i) im.palette.push_back(static_cast<uint8_t>(rng()));
    }
    return im;
}

namespace {

uint32_t bitsperpixel(const Image& im) { return static_cast<uint32_t>(im.depth * im.channels()); }

uint32_t rowlength(const Image& im, uint32_t pixels) { return (pixels * bitsperpixel(im) + 7) / 8; }

// The packed bytes of the pixels of row y at columns first, first + step, ...
Bytes packrow(const Image& im, uint32_t y, uint32_t first, uint32_t step)
{
    const int ch = im.channels();
    uint32_t n = 0;
    for (uint32_t x = first; x < im.w; x += step) ++n;
    Bytes row(rowlength(im, n), 0);
    uint32_t bit = 0;
    for (uint32_t x = first, k = 0; x < im.w; x += step, ++k)
        for (int c = 0; c < ch; ++c) {
            const uint16_t v = im.samples[(static_cast<size_t>(y) * im.w + x) * ch + c];
            if (im.depth == 16) {
                row[bit / 8] = static_cast<uint8_t>(v >> 8);
                row[bit / 8 + 1] = static_cast<uint8_t>(v);
            } else if (im.depth == 8) {
                row[bit / 8] = static_cast<uint8_t>(v);
            } else {
                row[bit / 8] |= static_cast<uint8_t>(v << (8 - im.depth - bit % 8));
            }
            bit += im.depth;
        }
    return row;
}

void writecallback(png_structp p, png_bytep data, png_size_t n)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(p));
    out->insert(out->end(), data, data + n);
}

void flushcallback(png_structp) {}

uint8_t paeth(int a, int b, int c)
{
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

uint32_t crcof(const std::string& type, const Bytes& data)
{
    uLong c = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
    if (!data.empty()) // zlib takes a null buffer as a request for the start value
        c = crc32(c, data.data(), static_cast<uInt>(data.size()));
    return static_cast<uint32_t>(c);
}

constexpr uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

} // namespace

namespace {

// What libpng writes from, prepared before its error return point so that
// nothing on the stack of the function with setjmp changes after it.
struct WriteJob {
    const Image* im;
    const WriteOptions* o;
    std::vector<Bytes> rows;
    std::vector<png_bytep> pointers;
    std::vector<png_color> colours;
    png_text text;
    Bytes out;
};

bool libpngwrite(WriteJob* job)
{
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    if (setjmp(png_jmpbuf(p))) {
        png_destroy_write_struct(&p, &info);
        return false;
    }
    const Image& im = *job->im;
    const WriteOptions& o = *job->o;
    png_set_write_fn(p, &job->out, writecallback, flushcallback);
    png_set_IHDR(p, info, im.w, im.h, im.depth, im.colortype, o.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!job->colours.empty()) png_set_PLTE(p, info, job->colours.data(), static_cast<int>(job->colours.size()));
    if (o.gama) png_set_gAMA_fixed(p, info, static_cast<png_fixed_point>(*o.gama));
    if (o.text) png_set_text(p, info, &job->text, 1);
    png_set_filter(p, 0, o.filters < 0 ? PNG_ALL_FILTERS : o.filters);
    png_set_compression_level(p, o.level);
    png_set_compression_strategy(p, o.strategy);
    png_set_compression_buffer_size(p, o.idatsize);
    png_write_info(p, info);
    if (o.interlace) png_set_interlace_handling(p);
    png_write_image(p, job->pointers.data());
    png_write_end(p, info);
    png_destroy_write_struct(&p, &info);
    return true;
}

char commentkey[] = "Comment";
char commenttext[] = "written for the PNG decoder tests";

} // namespace

Bytes writepng(const Image& im, const WriteOptions& o)
{
    WriteJob job{&im, &o, {}, {}, {}, {}, {}};
    for (uint32_t y = 0; y < im.h; ++y) job.rows.push_back(packrow(im, y, 0, 1));
    for (Bytes& row : job.rows) job.pointers.push_back(row.data());
    for (size_t i = 0; i + 2 < im.palette.size(); i += 3)
        job.colours.push_back({im.palette[i], im.palette[i + 1], im.palette[i + 2]});
    job.text.compression = PNG_TEXT_COMPRESSION_NONE;
    job.text.key = commentkey;
    job.text.text = commenttext;
    if (!libpngwrite(&job)) throw std::runtime_error("libpng could not write the picture");
    return job.out;
}

std::vector<Chunk> readchunks(const Bytes& png)
{
    std::vector<Chunk> chunks;
    size_t pos = 8;
    while (pos + 12 <= png.size()) {
        const uint32_t n =
            (static_cast<uint32_t>(png[pos]) << 24) | (png[pos + 1] << 16) | (png[pos + 2] << 8) | png[pos + 3];
        Chunk c;
        c.type.assign(reinterpret_cast<const char*>(png.data() + pos + 4), 4);
        c.data.assign(png.begin() + static_cast<long>(pos + 8), png.begin() + static_cast<long>(pos + 8 + n));
        chunks.push_back(c);
        pos += 12 + n;
    }
    return chunks;
}

Bytes be32(uint32_t v)
{
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}

Bytes writechunks(const std::vector<Chunk>& chunks)
{
    Bytes out(signature, signature + 8);
    for (const Chunk& c : chunks) {
        const Bytes length = be32(c.length ? *c.length : static_cast<uint32_t>(c.data.size()));
        out.insert(out.end(), length.begin(), length.end());
        out.insert(out.end(), c.type.begin(), c.type.end());
        out.insert(out.end(), c.data.begin(), c.data.end());
        const Bytes crc = be32(crcof(c.type, c.data) ^ (c.badcrc ? 1u : 0u));
        out.insert(out.end(), crc.begin(), crc.end());
    }
    return out;
}

Bytes idatdata(const std::vector<Chunk>& chunks)
{
    Bytes data;
    for (const Chunk& c : chunks)
        if (c.type == "IDAT") data.insert(data.end(), c.data.begin(), c.data.end());
    return data;
}

std::vector<Chunk> splitidat(const std::vector<Chunk>& chunks, const Bytes& data, size_t piece, bool zeros)
{
    std::vector<Chunk> out;
    bool placed = false;
    for (const Chunk& c : chunks) {
        if (c.type != "IDAT") {
            out.push_back(c);
            continue;
        }
        if (placed) continue;
        placed = true;
        if (zeros) out.push_back(Chunk{"IDAT", {}, false, std::nullopt});
        for (size_t pos = 0; pos < data.size() || pos == 0; pos += piece ? piece : data.size()) {
            const size_t n = piece ? std::min(piece, data.size() - pos) : data.size();
            out.push_back(Chunk{"IDAT",
                                Bytes(data.begin() + static_cast<long>(pos), data.begin() + static_cast<long>(pos + n)),
                                false, std::nullopt});
            if (zeros) out.push_back(Chunk{"IDAT", {}, false, std::nullopt});
            if (data.empty()) break;
        }
    }
    return out;
}

Bytes ihdr(uint32_t w, uint32_t h, int depth, int colortype, int interlace, int filtermethod)
{
    Bytes d = be32(w);
    const Bytes hb = be32(h);
    d.insert(d.end(), hb.begin(), hb.end());
    d.insert(d.end(),
             {static_cast<uint8_t>(depth), static_cast<uint8_t>(colortype), 0, static_cast<uint8_t>(filtermethod),
              static_cast<uint8_t>(interlace)});
    return d;
}

Bytes filteredscanlines(const Image& im, bool interlace, const std::function<int(uint32_t)>& filterof)
{
    struct Pass {
        uint32_t row, col, rowstep, colstep;
    };
    const std::vector<Pass> passes = interlace
        ? std::vector<Pass>{{0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
                            {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}}
        : std::vector<Pass>{{0, 0, 1, 1}};
    const uint32_t bpp = std::max(1u, bitsperpixel(im) / 8);
    Bytes out;
    uint32_t index = 0;
    for (const Pass& p : passes) {
        if (p.col >= im.w) continue;
        Bytes prev;
        for (uint32_t y = p.row; y < im.h; y += p.rowstep) {
            const Bytes raw = packrow(im, y, p.col, p.colstep);
            if (prev.empty()) prev.assign(raw.size(), 0);
            const int f = filterof(index++);
            out.push_back(static_cast<uint8_t>(f));
            for (size_t i = 0; i < raw.size(); ++i) {
                const int a = i >= bpp ? raw[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
                int predictor = 0;
                switch (f) {
                case 1: predictor = a; break;
                case 2: predictor = b; break;
                case 3: predictor = (a + b) / 2; break;
                case 4: predictor = paeth(a, b, c); break;
                default: break;
                }
                out.push_back(static_cast<uint8_t>(raw[i] - predictor));
            }
            prev = raw;
        }
    }
    return out;
}

Bytes zlibcompress(const Bytes& data, int level, int strategy)
{
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, 15, 8, strategy);
    Bytes out(deflateBound(&z, data.size()) + 64);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

Bytes assemblepng(const Image& im, bool interlace, const Bytes& zlibdata, size_t idatsize,
                  const std::vector<Chunk>& before)
{
    std::vector<Chunk> chunks = {chunk("IHDR", ihdr(im.w, im.h, im.depth, im.colortype, interlace ? 1 : 0))};
    chunks.insert(chunks.end(), before.begin(), before.end());
    if (!im.palette.empty()) chunks.push_back(chunk("PLTE", im.palette));
    chunks.push_back(chunk("IDAT", {}));
    chunks.push_back(chunk("IEND", {}));
    return writechunks(splitidat(chunks, zlibdata, idatsize, false));
}

Reference referencedecode(const Bytes& png)
{
    std::string refusal;
    std::optional<reference::Picture> pic = reference::libpng(png, refusal);
    if (!pic) return Reference{};
    Reference ref;
    ref.w = pic->width;
    ref.h = pic->height;
    ref.colortype = pic->colortype;
    ref.channels = pic->channels;
    ref.samples = std::move(pic->samples);
    ref.palette = std::move(pic->palette);
    ref.ok = true;
    return ref;
}

std::vector<uint8_t> gammamodel(int top, double filegamma, double displaygamma)
{
    std::vector<uint8_t> t(256);
    const bool none = filegamma == 0 || displaygamma == 0;
    const double e = none ? 1 : 1 / (filegamma * displaygamma);
    for (int i = 0; i < 256; ++i) {
        double v = top * std::pow(static_cast<double>(i) / top, e);
        v = std::min<double>(std::max(v, 0.0), top);
        t[i] = static_cast<uint8_t>(std::lround(v));
    }
    return t;
}

Stored expectedrows(const Reference& ref, int depth, double filegamma, double displaygamma)
{
    Stored s;
    const auto g255 = gammamodel(255, filegamma, displaygamma);
    const auto g63 = gammamodel(63, filegamma, displaygamma);
    const uint32_t w = ref.w;
    auto even = [](uint32_t n) { return n + (n & 1); };
    auto pixel = [&](uint32_t x, uint32_t y, int c) {
        return ref.samples[(static_cast<size_t>(y) * w + x) * ref.channels + c];
    };
    switch (ref.colortype) {
    case 3:
        s.imagedepth = 8, s.imagebpp = 1, s.screenbpp = 1, s.record = even(w);
        for (size_t i = 0; i < ref.palette.size(); ++i) s.basepalette[i] = g63[ref.palette[i] >> 2];
        break;
    case 0:
        s.imagedepth = 8, s.imagebpp = depth == 16 ? 2 : 1, s.screenbpp = 1, s.record = even(w);
        for (int i = 0; i < 768; ++i) s.basepalette[i] = static_cast<uint8_t>(i / 3 / 4);
        break;
    case 2: s.imagedepth = 24, s.imagebpp = 3, s.screenbpp = 3, s.record = even(3 * w); break;
    default: s.imagedepth = 32, s.imagebpp = 4, s.screenbpp = 3, s.record = even(4 * w); break;
    }
    for (uint32_t y = 0; y < ref.h; ++y) {
        Bytes row(s.record, 0);
        for (uint32_t x = 0; x < w; ++x) {
            switch (ref.colortype) {
            case 3: row[x] = pixel(x, y, 0); break;
            case 0: row[x] = depth == 16 ? pixel(x, y, 0) : g255[pixel(x, y, 0)]; break;
            default:
                for (int c = 0; c < 3; ++c) row[x * s.imagebpp + c] = g255[pixel(x, y, 2 - c)];
                if (ref.colortype == 6) row[x * 4 + 3] = pixel(x, y, 3);
                break;
            }
        }
        s.rows.push_back(row);
    }
    return s;
}

Decoded decode(const Bytes& png, const DecodeOptions& o)
{
    const Bytes stub(64, 0x90);
    const Bytes own = testsupport::pack(stub, png);
    Decoded d;
    auto body = [&] {
        vs = selfshow::ViewerState{};
        vs.buflen = o.buflen;
        vs.displaygamma = o.displaygamma;
        vs.ignorefilters = o.ignorefilters ? 1 : 0;
        vs.format = selfshow::PayloadFormat::png;
        pc::fileopen(pc::paramstr(0), 0x40, vs.payloadfile);
        vs.payloadopen = 1;
        vs.payloadoffset = static_cast<uint32_t>(stub.size());
        selfshow::fileseekto(vs.payloadoffset + 8);
        selfshow::decodepng();
        d.returned = true;
        Stored& s = d.stored;
        s.imagedepth = vs.imagedepth();
        s.imagebpp = vs.imagebpp;
        s.screenbpp = vs.screenbpp;
        const uint32_t length = s.imagedepth == 8 && s.imagebpp == 2 ? vs.imagewidth() : vs.imagerowbytes;
        s.record = length + (length & 1);
        Bytes row(s.record);
        for (uint32_t r = 0; r < vs.imageheight(); ++r) {
            selfshow::getrow(vs.imagerows, static_cast<uint16_t>(r), row.data());
            s.rows.push_back(row);
        }
        s.basepalette.assign(vs.basepalette, vs.basepalette + 768);
        d.palette.assign(vs.palette, vs.palette + 768);
        selfshow::releasestore(vs.imagerows);
        pc::fileclose(vs.payloadfile);
    };
    const testsupport::ProgramRun run = testsupport::runprogram(body, own, o.machine, o.input);
    d.exitcode = run.exitcode;
    d.output = run.output;
    d.heapused = run.heapused;
    d.storesalive = run.storesalive;
    return d;
}

std::string comparestored(const Stored& got, const Stored& want)
{
    auto field = [](const char* name, long a, long b) {
        return std::string(name) + " " + std::to_string(a) + ", expected " + std::to_string(b);
    };
    if (got.imagedepth != want.imagedepth) return field("imagedepth", got.imagedepth, want.imagedepth);
    if (got.imagebpp != want.imagebpp) return field("imagebpp", got.imagebpp, want.imagebpp);
    if (got.screenbpp != want.screenbpp) return field("screenbpp", got.screenbpp, want.screenbpp);
    if (got.record != want.record) return field("record", got.record, want.record);
    if (got.rows.size() != want.rows.size())
        return field("rows", static_cast<long>(got.rows.size()), static_cast<long>(want.rows.size()));
    for (size_t r = 0; r < got.rows.size(); ++r)
        for (size_t i = 0; i < got.rows[r].size(); ++i)
            if (got.rows[r][i] != want.rows[r][i])
                return "row " + std::to_string(r) + " byte " + std::to_string(i) + ": " +
                    std::to_string(got.rows[r][i]) + ", expected " + std::to_string(want.rows[r][i]);
    for (size_t i = 0; i < 768; ++i)
        if (got.basepalette[i] != want.basepalette[i])
            return "basepalette byte " + std::to_string(i) + ": " + std::to_string(got.basepalette[i]) + ", expected " +
                std::to_string(want.basepalette[i]);
    return "";
}

} // namespace pngtest
