// Still pictures on their way to the viewer: the PNG writer, alpha over
// black, and the scaling down of what the viewer cannot hold.
#include "base/formats.h"
#include "tools/prepare/codec.h"
#include "tools/prepare/formats.h"

#include <stb_image_resize.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tools::convert {

bool Report::checksize(uint64_t width, uint64_t height)
{
    if (width == 0 || height == 0) return fail("picture size " + std::to_string(width) + "x" + std::to_string(height));
    if (width * height > maxpixels)
        return fail("too large to convert: " + std::to_string(width) + "x" + std::to_string(height) + " (at most " +
                    std::to_string(maxpixels / 1000000) + " megapixels)");
    return true;
}

bool Report::checkframes(uint64_t pixels, size_t frames, uint64_t width, uint64_t height)
{
    if (pixels <= maxpixels) return true;
    return fail("too long an animation to convert: " + std::to_string(frames) + " frames of " + std::to_string(width) +
                "x" + std::to_string(height) + " (at most " + std::to_string(maxpixels / 1000000) +
                " megapixels in all)");
}

namespace {

uint8_t paeth(int a, int b, int c)
{
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Filters one row into out (filter byte first) under each of the five
// filters and keeps the one whose bytes, taken as signed, add up smallest.
void filterrow(const uint8_t* row, const uint8_t* prev, size_t n, size_t bpp, uint8_t* out, uint8_t* work)
{
    uint64_t best = ~static_cast<uint64_t>(0);
    for (uint8_t type = 0; type <= 4; type++) {
        uint64_t sum = 0;
        for (size_t i = 0; i < n; i++) {
            const int a = i >= bpp ? row[i - bpp] : 0, b = prev ? prev[i] : 0;
            const int c = i >= bpp && prev ? prev[i - bpp] : 0;
            const int predicted = type == 0 ? 0
                : type == 1                 ? a
                : type == 2                 ? b
                : type == 3                 ? (a + b) / 2
                                            : paeth(a, b, c);
            const uint8_t v = static_cast<uint8_t>(row[i] - predicted);
            work[i] = v;
            sum += v < 128 ? v : 256u - v;
        }
        if (sum < best) {
            best = sum;
            out[0] = type;
            std::memcpy(out + 1, work, n);
        }
    }
}

} // namespace

Bytes writepng(const Still& s, uint32_t gamma)
{
    const size_t n = s.rowbytes(), bpp = s.bpp();
    Bytes filtered((n + 1) * s.height), work(n);
    for (uint32_t y = 0; y < s.height; y++) {
        const uint8_t* row = s.pixels.data() + n * y;
        uint8_t* out = filtered.data() + (n + 1) * y;
        if (s.kind == Still::Kind::palette) {
            out[0] = 0;
            std::memcpy(out + 1, row, n);
        } else {
            filterrow(row, y > 0 ? row - n : nullptr, n, bpp, out, work.data());
        }
    }
    codec::Deflater deflater;
    if (!deflater.ok() || !deflater.put(filtered.data(), filtered.size(), true)) return {};
    const Bytes& data = deflater.output();

    Bytes png(selfshow::pngsignature.begin(), selfshow::pngsignature.end());
    Bytes ihdr;
    putbe32(ihdr, s.width);
    putbe32(ihdr, s.height);
    const uint8_t colortype = s.kind == Still::Kind::rgb ? 2 : s.kind == Still::Kind::rgba ? 6 : 3;
    for (uint8_t b : {static_cast<uint8_t>(8), colortype, static_cast<uint8_t>(0), static_cast<uint8_t>(0),
                      static_cast<uint8_t>(0)})
        ihdr.push_back(b);
    putpngchunk(png, "IHDR", ihdr.data(), ihdr.size());
    Bytes g;
    putbe32(g, gamma);
    putpngchunk(png, "gAMA", g.data(), g.size());
    if (s.kind == Still::Kind::palette) {
        Bytes plte;
        for (const Colour& c : s.palette) plte.insert(plte.end(), c.begin(), c.end());
        putpngchunk(png, "PLTE", plte.data(), plte.size());
    }
    constexpr size_t idatbytes = 32768;
    for (size_t at = 0; at < data.size(); at += idatbytes)
        putpngchunk(png, "IDAT", data.data() + at, std::min(idatbytes, data.size() - at));
    putpngchunk(png, "IEND", nullptr, 0);
    return png;
}

void dropopaquealpha(Still& s)
{
    if (s.kind != Still::Kind::rgba) return;
    const size_t pixels = static_cast<size_t>(s.width) * s.height;
    for (size_t i = 0; i < pixels; i++)
        if (s.pixels[4 * i + 3] != 255) return;
    for (size_t i = 0; i < pixels; i++) std::memmove(&s.pixels[3 * i], &s.pixels[4 * i], 3);
    s.pixels.resize(3 * pixels);
    s.kind = Still::Kind::rgb;
}

void overblack(const uint8_t* rgba, uint8_t* rgb, size_t pixels)
{
    for (size_t i = 0; i < pixels; i++, rgba += 4, rgb += 3) {
        const unsigned a = rgba[3];
        for (int k = 0; k < 3; k++) rgb[k] = static_cast<uint8_t>((rgba[k] * a + 127) / 255);
    }
}

namespace {

// The size that keeps the shape and lies within the bounds.
void fitted(uint32_t w, uint32_t h, uint32_t maxw, uint32_t maxh, uint32_t& ow, uint32_t& oh)
{
    if (static_cast<uint64_t>(w) * maxh > static_cast<uint64_t>(h) * maxw) {
        ow = maxw;
        oh = static_cast<uint32_t>(std::max<uint64_t>(1, static_cast<uint64_t>(h) * maxw / w));
    } else {
        oh = maxh;
        ow = static_cast<uint32_t>(std::max<uint64_t>(1, static_cast<uint64_t>(w) * maxh / h));
    }
}

// Resamples RGB or RGBA (channels 3 or 4) with stb_image_resize's default
// filter in linear light, alpha weighted.
bool resample(const Bytes& in, uint32_t w, uint32_t h, Bytes& out, uint32_t ow, uint32_t oh, int channels)
{
    out.assign(static_cast<size_t>(ow) * oh * static_cast<size_t>(channels), 0);
    return stbir_resize_uint8_srgb(in.data(), static_cast<int>(w), static_cast<int>(h), 0, out.data(),
                                   static_cast<int>(ow), static_cast<int>(oh), 0, channels,
                                   channels == 4 ? 3 : STBIR_ALPHA_CHANNEL_NONE, 0) != 0;
}

} // namespace

bool fit(Still& s, uint32_t maxwidth, uint32_t maxheight, Report& report)
{
    if (s.width <= maxwidth && s.height <= maxheight) return true;
    if (s.kind == Still::Kind::palette) {
        Bytes rgb(static_cast<size_t>(s.width) * s.height * 3);
        for (size_t i = 0; i < static_cast<size_t>(s.width) * s.height; i++) {
            const uint8_t index = s.pixels[i];
            const Colour c = index < s.palette.size() ? s.palette[index] : Colour{0, 0, 0};
            std::memcpy(&rgb[3 * i], c.data(), 3);
        }
        s.pixels = std::move(rgb);
        s.palette.clear();
        s.kind = Still::Kind::rgb;
    }
    uint32_t ow = 0, oh = 0;
    fitted(s.width, s.height, maxwidth, maxheight, ow, oh);
    Bytes out;
    if (!resample(s.pixels, s.width, s.height, out, ow, oh, static_cast<int>(s.bpp())))
        return report.fail("scaling failed");
    report.notes.push_back("scaled " + std::to_string(s.width) + "x" + std::to_string(s.height) + " down to " +
                           std::to_string(ow) + "x" + std::to_string(oh));
    s.pixels = std::move(out);
    s.width = ow;
    s.height = oh;
    return true;
}

bool fit(Movie& m, uint32_t maxwidth, uint32_t maxheight, Report& report)
{
    if (m.width <= maxwidth && m.height <= maxheight) return true;
    uint32_t ow = 0, oh = 0;
    fitted(m.width, m.height, maxwidth, maxheight, ow, oh);
    for (Bytes& f : m.frames) {
        Bytes out;
        if (!resample(f, m.width, m.height, out, ow, oh, 4)) return report.fail("scaling failed");
        f = std::move(out);
    }
    report.notes.push_back("scaled " + std::to_string(m.width) + "x" + std::to_string(m.height) + " down to " +
                           std::to_string(ow) + "x" + std::to_string(oh));
    m.width = ow;
    m.height = oh;
    return true;
}

} // namespace tools::convert
