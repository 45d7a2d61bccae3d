// The benchmark inputs (inputs.h): the photo-like pictures and the animations.
#include "inputs.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>

#include "tools/prepare/writers/flic.h"

namespace benchinputs {

namespace {

// ------------------------------------------------------------------ noise
struct Rng {
    uint64_t s;
    uint32_t next()
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<uint32_t>(s >> 32);
    }
    float unit() { return static_cast<float>(next() >> 8) * (1.0f / 16777216.0f); } // [0, 1)
};

// Value noise: random values on a lattice every `cell` pixels, blended with
// smoothstep weights; rows are produced one at a time, values in [-1, 1].
struct Lattice {
    uint32_t cell = 1, cols = 0, rows = 0;
    std::vector<float> v;
    std::vector<uint32_t> xcell;
    std::vector<float> xweight;
    std::vector<float> blended; // the two lattice rows around y, blended

    Lattice(uint32_t w, uint32_t h, uint32_t c, uint64_t seed) : cell(c)
    {
        cols = w / c + 2;
        rows = h / c + 2;
        Rng rng{seed * 0x9E3779B97F4A7C15ull + 1};
        v.resize(static_cast<size_t>(cols) * rows);
        for (float& f : v) f = rng.unit() * 2 - 1;
        xcell.resize(w);
        xweight.resize(w);
        for (uint32_t x = 0; x < w; ++x) {
            xcell[x] = x / c;
            const float t = static_cast<float>(x % c) / static_cast<float>(c);
            xweight[x] = t * t * (3 - 2 * t);
        }
        blended.resize(cols);
    }
    void row(uint32_t y, float amplitude, float* out, uint32_t w)
    {
        const uint32_t r = y / cell;
        const float t0 = static_cast<float>(y % cell) / static_cast<float>(cell);
        const float t = t0 * t0 * (3 - 2 * t0);
        const float* a = &v[static_cast<size_t>(r) * cols];
        const float* b = a + cols;
        for (uint32_t i = 0; i < cols; ++i) blended[i] = a[i] + (b[i] - a[i]) * t;
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t k = xcell[x];
            const float p = blended[k], q = blended[k + 1];
            out[x] += amplitude * (p + (q - p) * xweight[x]);
        }
    }
};

uint8_t clampbyte(float v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0l, 255l)); }

// A photo-like picture: a luminance field of several octaves (fine detail in
// some regions only, smooth areas elsewhere), a little colour of its own per
// channel, and sensor noise.  Samples in R, G, B order; 1 channel: grey.
struct Raster {
    uint32_t w = 0, h = 0, channels = 0;
    Bytes px;
};

Raster photo(uint32_t w, uint32_t h, uint32_t channels, uint64_t seed)
{
    Raster r{w, h, channels, Bytes(static_cast<size_t>(w) * h * channels)};
    const uint32_t scale = std::max(1u, w / 512);
    Lattice l1(w, h, 256 * scale, seed + 1), l2(w, h, 64 * scale, seed + 2), l3(w, h, 16 * scale, seed + 3),
        l4(w, h, 4, seed + 4), detail(w, h, 128 * scale, seed + 5);
    std::vector<Lattice> chroma;
    for (uint32_t c = 0; c < 3; ++c) chroma.emplace_back(w, h, 128 * scale, seed + 10 + c);
    Rng rng{seed * 31 + 7};
    std::vector<float> lum(w), det(w), col(w);
    for (uint32_t y = 0; y < h; ++y) {
        std::fill(lum.begin(), lum.end(), 128.0f);
        std::fill(det.begin(), det.end(), 0.5f);
        l1.row(y, 70, lum.data(), w);
        l2.row(y, 30, lum.data(), w);
        detail.row(y, 0.9f, det.data(), w);
        std::vector<float> fine(w, 0.0f);
        l3.row(y, 18, fine.data(), w);
        l4.row(y, 10, fine.data(), w);
        for (uint32_t x = 0; x < w; ++x) lum[x] += fine[x] * std::clamp(det[x], 0.0f, 1.0f);
        uint8_t* out = &r.px[static_cast<size_t>(y) * w * channels];
        if (channels == 1) {
            for (uint32_t x = 0; x < w; ++x) {
                const float noise = static_cast<float>(static_cast<int>(rng.next() % 7) - 3);
                out[x] = clampbyte(lum[x] + noise);
            }
            continue;
        }
        for (uint32_t c = 0; c < 3; ++c) {
            std::fill(col.begin(), col.end(), 0.0f);
            chroma[c].row(y, 30, col.data(), w);
            for (uint32_t x = 0; x < w; ++x) {
                const float noise = static_cast<float>(static_cast<int>(rng.next() % 7) - 3);
                out[x * channels + c] = clampbyte(lum[x] + col[x] + noise);
            }
        }
        if (channels == 4) {
            // Opaque in the middle, a soft border, transparent corners.
            for (uint32_t x = 0; x < w; ++x) {
                const float dx =
                                (static_cast<float>(x) - static_cast<float>(w) / 2.0f) / (static_cast<float>(w) / 2.0f),
                            dy =
                                (static_cast<float>(y) - static_cast<float>(h) / 2.0f) / (static_cast<float>(h) / 2.0f);
                const float d = std::sqrt(dx * dx + dy * dy);
                out[x * 4 + 3] = clampbyte((1.15f - d) * 4 * 255);
            }
        }
    }
    return r;
}

// The photo in 256 colours: a 6x6x6 cube with ordered dithering.
Raster dithered(const Raster& rgb, std::vector<uint8_t>& palette)
{
    static constexpr uint8_t bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    Raster r{rgb.w, rgb.h, 1, Bytes(static_cast<size_t>(rgb.w) * rgb.h)};
    for (uint32_t y = 0; y < rgb.h; ++y)
        for (uint32_t x = 0; x < rgb.w; ++x) {
            const uint8_t* p = &rgb.px[(static_cast<size_t>(y) * rgb.w + x) * 3];
            const uint32_t d = bayer[y & 3][x & 3] * 16 + 8;
            uint32_t q[3];
            for (int c = 0; c < 3; ++c) q[c] = (p[c] * 5u + d * 255 / 256) / 255;
            r.px[static_cast<size_t>(y) * rgb.w + x] = static_cast<uint8_t>(q[0] * 36 + q[1] * 6 + q[2]);
        }
    palette.assign(256 * 3, 0);
    for (uint32_t i = 0; i < 216; ++i) {
        palette[i * 3] = static_cast<uint8_t>(i / 36 * 51);
        palette[i * 3 + 1] = static_cast<uint8_t>(i / 6 % 6 * 51);
        palette[i * 3 + 2] = static_cast<uint8_t>(i % 6 * 51);
    }
    return r;
}

// ------------------------------------------------------------------ PNG
void writebytes(png_structp png, png_bytep data, png_size_t n)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

void flushnothing(png_structp) {}

Bytes encodepng(const Raster& r, int colortype, int level, bool interlace, const std::vector<uint8_t>& palette = {})
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng could not write a benchmark picture");
    }
    png_set_write_fn(png, &out, writebytes, flushnothing);
    png_set_compression_level(png, level);
    png_set_IHDR(png, info, r.w, r.h, 8, colortype, interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (colortype == PNG_COLOR_TYPE_PALETTE) {
        std::vector<png_color> colours(256);
        for (int i = 0; i < 256; ++i) colours[i] = {palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2]};
        png_set_PLTE(png, info, colours.data(), 256);
    }
    png_write_info(png, info);
    const int passes = interlace ? png_set_interlace_handling(png) : 1;
    const size_t stride = static_cast<size_t>(r.w) * r.channels;
    for (int p = 0; p < passes; ++p)
        for (uint32_t y = 0; y < r.h; ++y) png_write_row(png, const_cast<png_bytep>(&r.px[y * stride]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

Bytes idatstream(const Bytes& png)
{
    Bytes z;
    size_t pos = 8;
    while (pos + 12 <= png.size()) {
        const uint32_t n = static_cast<uint32_t>(png[pos]) << 24 | static_cast<uint32_t>(png[pos + 1]) << 16 |
            static_cast<uint32_t>(png[pos + 2]) << 8 | png[pos + 3];
        if (std::memcmp(&png[pos + 4], "IDAT", 4) == 0)
            z.insert(z.end(), png.begin() + static_cast<std::ptrdiff_t>(pos + 8),
                     png.begin() + static_cast<std::ptrdiff_t>(pos + 8 + n));
        pos += 12 + static_cast<size_t>(n);
    }
    return z;
}

PngInput makepng(const std::string& name, const std::string& what, const Raster& r, int colortype, int level,
                 bool interlace, const std::vector<uint8_t>& palette = {})
{
    PngInput in;
    in.name = name;
    in.what = what;
    in.width = r.w;
    in.height = r.h;
    in.channels = r.channels;
    in.interlaced = interlace;
    in.png = encodepng(r, colortype, level, interlace, palette);
    in.zlib = idatstream(in.png);
    return in;
}

const Raster& photo4096(uint32_t channels)
{
    static std::map<uint32_t, Raster> made;
    auto it = made.find(channels);
    if (it == made.end()) it = made.emplace(channels, photo(4096, 4096, channels, 4096 + channels)).first;
    return it->second;
}

const Raster& photo2048()
{
    static const Raster r = photo(2048, 2048, 3, 2048);
    return r;
}

// ------------------------------------------------------------- animations
struct Sprite {
    int32_t x, y, vx, vy, w, h;
    uint32_t seed;
};

// A background, moving textured discs that bounce off the edges, and a
// rippling rectangle that changes completely in every frame.
struct Scene {
    uint32_t w, h, bpp;
    flic::Picture background;
    std::vector<Sprite> sprites;
    std::vector<Bytes> texture; // a sprite's pixels, bpp bytes each
    std::vector<Bytes> ripplecolours;

    flic::Picture at(uint32_t frame) const
    {
        flic::Picture p = background;
        // The ripple: a quarter of the width, a fifth of the height.
        const uint32_t rx = w / 16, ry = h * 3 / 4, rw = w / 4, rh = h / 5;
        for (uint32_t y = ry; y < ry + rh && y < h; ++y)
            for (uint32_t x = rx; x < rx + rw; ++x) {
                const auto k = static_cast<uint32_t>((x + 2 * y + 3 * frame) / 4 % ripplecolours.size());
                std::memcpy(p.at(x, y), ripplecolours[k].data(), bpp);
            }
        for (size_t i = 0; i < sprites.size(); ++i) {
            const Sprite& s = sprites[i];
            int32_t x0 = s.x, y0 = s.y;
            bounce(x0, s.vx, static_cast<int32_t>(frame), static_cast<int32_t>(w) - s.w);
            bounce(y0, s.vy, static_cast<int32_t>(frame), static_cast<int32_t>(h) - s.h);
            for (int32_t y = 0; y < s.h; ++y)
                for (int32_t x = 0; x < s.w; ++x) {
                    const int32_t dx = 2 * x - s.w + 1, dy = 2 * y - s.h + 1;
                    if (static_cast<int64_t>(dx) * dx * s.h * s.h + static_cast<int64_t>(dy) * dy * s.w * s.w >
                        static_cast<int64_t>(s.w) * s.w * s.h * s.h)
                        continue;
                    std::memcpy(p.at(static_cast<uint32_t>(x0 + x), static_cast<uint32_t>(y0 + y)),
                                &texture[i][(static_cast<size_t>(y) * s.w + x) * bpp], bpp);
                }
        }
        return p;
    }

    // Position after `frame` steps of v, reflected at 0 and at limit.
    static void bounce(int32_t& pos, int32_t v, int32_t frame, int32_t limit)
    {
        const int32_t period = 2 * limit;
        int32_t t = (pos + v * frame) % period;
        if (t < 0) t += period;
        pos = t <= limit ? t : period - t;
    }
};

void putpixel(uint8_t* out, uint32_t bpp, uint8_t r, uint8_t g, uint8_t b, uint8_t index)
{
    if (bpp == 1) {
        out[0] = index;
    } else {
        const uint16_t v = static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
        out[0] = static_cast<uint8_t>(v);
        out[1] = static_cast<uint8_t>(v >> 8);
    }
}

Scene makescene(uint32_t w, uint32_t h, uint32_t bpp, uint64_t seed)
{
    Scene s{w, h, bpp, flic::blank(static_cast<uint16_t>(w), static_cast<uint16_t>(h), bpp), {}, {}, {}};
    Rng rng{seed};
    if (bpp == 1) {
        // A drawn background: flat bands of a smooth field, in colours 16-255.
        Lattice coarse(w, h, 64, seed + 1), fine(w, h, 8, seed + 2);
        std::vector<float> v(w);
        for (uint32_t y = 0; y < h; ++y) {
            std::fill(v.begin(), v.end(), 0.0f);
            coarse.row(y, 1.0f, v.data(), w);
            fine.row(y, 0.08f, v.data(), w);
            for (uint32_t x = 0; x < w; ++x) {
                const float t = std::clamp((v[x] + 1) / 2, 0.0f, 0.999f);
                *s.background.at(x, y) = static_cast<uint8_t>(16 + static_cast<uint32_t>(t * 24) * 10);
            }
        }
    } else {
        const Raster r = photo(w, h, 3, seed + 3);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const uint8_t* p = &r.px[(static_cast<size_t>(y) * w + x) * 3];
                putpixel(s.background.at(x, y), bpp, p[0], p[1], p[2], 0);
            }
    }
    for (uint32_t k = 0; k < 16; ++k) {
        Bytes c(bpp);
        putpixel(c.data(), bpp, static_cast<uint8_t>(40 + k * 12), static_cast<uint8_t>(200 - k * 8),
                 static_cast<uint8_t>(90 + k * 9), static_cast<uint8_t>(1 + k % 8));
        s.ripplecolours.push_back(c);
    }
    for (uint32_t i = 0; i < 10; ++i) {
        Sprite sp;
        sp.w = static_cast<int32_t>(w / 12 + rng.next() % (w / 10));
        sp.h = static_cast<int32_t>(h / 10 + rng.next() % (h / 8));
        sp.x = static_cast<int32_t>(rng.next() % (w - static_cast<uint32_t>(sp.w)));
        sp.y = static_cast<int32_t>(rng.next() % (h - static_cast<uint32_t>(sp.h)));
        sp.vx = static_cast<int32_t>(rng.next() % 9) - 4;
        sp.vy = static_cast<int32_t>(rng.next() % 7) - 3;
        if (sp.vx == 0) sp.vx = 3;
        sp.seed = rng.next();
        Bytes t(static_cast<size_t>(sp.w) * sp.h * bpp);
        const uint32_t tint = rng.next();
        for (int32_t y = 0; y < sp.h; ++y)
            for (int32_t x = 0; x < sp.w; ++x) {
                // Rings with a highlight: runs along a row, changes across it.
                const int32_t dx = x - sp.w / 3, dy = y - sp.h / 3;
                const uint32_t ring = static_cast<uint32_t>(std::sqrt(static_cast<float>(dx * dx + dy * dy))) / 3;
                const uint8_t shade = static_cast<uint8_t>(255 - std::min<uint32_t>(ring * 14, 200));
                const uint8_t index = static_cast<uint8_t>(16 + (tint % 23) * 10 + ring % 10);
                putpixel(&t[(static_cast<size_t>(y) * sp.w + x) * bpp], bpp,
                         static_cast<uint8_t>(shade * (tint & 255) / 255),
                         static_cast<uint8_t>(shade * ((tint >> 8) & 255) / 255),
                         static_cast<uint8_t>(shade * ((tint >> 16) & 255) / 255), index);
            }
        s.sprites.push_back(sp);
        s.texture.push_back(std::move(t));
    }
    return s;
}

std::vector<std::array<uint8_t, 3>> scenepalette()
{
    std::vector<std::array<uint8_t, 3>> p(256);
    for (uint32_t i = 0; i < 256; ++i)
        p[i] = {static_cast<uint8_t>(i * 7 % 256), static_cast<uint8_t>(255 - i),
                static_cast<uint8_t>((i * 3 + 64) % 256)};
    return p;
}

FlicInput makeflic(const std::string& name, const std::string& what, uint32_t w, uint32_t h, uint32_t depth,
                   uint16_t magic, uint32_t frames)
{
    const uint32_t bpp = depth == 8 ? 1 : 2;
    const Scene scene = makescene(w, h, bpp, w * 1000 + depth);
    const bool fli = magic == 0xAF11;
    flic::Animation a;
    a.magic = magic;
    a.width = static_cast<uint16_t>(w);
    a.height = static_cast<uint16_t>(h);
    a.depth = static_cast<uint16_t>(depth);
    a.speed = fli ? 5 : 70;
    a.frames = static_cast<uint16_t>(frames);
    const flic::Picture first = scene.at(0);
    std::vector<flic::Bytes> chunks;
    if (bpp == 1) {
        auto colours = scenepalette();
        if (fli)
            for (auto& c : colours)
                for (auto& v : c) v = static_cast<uint8_t>(v >> 2);
        chunks.push_back(flic::chunk(fli ? flic::COLOR_64 : flic::COLOR_256, flic::palettebody(colours)));
        chunks.push_back(flic::chunk(flic::BRUN, flic::brun(first)));
    } else {
        chunks.push_back(flic::chunk(flic::DTA_BRUN, flic::dtabrun(first)));
    }
    a.records.push_back(flic::frame(chunks));
    auto delta = [&](const flic::Picture& before, const flic::Picture& after) {
        if (fli) return flic::chunk(flic::LC, flic::lc(before, after));
        if (bpp == 1) return flic::chunk(flic::DELTA_FLC, flic::deltaflc(before, after));
        return flic::chunk(flic::DTA_LC, flic::dtalc(before, after));
    };
    flic::Picture previous = first;
    for (uint32_t f = 1; f < frames; ++f) {
        flic::Picture next = scene.at(f);
        a.records.push_back(flic::frame({delta(previous, next)}));
        previous = std::move(next);
    }
    a.records.push_back(flic::frame({delta(previous, first)}));

    FlicInput in;
    in.name = name;
    in.what = what;
    in.width = w;
    in.height = h;
    in.depth = depth;
    in.frames = frames;
    in.file = flic::file(a);
    uint32_t pos = 128;
    for (const flic::Bytes& r : a.records) {
        in.records.emplace_back(pos, static_cast<uint32_t>(r.size()));
        pos += static_cast<uint32_t>(r.size());
    }
    return in;
}

bool writefile(const std::string& path, const Bytes& bytes, std::string& error)
{
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

} // namespace

const PngInput& picture(Picture p)
{
    static std::map<Picture, PngInput> made;
    auto it = made.find(p);
    if (it != made.end()) return it->second;
    PngInput in;
    std::vector<uint8_t> palette;
    switch (p) {
    case Picture::rgb: in = makepng("rgb4096", "4096x4096 RGB", photo4096(3), PNG_COLOR_TYPE_RGB, 6, false); break;
    case Picture::rgba:
        in = makepng("rgba4096", "4096x4096 RGBA", photo4096(4), PNG_COLOR_TYPE_RGB_ALPHA, 6, false);
        break;
    case Picture::rgbadam7:
        in = makepng("adam7rgb4096", "4096x4096 RGB, Adam7", photo4096(3), PNG_COLOR_TYPE_RGB, 6, true);
        break;
    case Picture::palette: {
        const Raster r = dithered(photo2048(), palette);
        in = makepng("palette2048", "2048x2048 palette", r, PNG_COLOR_TYPE_PALETTE, 6, false, palette);
        break;
    }
    case Picture::grey:
        in = makepng("grey2048", "2048x2048 grey", photo(2048, 2048, 1, 2049), PNG_COLOR_TYPE_GRAY, 6, false);
        break;
    case Picture::tiny: in = makepng("tiny32", "32x32 RGB", photo(32, 32, 3, 32), PNG_COLOR_TYPE_RGB, 6, false); break;
    }
    return made.emplace(p, std::move(in)).first->second;
}

const PngInput& stream(Stream s)
{
    static std::map<Stream, PngInput> made;
    auto it = made.find(s);
    if (it != made.end()) return it->second;
    PngInput in;
    switch (s) {
    case Stream::rgb1:
        in = makepng("rgb4096-1", "4096x4096 RGB, level 1", photo4096(3), PNG_COLOR_TYPE_RGB, 1, false);
        break;
    case Stream::rgb6:
        in = picture(Picture::rgb);
        in.name = "rgb4096-6";
        in.what += ", level 6";
        break;
    case Stream::rgb9:
        in = makepng("rgb4096-9", "4096x4096 RGB, level 9", photo4096(3), PNG_COLOR_TYPE_RGB, 9, false);
        break;
    case Stream::palette: in = picture(Picture::palette); break;
    case Stream::grey: in = picture(Picture::grey); break;
    }
    return made.emplace(s, std::move(in)).first->second;
}

const FlicInput& animation(Animation a)
{
    static std::map<Animation, FlicInput> made;
    auto it = made.find(a);
    if (it != made.end()) return it->second;
    FlicInput in;
    switch (a) {
    case Animation::fli320: in = makeflic("fli320", "320x200 FLI", 320, 200, 8, 0xAF11, 200); break;
    case Animation::flc640: in = makeflic("flc640", "640x480 FLC, 8 bits", 640, 480, 8, 0xAF12, 150); break;
    case Animation::flc800x16: in = makeflic("flc800x16", "800x600 FLC, 16 bits", 800, 600, 16, 0xAF44, 100); break;
    case Animation::flc640x500:
        in = makeflic("flc640x500", "640x480 FLC, 8 bits, 500 frames", 640, 480, 8, 0xAF12, 500);
        break;
    }
    return made.emplace(a, std::move(in)).first->second;
}

// The photo at 6000x4000 as a binary PPM, for a JPEG made of it by cjpeg.
Bytes photo6000ppm()
{
    const Raster r = photo(6000, 4000, 3, 6000);
    static constexpr char header[] = "P6\n6000 4000\n255\n";
    Bytes out(sizeof header - 1 + r.px.size());
    std::memcpy(out.data(), header, sizeof header - 1);
    std::memcpy(out.data() + sizeof header - 1, r.px.data(), r.px.size());
    return out;
}

bool writeinputs(const std::string& dir, std::string& error)
{
    return writefile(dir + "/rgb4096.png", picture(Picture::rgb).png, error) &&
        writefile(dir + "/rgba4096.png", picture(Picture::rgba).png, error) &&
        writefile(dir + "/adam7rgb4096.png", picture(Picture::rgbadam7).png, error) &&
        writefile(dir + "/photo6000.ppm", photo6000ppm(), error) &&
        writefile(dir + "/tiny32.png", picture(Picture::tiny).png, error) &&
        writefile(dir + "/fli320.fli", animation(Animation::fli320).file, error) &&
        writefile(dir + "/flc640.flc", animation(Animation::flc640).file, error) &&
        writefile(dir + "/flc800x16.flc", animation(Animation::flc800x16).file, error) &&
        writefile(dir + "/flc640x500.flc", animation(Animation::flc640x500).file, error);
}

} // namespace benchinputs
