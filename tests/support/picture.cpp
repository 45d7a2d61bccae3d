// The test pictures of the still display (picture.h): their files and expected screens.
#include "picture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace stilltest {

namespace {

struct Random {
    uint32_t state;
    uint32_t next()
    {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

// Runs of one value and stretches of noise, each a few pixels long.
template <typename Fill> void pattern(int w, int h, uint32_t seed, Fill fill)
{
    Random r{seed};
    for (int y = 0; y < h; ++y) {
        int x = 0;
        while (x < w) {
            int len = 1 + static_cast<int>(r.next() % 200);
            bool run = r.next() % 2 == 0;
            uint32_t v = r.next();
            for (int k = 0; k < len && x < w; ++k, ++x) fill(x, y, run ? v : r.next());
        }
    }
}

void put16(Bytes& b, int v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

uint8_t expand6(int v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }
uint8_t expand5(int c) { return static_cast<uint8_t>((c << 3) | (c >> 2)); }

std::string tempname(const std::string& dir, const std::string& name) { return dir + "/" + name; }

} // namespace

std::array<uint8_t, 4> Picture::at(int x, int y) const
{
    size_t i = static_cast<size_t>(y) * w + x;
    if (indexed) {
        uint8_t k = index[i];
        return {palette[3 * k], palette[3 * k + 1], palette[3 * k + 2], 255};
    }
    return {rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2], rgba[4 * i + 3]};
}

Picture truecolour(int w, int h, uint32_t seed, bool alpha)
{
    Picture p;
    p.w = w;
    p.h = h;
    p.rgba.assign(static_cast<size_t>(w) * h * 4, 255);
    pattern(w, h, seed, [&](int x, int y, uint32_t v) {
        uint8_t* q = &p.rgba[(static_cast<size_t>(y) * w + x) * 4];
        q[0] = static_cast<uint8_t>(v);
        q[1] = static_cast<uint8_t>(v >> 8);
        q[2] = static_cast<uint8_t>(v >> 16);
        q[3] = alpha ? static_cast<uint8_t>((v >> 4) ^ (x * 7)) : 255;
    });
    return p;
}

Picture indexed(int w, int h, uint32_t seed)
{
    Picture p;
    p.w = w;
    p.h = h;
    p.indexed = true;
    p.index.assign(static_cast<size_t>(w) * h, 0);
    pattern(w, h, seed,
            [&](int x, int y, uint32_t v) { p.index[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(v); });
    Random r{seed ^ 0x5A5A5A5Au};
    for (int i = 0; i < 768; ++i) p.palette[i] = static_cast<uint8_t>(r.next());
    p.palette[3 * 7] = p.palette[3 * 7 + 1] = p.palette[3 * 7 + 2] = 255; // a white that clamps
    p.paletteknown.fill(true);
    return p;
}

Picture grey(int w, int h, uint32_t seed)
{
    Picture p = indexed(w, h, seed);
    for (int i = 0; i < 256; ++i)
        p.palette[3 * i] = p.palette[3 * i + 1] = p.palette[3 * i + 2] = static_cast<uint8_t>(i);
    return p;
}

Bytes tgaheader(int idlength, int cmaptype, int type, int cmapfirst, int cmaplength, int cmapsize, int w, int h,
                int depth, int descriptor)
{
    Bytes b;
    b.push_back(static_cast<uint8_t>(idlength));
    b.push_back(static_cast<uint8_t>(cmaptype));
    b.push_back(static_cast<uint8_t>(type));
    put16(b, cmapfirst);
    put16(b, cmaplength);
    b.push_back(static_cast<uint8_t>(cmapsize));
    put16(b, 0);
    put16(b, 0);
    put16(b, w);
    put16(b, h);
    b.push_back(static_cast<uint8_t>(depth));
    b.push_back(static_cast<uint8_t>(descriptor));
    return b;
}

Bytes writetga(const Picture& p, const TgaOptions& o)
{
    int cmaplength = o.cmaplength < 0 ? 256 : o.cmaplength;
    Bytes b = tgaheader(o.idlength, o.colourmap ? 1 : 0, o.type, o.cmapfirst, o.colourmap ? cmaplength : 0,
                        o.colourmap ? o.cmapentrysize : 0, p.w, p.h, o.depth, o.topdown ? 0x20 : 0);
    for (int i = 0; i < o.idlength; ++i) b.push_back(static_cast<uint8_t>(0xA0 + i));
    if (o.colourmap) {
        for (int i = 0; i < cmaplength; ++i) {
            int k = (o.cmapfirst + i) & 255;
            b.push_back(p.palette[3 * k + 2]);
            b.push_back(p.palette[3 * k + 1]);
            b.push_back(p.palette[3 * k]);
        }
    }
    const int bpp = o.depth / 8;
    auto pixel = [&](int x, int y) {
        std::array<uint8_t, 4> px{};
        if (o.depth == 8) {
            px[0] = p.index[static_cast<size_t>(y) * p.w + x];
        } else {
            auto c = p.at(x, y);
            if (o.depth == 16) {
                int v = ((c[0] >> 3) << 10) | ((c[1] >> 3) << 5) | (c[2] >> 3);
                if (o.attributebits && (x + y) % 3 == 0) v |= 0x8000;
                px[0] = static_cast<uint8_t>(v);
                px[1] = static_cast<uint8_t>(v >> 8);
            } else {
                px = {c[2], c[1], c[0], c[3]};
            }
        }
        return px;
    };
    const bool packed = o.type >= 9;
    for (int row = 0; row < p.h; ++row) {
        int y = o.topdown ? row : p.h - 1 - row;
        if (!packed) {
            for (int x = 0; x < p.w; ++x) {
                auto px = pixel(x, y);
                b.insert(b.end(), px.begin(), px.begin() + bpp);
            }
            continue;
        }
        int x = 0;
        while (x < p.w) {
            int run = 1;
            while (x + run < p.w && run < 128 && pixel(x + run, y) == pixel(x, y)) ++run;
            if (run >= 2) {
                b.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
                auto px = pixel(x, y);
                b.insert(b.end(), px.begin(), px.begin() + bpp);
                x += run;
            } else {
                int n = 1;
                while (x + n < p.w && n < 128 && !(x + n + 1 < p.w && pixel(x + n, y) == pixel(x + n + 1, y))) ++n;
                b.push_back(static_cast<uint8_t>(n - 1));
                for (int k = 0; k < n; ++k) {
                    auto px = pixel(x + k, y);
                    b.insert(b.end(), px.begin(), px.begin() + bpp);
                }
                x += n;
            }
        }
    }
    return b;
}

Bytes targa(const Picture& p, int depth)
{
    TgaOptions o;
    o.depth = depth;
    o.type = depth == 8 ? 1 : 2;
    o.colourmap = depth == 8;
    return writetga(p, o);
}

Bytes pilwrite(const Picture& p, const std::string& mode, const std::string& format, bool topdown)
{
    std::string dir = testsupport::tempdir();
    Bytes raw, pal;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            if (mode == "L" || mode == "P") {
                raw.push_back(p.index[static_cast<size_t>(y) * p.w + x]);
            } else {
                auto c = p.at(x, y);
                raw.insert(raw.end(), c.begin(), c.begin() + (mode == "RGBA" ? 4 : 3));
            }
        }
    pal.assign(p.palette.begin(), p.palette.end());
    testsupport::writefile(tempname(dir, "raw"), raw);
    testsupport::writefile(tempname(dir, "pal"), pal);
    std::string script = "import sys\n"
                         "from PIL import Image\n"
                         "mode, w, h, d, fmt, orient = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], "
                         "sys.argv[5], int(sys.argv[6])\n"
                         "im = Image.frombytes(mode, (w, h), open(d + '/raw', 'rb').read())\n"
                         "if mode == 'P': im.putpalette(open(d + '/pal', 'rb').read())\n"
                         "if fmt == 'ppm': im.save(d + '/out', 'PPM')\n"
                         "else: im.save(d + '/out', 'TGA', rle=(fmt == 'tga_rle'), orientation=orient)\n";
    std::ofstream(tempname(dir, "write.py")) << script;
    std::ostringstream cmd;
    cmd << "/usr/bin/python3 " << dir << "/write.py " << mode << ' ' << p.w << ' ' << p.h << ' ' << dir << ' ' << format
        << ' ' << (topdown ? 1 : -1);
    auto run = testsupport::runprocess(cmd.str());
    if (run.exitcode != 0) {
        std::fprintf(stderr, "PIL failed: %s\n", run.err.c_str());
        return {};
    }
    return testsupport::readfile(tempname(dir, "out"));
}

Bytes writeppm(const Picture& p, const std::string& header)
{
    Bytes b(header.begin(), header.end());
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            auto c = p.at(x, y);
            b.insert(b.end(), c.begin(), c.begin() + 3);
        }
    return b;
}

View centred(const Picture& p, int sw, int sh, int screenbits, bool planar)
{
    View v;
    v.sw = sw;
    v.sh = sh;
    v.screenbits = screenbits;
    v.planar = planar;
    v.y0 = p.h < sh ? sh / 2 - p.h / 2 : 0;
    if (planar)
        v.x0 = p.w / 2 < sw ? sw / 2 - p.w / 4 : 0;
    else
        v.x0 = p.w < sw ? sw / 2 - p.w / 2 : 0;
    return v;
}

namespace {

// The colour of palette entry k as the DAC shows it after the brightness keys.
std::array<uint8_t, 3> dac(const Picture& p, const View& v, int k)
{
    if (!p.paletteknown[k]) return {0, 0, 0};
    std::array<uint8_t, 3> out{};
    for (int c = 0; c < 3; ++c) {
        int d = p.palette[3 * k + c] >> 2;
        for (int s : v.steps) d = std::clamp(d + s, 0, 63);
        out[c] = expand6(d);
    }
    return out;
}

} // namespace

std::array<uint8_t, 3> shown(const Picture& p, const View& v, int x, int y)
{
    if (v.screenbits == 8) return dac(p, v, p.index[static_cast<size_t>(y) * p.w + x]);
    auto c = p.at(x, y);
    if (v.screenbits == 15) return {expand5(c[0] >> 3), expand5(c[1] >> 3), expand5(c[2] >> 3)};
    if (v.premultiplied)
        return {static_cast<uint8_t>(c[0] * c[3] >> 8), static_cast<uint8_t>(c[1] * c[3] >> 8),
                static_cast<uint8_t>(c[2] * c[3] >> 8)};
    return {c[0], c[1], c[2]};
}

pc::Image expect(const Picture& p, const View& v)
{
    pc::Image img;
    img.width = static_cast<uint16_t>(v.sw);
    img.height = static_cast<uint16_t>(v.sh);
    // Video memory outside the picture holds zeros: palette entry 0, or black.
    std::array<uint8_t, 3> background{};
    if (v.screenbits == 8) background = dac(p, v, 0);
    img.rgb.resize(static_cast<size_t>(v.sw) * v.sh * 3);
    for (size_t i = 0; i < img.rgb.size(); i += 3)
        std::copy(background.begin(), background.end(), img.rgb.begin() + static_cast<long>(i));
    int visw = std::min(p.w, v.planar ? 2 * v.sw : v.sw);
    int vish = std::min(p.h, v.sh);
    int cols = v.planar ? visw / 2 : visw;
    for (int j = 0; j < vish; ++j)
        for (int i = 0; i < cols; ++i) {
            int px = v.panx + (v.planar ? 2 * i : i), py = v.pany + j;
            int sx = v.x0 + i, sy = v.y0 + j;
            if (sx >= v.sw || sy >= v.sh) continue;
            auto c = shown(p, v, px, py);
            std::copy(c.begin(), c.end(), img.rgb.begin() + (static_cast<size_t>(sy) * v.sw + sx) * 3);
        }
    return img;
}

std::string compare(const pc::Image& got, const pc::Image& want)
{
    std::ostringstream s;
    if (got.width != want.width || got.height != want.height) {
        s << "size " << got.width << "x" << got.height << ", expected " << want.width << "x" << want.height;
        return s.str();
    }
    size_t bad = 0, first = 0;
    for (size_t i = 0; i < got.rgb.size(); i += 3)
        if (got.rgb[i] != want.rgb[i] || got.rgb[i + 1] != want.rgb[i + 1] || got.rgb[i + 2] != want.rgb[i + 2]) {
            if (bad++ == 0) first = i;
        }
    if (bad == 0) return "";
    size_t px = first / 3;
    s << bad << " pixels differ, first at (" << px % got.width << "," << px / got.width << "): got "
      << static_cast<int>(got.rgb[first]) << "," << static_cast<int>(got.rgb[first + 1]) << ","
      << static_cast<int>(got.rgb[first + 2]) << " expected " << static_cast<int>(want.rgb[first]) << ","
      << static_cast<int>(want.rgb[first + 1]) << "," << static_cast<int>(want.rgb[first + 2]);
    return s.str();
}

uint32_t longlivedbuffers()
{
    static const uint32_t bytes = testsupport::runviewer(Bytes(40, 0xEE)).heapused;
    return bytes;
}

std::string withfreeheap(std::string text)
{
    size_t at = text.find('#');
    if (at != std::string::npos) text.replace(at, 1, std::to_string(512 * 1024 - longlivedbuffers()));
    return text;
}

void expectrefused(const Bytes& file, const std::string& report)
{
    auto run = testsupport::runviewer(file);
    EXPECT_EQ(run.exitcode, 0);
    EXPECT_EQ(run.output, withfreeheap(report));
    EXPECT_TRUE(run.frames.empty());
    EXPECT_EQ(run.heapused, longlivedbuffers()); // a report ends the program with those taken
    EXPECT_EQ(run.storesalive, 0u);
}

std::string repeat(const std::string& key, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i) s += (s.empty() ? "" : ",") + key;
    return s;
}

} // namespace stilltest
