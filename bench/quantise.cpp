// The quantisers a true-colour screen exported to GIF could take, on the same
// pictures: libimagequant (with and without its dithering) and a median cut
// written here (Heckbert's: the box of colours with the most pixels times
// its longest side split at its median, the palette the boxes' means, every
// pixel mapped to its nearest entry, with and without Floyd-Steinberg
// dithering).  Prints a Markdown table of each one's error against the
// picture (PSNR over the RGB samples) and its time.
//
// Usage: quantise_bench   (the pictures are generated: bench/inputs.h)
#include <libimagequant.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "inputs.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Colour = std::array<uint8_t, 3>;

struct Picture {
    std::string what;
    uint32_t width, height;
    Bytes rgb;
};

double psnr(const Bytes& a, const Bytes& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double e = static_cast<double>(a[i]) - b[i];
        sum += e * e;
    }
    return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / sum);
}

size_t nearest(const std::vector<Colour>& palette, int r, int g, int b)
{
    size_t best = 0;
    int bestd = 1 << 30;
    for (size_t k = 0; k < palette.size(); ++k) {
        const int dr = r - palette[k][0], dg = g - palette[k][1], db = b - palette[k][2];
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestd) {
            bestd = d;
            best = k;
        }
    }
    return best;
}

std::vector<Colour> mediancut(const Picture& p)
{
    std::unordered_map<uint32_t, uint32_t> counts;
    for (size_t i = 0; i < p.rgb.size(); i += 3)
        ++counts[static_cast<uint32_t>(p.rgb[i]) << 16 | static_cast<uint32_t>(p.rgb[i + 1]) << 8 | p.rgb[i + 2]];
    struct Entry {
        Colour c;
        uint32_t n;
    };
    std::vector<Entry> colours;
    for (const auto& [rgb, n] : counts)
        colours.push_back(
            {{static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb)}, n});
    struct Box {
        size_t from, to;
        uint64_t pixels;
        int axis, range;
    };
    auto measure = [&](size_t from, size_t to) {
        Box b{from, to, 0, 0, 0};
        std::array<int, 3> lo{255, 255, 255}, hi{0, 0, 0};
        for (size_t i = from; i < to; ++i) {
            b.pixels += colours[i].n;
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min<int>(lo[k], colours[i].c[k]);
                hi[k] = std::max<int>(hi[k], colours[i].c[k]);
            }
        }
        for (int k = 0; k < 3; ++k)
            if (hi[k] - lo[k] > b.range) {
                b.range = hi[k] - lo[k];
                b.axis = k;
            }
        return b;
    };
    std::vector<Box> boxes = {measure(0, colours.size())};
    while (boxes.size() < 256) {
        auto it = std::max_element(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) {
            return (a.to - a.from > 1 ? a.pixels * static_cast<uint64_t>(a.range) : 0) <
                (b.to - b.from > 1 ? b.pixels * static_cast<uint64_t>(b.range) : 0);
        });
        if (it->to - it->from < 2) break;
        const Box b = *it;
        std::sort(colours.begin() + static_cast<ptrdiff_t>(b.from), colours.begin() + static_cast<ptrdiff_t>(b.to),
                  [&](const Entry& x, const Entry& y) { return x.c[b.axis] < y.c[b.axis]; });
        uint64_t half = 0;
        size_t cut = b.from;
        while (cut + 1 < b.to && (half += colours[cut].n) * 2 < b.pixels) ++cut;
        cut = std::clamp(cut + 1, b.from + 1, b.to - 1);
        *it = measure(b.from, cut);
        boxes.push_back(measure(cut, b.to));
    }
    std::vector<Colour> palette;
    for (const Box& b : boxes) {
        std::array<double, 3> sum{};
        for (size_t i = b.from; i < b.to; ++i)
            for (int k = 0; k < 3; ++k) sum[k] += static_cast<double>(colours[i].c[k]) * colours[i].n;
        Colour c;
        for (int k = 0; k < 3; ++k) c[k] = static_cast<uint8_t>(std::lround(sum[k] / static_cast<double>(b.pixels)));
        palette.push_back(c);
    }
    return palette;
}

// The picture through the palette: each pixel its nearest entry, or with
// the error of each spread to the pixels after it (Floyd-Steinberg).
Bytes remap(const Picture& p, const std::vector<Colour>& palette, bool dither)
{
    Bytes out(p.rgb.size());
    std::vector<float> error(static_cast<size_t>(p.width + 2) * 3 * 2, 0);
    std::unordered_map<uint32_t, size_t> cache;
    for (uint32_t y = 0; y < p.height; ++y) {
        float* now = error.data() + (y % 2) * (p.width + 2) * 3;
        float* next = error.data() + ((y + 1) % 2) * (p.width + 2) * 3;
        std::fill(next, next + (p.width + 2) * 3, 0.0f);
        for (uint32_t x = 0; x < p.width; ++x) {
            const size_t i = (static_cast<size_t>(y) * p.width + x) * 3;
            int v[3];
            for (int k = 0; k < 3; ++k)
                v[k] = std::clamp(static_cast<int>(std::lround(p.rgb[i + k] + (dither ? now[(x + 1) * 3 + k] : 0))), 0,
                                  255);
            const uint32_t key =
                static_cast<uint32_t>(v[0]) << 16 | static_cast<uint32_t>(v[1]) << 8 | static_cast<uint32_t>(v[2]);
            auto found = cache.find(key);
            const size_t k = found != cache.end() ? found->second : cache[key] = nearest(palette, v[0], v[1], v[2]);
            for (int c = 0; c < 3; ++c) {
                out[i + c] = palette[k][c];
                if (!dither) continue;
                const float e = static_cast<float>(v[c] - palette[k][c]);
                now[(x + 2) * 3 + c] += e * 7 / 16;
                next[x * 3 + c] += e * 3 / 16;
                next[(x + 1) * 3 + c] += e * 5 / 16;
                next[(x + 2) * 3 + c] += e * 1 / 16;
            }
        }
    }
    return out;
}

Bytes imagequant(const Picture& p, bool dither, int speed = 4)
{
    Bytes rgba(static_cast<size_t>(p.width) * p.height * 4, 255);
    for (size_t i = 0; i < static_cast<size_t>(p.width) * p.height; ++i) std::copy_n(&p.rgb[i * 3], 3, &rgba[i * 4]);
    liq_attr* attr = liq_attr_create();
    liq_set_speed(attr, speed);
    liq_image* image =
        liq_image_create_rgba(attr, rgba.data(), static_cast<int>(p.width), static_cast<int>(p.height), 0);
    liq_result* result = nullptr;
    Bytes out(p.rgb.size());
    if (liq_image_quantize(image, attr, &result) == LIQ_OK) {
        liq_set_dithering_level(result, dither ? 1.0f : 0.0f);
        Bytes indices(static_cast<size_t>(p.width) * p.height);
        liq_write_remapped_image(result, image, indices.data(), indices.size());
        const liq_palette* palette = liq_get_palette(result);
        for (size_t i = 0; i < indices.size(); ++i) {
            const liq_color& c = palette->entries[indices[i]];
            out[i * 3] = c.r;
            out[i * 3 + 1] = c.g;
            out[i * 3 + 2] = c.b;
        }
        liq_result_destroy(result);
    }
    liq_image_destroy(image);
    liq_attr_destroy(attr);
    return out;
}

// A 640x480 part of the benchmarks' photo-like picture.
Picture photo(uint32_t x0, uint32_t y0, const std::string& what)
{
    const benchinputs::PngInput& in = benchinputs::picture(benchinputs::Picture::rgb);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, in.png.data(), in.png.size());
    image.format = PNG_FORMAT_RGB;
    Bytes all(PNG_IMAGE_SIZE(image));
    png_image_finish_read(&image, nullptr, all.data(), 0, nullptr);
    Picture p{what, 640, 480, Bytes(640 * 480 * 3)};
    for (uint32_t y = 0; y < 480; ++y)
        std::copy_n(&all[((static_cast<size_t>(y0) + y) * in.width + x0) * 3], 640 * 3,
                    &p.rgb[static_cast<size_t>(y) * 640 * 3]);
    return p;
}

// Smooth gradients, as a true-colour animation's backgrounds often are.
Picture gradient()
{
    Picture p{"640x480 gradients", 640, 480, Bytes(640 * 480 * 3)};
    for (uint32_t y = 0; y < 480; ++y)
        for (uint32_t x = 0; x < 640; ++x) {
            uint8_t* px = &p.rgb[(static_cast<size_t>(y) * 640 + x) * 3];
            px[0] = static_cast<uint8_t>(x * 255 / 639);
            px[1] = static_cast<uint8_t>(y * 255 / 479);
            px[2] = static_cast<uint8_t>((x + y) * 255 / 1118);
        }
    return p;
}

} // namespace

int main()
{
    const std::vector<Picture> pictures = {photo(0, 0, "640x480 of the photo, corner"),
                                           photo(1728, 1808, "640x480 of the photo, middle"), gradient()};
    struct Way {
        const char* name;
        std::function<Bytes(const Picture&)> run;
    };
    const std::vector<Way> ways = {
        {"libimagequant, dithered", [](const Picture& p) { return imagequant(p, true); }},
        {"libimagequant", [](const Picture& p) { return imagequant(p, false); }},
        {"libimagequant, speed 8", [](const Picture& p) { return imagequant(p, false, 8); }},
        {"median cut, dithered", [](const Picture& p) { return remap(p, mediancut(p), true); }},
        {"median cut", [](const Picture& p) { return remap(p, mediancut(p), false); }},
    };
    std::printf("| picture |");
    for (const Way& w : ways) std::printf(" %s: PSNR dB, ms |", w.name);
    std::printf("\n|---|");
    for (size_t i = 0; i < ways.size(); ++i) std::printf("---:|");
    std::printf("\n");
    for (const Picture& p : pictures) {
        std::printf("| %s |", p.what.c_str());
        for (const Way& w : ways) {
            const auto start = std::chrono::steady_clock::now();
            const Bytes out = w.run(p);
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            std::printf(" %.2f, %.0f |", psnr(p.rgb, out), ms);
        }
        std::printf("\n");
    }
}
