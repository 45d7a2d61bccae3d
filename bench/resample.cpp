// The resampler of the fitting (tools/prepare/steps/resample.h) against
// stb_image_resize, the library the tools used before, both in linear light:
// a 24-megapixel photo (6000x4000) scaled to fit the 1280x1024 screen, on
// one core.
//
//   resample_bench [benchmark options]       the times
//   resample_bench --quality PHOTO.ppm REFERENCE.ppm [NAME=OTHER.ppm ...]
//       scales PHOTO (P6) to REFERENCE's size with both resamplers and says,
//       for them and every OTHER of that size, how far each lies from
//       REFERENCE (a downscale of the highest quality: bench/resample.sh
//       makes it).
//   resample_bench --write-gratings DIR; resample_bench --mtf DIR
//       the response to sinusoids of 25, 50 and 75 % of the output's Nyquist
//       frequency (DIR/magick-NN.ppm: ImageMagick's of DIR/grating-NN.ppm).
#include <benchmark/benchmark.h>
#include <stb/stb_image_resize.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tools/prepare/steps/resample.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Picture {
    uint32_t width = 0, height = 0;
    Bytes rgb;
};

constexpr uint32_t photow = 6000, photoh = 4000, fitw = 1280, fith = 853;

// A photo-like picture: smooth fields of several octaves, sharp-edged
// shapes, fine stripes and sensor noise, the same on every run.
const Picture& photo()
{
    static const Picture p = [] {
        Picture q{photow, photoh, Bytes(static_cast<size_t>(photow) * photoh * 3)};
        uint32_t seed = 12345;
        auto noise = [&] {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<int>(seed >> 29) - 4;
        };
        for (uint32_t y = 0; y < photoh; y++)
            for (uint32_t x = 0; x < photow; x++) {
                const double u = x / 6000.0, v = y / 4000.0;
                double l = 0.5 + 0.2 * std::sin(7 * u + 3 * v) + 0.1 * std::sin(41 * u - 23 * v) +
                    0.05 * std::sin(211 * u + 157 * v);
                const double dx = u - 0.6, dy = v - 0.4;
                if (dx * dx + dy * dy < 0.02) l = 0.15 + 0.7 * (std::fmod(std::floor(x / 3.0), 2.0));
                if (u < 0.3 && v > 0.6) l = std::fmod(std::floor((x + y) / 5.0), 2.0) * 0.8 + 0.1;
                uint8_t* o = &q.rgb[(static_cast<size_t>(y) * photow + x) * 3];
                for (int c = 0; c < 3; c++) {
                    const double tint = 1 + 0.15 * std::sin(3 * u + 2 * c);
                    const int value = static_cast<int>(std::lround(255 * std::clamp(l * tint, 0.0, 1.0))) + noise();
                    o[c] = static_cast<uint8_t>(std::clamp(value, 0, 255));
                }
            }
        return q;
    }();
    return p;
}

Picture ours(const Picture& in, uint32_t w, uint32_t h)
{
    Picture out{w, h, Bytes(static_cast<size_t>(w) * h * 3)};
    tools::convert::resample(in.rgb.data(), in.width, in.height, 3, out.rgb.data(), w, h);
    return out;
}

Picture stb(const Picture& in, uint32_t w, uint32_t h)
{
    Picture out{w, h, Bytes(static_cast<size_t>(w) * h * 3)};
    stbir_resize_uint8_srgb(in.rgb.data(), static_cast<int>(in.width), static_cast<int>(in.height), 0, out.rgb.data(),
                            static_cast<int>(w), static_cast<int>(h), 0, 3, STBIR_ALPHA_CHANNEL_NONE, 0);
    return out;
}

void BM_lanczos3_linear(benchmark::State& state)
{
    const Picture& p = photo();
    for (auto _ : state) benchmark::DoNotOptimize(ours(p, fitw, fith).rgb.data());
    state.SetLabel("6000x4000 to 1280x853, RGB");
}
BENCHMARK(BM_lanczos3_linear)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_stb_default_linear(benchmark::State& state)
{
    const Picture& p = photo();
    for (auto _ : state) benchmark::DoNotOptimize(stb(p, fitw, fith).rgb.data());
    state.SetLabel("6000x4000 to 1280x853, RGB");
}
BENCHMARK(BM_stb_default_linear)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// ---- --quality

bool readppm(const std::string& path, Picture& p)
{
    std::ifstream f(path, std::ios::binary);
    std::string magic;
    int max = 0;
    f >> magic >> p.width >> p.height >> max;
    f.get();
    if (magic != "P6" || max != 255) return false;
    p.rgb.resize(static_cast<size_t>(p.width) * p.height * 3);
    f.read(reinterpret_cast<char*>(p.rgb.data()), static_cast<std::streamsize>(p.rgb.size()));
    return static_cast<bool>(f);
}

bool writeppm(const std::string& path, const Picture& p)
{
    std::ofstream f(path, std::ios::binary);
    f << "P6\n" << p.width << " " << p.height << "\n255\n";
    f.write(reinterpret_cast<const char*>(p.rgb.data()), static_cast<std::streamsize>(p.rgb.size()));
    return static_cast<bool>(f);
}

double meandifference(const Picture& a, const Picture& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.rgb.size(); i++) sum += std::abs(a.rgb[i] - b.rgb[i]);
    return sum / static_cast<double>(a.rgb.size());
}

// ---- Gratings: the response of each resampler to a sinusoid below the
// output's Nyquist frequency, as a share of its amplitude (the modulation
// transfer; 1: kept whole, less: blurred).

constexpr uint32_t gratingh = 400, gratingoh = 85;
constexpr int frequencies[] = {25, 50, 75}; // per cent of the output's Nyquist frequency

// Mid-grey with a small sinusoid, so that the transfer curve hardly matters.
Picture grating(int percent)
{
    Picture p{photow, gratingh, Bytes(static_cast<size_t>(photow) * gratingh * 3)};
    const double cycles = percent / 100.0 * 0.5 * fitw / photow; // per input pixel
    for (uint32_t x = 0; x < photow; x++) {
        const auto v = static_cast<uint8_t>(std::lround(128 + 40 * std::sin(2 * M_PI * cycles * (x + 0.5))));
        for (uint32_t y = 0; y < gratingh; y++) std::memset(&p.rgb[(static_cast<size_t>(y) * photow + x) * 3], v, 3);
    }
    return p;
}

// The amplitude of the sinusoid in the middle row, against the input's 40.
double response(const Picture& p, int percent)
{
    const double cycles = percent / 100.0 * 0.5; // per output pixel
    double s = 0, c = 0;
    const size_t row = static_cast<size_t>(p.height / 2) * p.width;
    // Whole periods away from the edges.
    const uint32_t first = 40, n = static_cast<uint32_t>(std::floor((p.width - 80) * cycles) / cycles);
    for (uint32_t x = first; x < first + n; x++) {
        const double phase = 2 * M_PI * cycles * (x + 0.5);
        s += (p.rgb[(row + x) * 3 + 1] - 128.0) * std::sin(phase);
        c += (p.rgb[(row + x) * 3 + 1] - 128.0) * std::cos(phase);
    }
    return 2 * std::hypot(s, c) / n / 40;
}

int mtf(const std::string& dir)
{
    std::printf("| Resampler |");
    for (int f : frequencies) std::printf(" %d %% of Nyquist |", f);
    std::printf("\n|---|");
    for (size_t i = 0; i < std::size(frequencies); i++) std::printf("---:|");
    std::printf("\n");
    // The rows made here, then those of files DIR/NAME-NN.ppm where they are.
    const char* names[] = {"Lanczos-3 in linear light (ours)", "stb_image_resize's default in linear light",
                           "ImageMagick's default -resize"};
    const std::pair<const char*, const char*> files[] = {
        {"magick", "ImageMagick's default -resize"},
        {"packed", "the packer on a JPEG of it (decoded at a reduced scale, then ours)"},
        {"wholejpeg", "ours on the whole decode of that JPEG"},
        {"magickjpeg", "ImageMagick's default -resize of that JPEG"},
    };
    for (int k = 0; k < 2; k++) {
        std::printf("| %s |", names[k]);
        for (int f : frequencies)
            std::printf(" %.3f |",
                        response(k == 0 ? ours(grating(f), fitw, gratingoh) : stb(grating(f), fitw, gratingoh), f));
        std::printf("\n");
    }
    for (const auto& [file, name] : files) {
        Picture out;
        if (!readppm(dir + "/" + file + "-" + std::to_string(frequencies[0]) + ".ppm", out)) {
            if (std::string(file) == "magick") return 2;
            continue;
        }
        std::printf("| %s |", name);
        for (int f : frequencies) {
            if (!readppm(dir + "/" + file + "-" + std::to_string(f) + ".ppm", out)) return 2;
            std::printf(" %.3f |", response(out, f));
        }
        std::printf("\n");
    }
    return 0;
}

int quality(int argc, char** argv)
{
    Picture in, reference;
    if (argc < 4 || !readppm(argv[2], in) || !readppm(argv[3], reference)) {
        std::fprintf(stderr, "usage: resample_bench --quality PHOTO.ppm REFERENCE.ppm [NAME=OTHER.ppm ...]\n");
        return 2;
    }
    std::vector<std::pair<std::string, Picture>> candidates = {
        {"Lanczos-3 in linear light (ours)", ours(in, reference.width, reference.height)},
        {"stb_image_resize's default in linear light", stb(in, reference.width, reference.height)}};
    for (int i = 4; i < argc; i++) {
        const std::string arg = argv[i];
        const size_t eq = arg.find('=');
        Picture p;
        if (eq == std::string::npos || !readppm(arg.substr(eq + 1), p) || p.width != reference.width ||
            p.height != reference.height) {
            std::fprintf(stderr, "resample_bench: %s is not a P6 of the reference's size\n", arg.c_str());
            return 2;
        }
        candidates.emplace_back(arg.substr(0, eq), std::move(p));
    }
    std::printf("| Resampler | Mean difference from the reference (per sample, of 255) |\n|---|---:|\n");
    for (const auto& [name, p] : candidates) std::printf("| %s | %.2f |\n", name.c_str(), meandifference(p, reference));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--quality") == 0) return quality(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--mtf") == 0) return mtf(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--write-gratings") == 0) {
        for (int f : frequencies) writeppm(std::string(argv[2]) + "/grating-" + std::to_string(f) + ".ppm", grating(f));
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--write-photo") == 0) return writeppm(argv[2], photo()) ? 0 : 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
