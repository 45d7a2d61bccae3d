// The expected screens of the player (screens.h) and their comparison with captures.
#include "screens.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace animtest {

Screen mode13h(uint16_t w, uint16_t h)
{
    Screen s;
    s.kind = Screen::linear;
    s.x0 = w < 320 ? 160 - w / 2 : 0;
    s.y0 = h < 200 ? 100 - h / 2 : 0;
    return s;
}

Screen vesamode(uint16_t sw, uint16_t sh, uint16_t bits, uint16_t w, uint16_t h)
{
    Screen s;
    s.kind = Screen::vesa;
    s.width = sw;
    s.height = sh;
    s.bits = bits;
    s.x0 = w < sw ? sw / 2 - w / 2 : 0;
    s.y0 = h < sh ? sh / 2 - h / 2 : 0;
    return s;
}

Screen planarmode(uint16_t w, uint16_t h)
{
    Screen s;
    s.kind = Screen::planar;
    s.width = 320;
    s.height = 480;
    s.x0 = w / 2 < 320 ? 160 - w / 4 : 0;
    s.y0 = h < 480 ? 240 - h / 2 : 0;
    return s;
}

Screen monomode(uint16_t wbytes, uint16_t h)
{
    Screen s;
    s.kind = Screen::mono;
    s.bits = 1;
    bool small = wbytes * 8 <= 320 && h <= 200;
    s.width = small ? 320 : 640;
    s.height = small ? 200 : 480;
    s.x0 = 8 * ((s.width / 8) / 2 - wbytes / 2);
    s.y0 = h < s.height ? s.height / 2 - h / 2 : 0;
    return s;
}

namespace {

// A pixel of the picture in the screen's precision.
void native(const Screen& s, const uint8_t* px, const Palette& dac, uint8_t out[3])
{
    if (s.bits == 8) {
        for (int k = 0; k < 3; ++k) out[k] = dac[px[0] * 3 + k];
    } else if (s.bits == 15 || s.bits == 16) {
        uint16_t w = static_cast<uint16_t>(px[0] | (px[1] << 8));
        if (s.bits == 15) {
            out[0] = (w >> 10) & 31;
            out[1] = (w >> 5) & 31;
        } else {
            out[0] = static_cast<uint8_t>(w >> 11);
            out[1] = (w >> 5) & 63;
        }
        out[2] = w & 31;
    } else {
        out[0] = px[2];
        out[1] = px[1];
        out[2] = px[0];
    }
}

void reducepixel(const Screen& s, const uint8_t* rgb, uint8_t out[3])
{
    switch (s.bits) {
    case 1:
        for (int k = 0; k < 3; ++k) out[k] = rgb[k] != 0;
        break;
    case 8:
        for (int k = 0; k < 3; ++k) out[k] = rgb[k] >> 2;
        break;
    case 15:
        for (int k = 0; k < 3; ++k) out[k] = rgb[k] >> 3;
        break;
    case 16:
        out[0] = rgb[0] >> 3;
        out[1] = rgb[1] >> 2;
        out[2] = rgb[2] >> 3;
        break;
    default:
        for (int k = 0; k < 3; ++k) out[k] = rgb[k];
        break;
    }
}

uint32_t hash(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352d;
    x ^= x >> 15;
    x *= 0x846ca68b;
    x ^= x >> 16;
    return x;
}

} // namespace

std::vector<uint8_t> expected(const Screen& s, const flic::Picture& p, const Palette& dac)
{
    std::vector<uint8_t> out(static_cast<size_t>(s.width) * s.height * 3, 0);
    if (s.bits == 8)
        for (size_t i = 0; i < out.size(); i += 3)
            for (int k = 0; k < 3; ++k) out[i + k] = dac[k];
    auto set = [&](int32_t x, int32_t y, const uint8_t v[3]) {
        if (x < 0 || y < 0 || x >= s.width || y >= s.height) return;
        std::memcpy(&out[(static_cast<size_t>(y) * s.width + x) * 3], v, 3);
    };
    for (uint32_t y = 0; y < p.height; ++y) {
        for (uint32_t x = 0; x < p.width; ++x) {
            uint8_t v[3];
            const uint8_t* px = p.at(x, y);
            switch (s.kind) {
            case Screen::mono:
                for (int bit = 0; bit < 8; ++bit) {
                    uint8_t on = (px[0] >> (7 - bit)) & 1;
                    uint8_t w[3] = {on, on, on};
                    set(s.x0 + static_cast<int32_t>(x * 8 + bit), s.y0 + static_cast<int32_t>(y), w);
                }
                break;
            case Screen::planar:
                if (x % 2 == 0 && x / 2 < p.width / 2) {
                    native(s, px, dac, v);
                    set(s.x0 + static_cast<int32_t>(x / 2), s.y0 + static_cast<int32_t>(y), v);
                }
                break;
            default:
                native(s, px, dac, v);
                set(s.x0 + static_cast<int32_t>(x), s.y0 + static_cast<int32_t>(y), v);
                break;
            }
        }
    }
    return out;
}

std::vector<uint8_t> reduce(const Screen& s, const pc::Image& image)
{
    std::vector<uint8_t> out(image.rgb.size());
    for (size_t i = 0; i + 2 < image.rgb.size(); i += 3) reducepixel(s, &image.rgb[i], &out[i]);
    return out;
}

std::string compare(const Screen& s, const pc::Image& image, const std::vector<uint8_t>& want)
{
    if (image.width != s.width || image.height != s.height)
        return "screen is " + std::to_string(image.width) + "x" + std::to_string(image.height) + ", not " +
            std::to_string(s.width) + "x" + std::to_string(s.height);
    std::vector<uint8_t> got = reduce(s, image);
    size_t bad = 0, first = 0;
    for (size_t i = 0; i < got.size(); i += 3) {
        if (got[i] != want[i] || got[i + 1] != want[i + 1] || got[i + 2] != want[i + 2]) {
            if (bad++ == 0) first = i / 3;
        }
    }
    if (bad == 0) return "";
    size_t i = first * 3;
    return std::to_string(bad) + " pixels differ, first at (" + std::to_string(first % s.width) + "," +
        std::to_string(first / s.width) + "): got " + std::to_string(got[i]) + "," + std::to_string(got[i + 1]) + "," +
        std::to_string(got[i + 2]) + " want " + std::to_string(want[i]) + "," + std::to_string(want[i + 1]) + "," +
        std::to_string(want[i + 2]);
}

flic::Picture scene(uint16_t w, uint16_t h, uint32_t bpp, int k)
{
    flic::Picture p = flic::blank(w, h, bpp);
    const uint32_t boxx = static_cast<uint32_t>(k * 37) % std::max<uint32_t>(w, 1);
    const uint32_t boxy = static_cast<uint32_t>(k * 23) % std::max<uint32_t>(h, 1);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* px = p.at(x, y);
            for (uint32_t b = 0; b < bpp; ++b) {
                uint32_t v;
                if (y < h / 3)
                    v = (y / 4) * 29 + b * 71; // flat bands
                else if (y < 2 * h / 3)
                    v = hash(x * 7919 + y * 104729 + b * 31 + (x / 16 == static_cast<uint32_t>(k) % 8 ? k : 0));
                else
                    v = x + y + b * 40; // gradient
                bool inbox = x >= boxx && x < boxx + 24 && y >= boxy && y < boxy + 14;
                if (inbox) v = 200 + k * 13 + b;
                px[b] = static_cast<uint8_t>(v);
            }
        }
    }
    return p;
}

std::vector<flic::Picture> scenes(uint16_t w, uint16_t h, uint32_t bpp, int n)
{
    std::vector<flic::Picture> out;
    for (int k = 0; k < n; ++k) out.push_back(scene(w, h, bpp, k));
    return out;
}

std::vector<std::array<uint8_t, 3>> testpalette()
{
    std::vector<std::array<uint8_t, 3>> colours(256);
    for (uint32_t i = 0; i < 256; ++i)
        colours[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i * 7 + 64), static_cast<uint8_t>(255 - i)};
    return colours;
}

Palette dacof(const std::vector<std::array<uint8_t, 3>>& colours)
{
    Palette dac{};
    for (size_t i = 0; i < colours.size() && i < 256; ++i)
        for (int k = 0; k < 3; ++k) dac[i * 3 + k] = static_cast<uint8_t>(colours[i][k] >> 2);
    return dac;
}

size_t pictureof(size_t k, size_t n)
{
    if (k < n) return k;
    return (k - n) % n;
}

std::string playsas(const testsupport::ViewerRun& run, const Screen& s, const std::vector<flic::Picture>& pictures,
                    const Palette& dac, size_t expectedframes)
{
    if (run.exitcode != 0) return "exit code " + std::to_string(run.exitcode) + ": " + run.output + run.notes;
    if (run.frames.size() != expectedframes)
        return std::to_string(run.frames.size()) + " frames presented, not " + std::to_string(expectedframes) +
            "; output: " + run.output + run.notes;
    std::vector<std::vector<uint8_t>> wants;
    for (const auto& p : pictures) wants.push_back(expected(s, p, dac));
    for (size_t k = 0; k < run.frames.size(); ++k) {
        size_t which = pictureof(k, pictures.size());
        std::string d = compare(s, run.frames[k], wants[which]);
        if (!d.empty()) return "frame " + std::to_string(k) + " (picture " + std::to_string(which) + "): " + d;
    }
    return "";
}

bool haveffmpeg() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

std::vector<std::vector<uint8_t>> ffmpegframes(const flic::Bytes& file, uint16_t w, uint16_t h)
{
    std::string dir = testsupport::tempdir();
    std::string in = dir + "/in.flc", out = dir + "/out.rgb";
    testsupport::writefile(in, file);
    std::string command = "ffmpeg -v error -y -i " + in + " -f rawvideo -pix_fmt rgb24 " + out + " 2>/dev/null";
    std::vector<std::vector<uint8_t>> frames;
    if (std::system(command.c_str()) == 0) {
        flic::Bytes raw = testsupport::readfile(out);
        size_t size = static_cast<size_t>(w) * h * 3;
        for (size_t at = 0; size > 0 && at + size <= raw.size(); at += size)
            frames.emplace_back(raw.begin() + static_cast<std::ptrdiff_t>(at),
                                raw.begin() + static_cast<std::ptrdiff_t>(at + size));
    }
    std::filesystem::remove_all(dir);
    return frames;
}

} // namespace animtest
