// Writes the seed corpora of the fuzz targets: small files of every format
// made by the tests' own writers, laid out as each target takes its input
// (fuzz/harness/harness.h).  Usage: fuzzseeds DIR  (DIR/<target>/<seed>).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "reliability/payloads.h"
#include "support/animfixtures.h"
#include "support/picture.h"
#include "support/pngfiles.h"
#include "support/run.h"
#include "support/screens.h"
#include "tools/common/packed.h"
#include "tools/common/webpage.h"

using namespace reliability;
namespace fs = std::filesystem;

namespace {

fs::path root;
int written = 0;

void seed(const std::string& target, const std::string& name, const Bytes& bytes)
{
    const fs::path dir = root / target;
    fs::create_directories(dir);
    testsupport::writefile((dir / name).string(), bytes);
    ++written;
}

Bytes with(std::initializer_list<uint8_t> head, const Bytes& rest, size_t skip = 0)
{
    Bytes b(head);
    b.insert(b.end(), rest.begin() + static_cast<long>(std::min(skip, rest.size())), rest.end());
    return b;
}

std::string lines(const std::vector<std::string>& params)
{
    std::string s;
    for (const std::string& p : params) s += (s.empty() ? "" : "\n") + p;
    return s;
}

// Byte 0 of the animation target: card, /FS, /FV, /NOXMS, loop count.
uint8_t flicconfig(const std::string& kind, int loops, bool noxms)
{
    uint8_t c = static_cast<uint8_t>((loops - 1) << 4);
    for (const std::string& s : kindswitches(kind)) {
        if (s == "/FS") c |= 2;
        if (s == "/FV") c |= 4;
    }
    if (noxms) c |= 8;
    return c;
}

} // namespace

// PNG pictures of every colour type and depth, Targa and PPM pictures.
void pictureseeds()
{
    // Pictures.
    struct PngKind {
        const char* name;
        int colortype, depth;
    };
    const PngKind pngs[] = {{"grey1", 0, 1}, {"grey2", 0, 2},  {"grey4", 0, 4},  {"grey8", 0, 8}, {"grey16", 0, 16},
                            {"rgb8", 2, 8},  {"rgb16", 2, 16}, {"pal1", 3, 1},   {"pal4", 3, 4},  {"pal8", 3, 8},
                            {"ga8", 4, 8},   {"rgba8", 6, 8},  {"rgba16", 6, 16}};
    for (const PngKind& k : pngs) {
        for (bool interlace : {false, true}) {
            const std::string name = std::string(k.name) + (interlace ? "-adam7" : "");
            const Bytes png = smallpng(k.colortype, k.depth, interlace, 9, 7);
            seed("viewer", name + ".png", png);
            seed("packer", name + ".png", png);
            seed("prepare", name, Bytes(png.begin() + 8, png.end()));
            seed("png", name, Bytes(png.begin() + 8, png.end()));
            seed("png-vs-libpng", name, Bytes(png.begin() + 8, png.end()));
            seed("pngchunks", name, with({0}, png, 8));
            seed("pngchunks", name + "-small-reads", with({6}, png, 8));
            seed("pngchunks", name + "-crcs", with({0x80}, png, 8));
        }
    }
    // A PNG with chunks the viewer skips, reads or stops on, in small IDAT pieces.
    {
        pngtest::Image image = pngtest::makeimage(6, 5, 3, 8, 11);
        pngtest::WriteOptions o;
        o.gama = 45455;
        o.text = true;
        o.idatsize = 7;
        const Bytes png = pngtest::writepng(image, o);
        seed("viewer", "chunks.png", png);
        seed("pngchunks", "chunks", with({0}, png, 8));
        seed("png-vs-libpng", "chunks", Bytes(png.begin() + 8, png.end()));
        std::vector<pngtest::Chunk> chunks = pngtest::readchunks(png);
        chunks.insert(chunks.begin() + 1, pngtest::chunk("sRGB", {0}));
        chunks.insert(chunks.begin() + 1, pngtest::chunk("prVt", {1, 2, 3}));
        const Bytes more = pngtest::writechunks(chunks);
        seed("packer", "srgb.png", more);
        seed("prepare", "srgb", Bytes(more.begin() + 8, more.end()));
        seed("pngchunks", "private", with({0}, more, 8));
    }
    for (int type : {1, 2, 3, 10, 11})
        for (int depth : {8, 16, 24, 32}) {
            if ((type == 1 || type == 3 || type == 11) && depth != 8) continue;
            const Bytes tga = smalltga(type, depth, 7, 5);
            const std::string name = "type" + std::to_string(type) + "-" + std::to_string(depth);
            seed("targa", name, tga);
            seed("tga-vs-stb", name, tga);
            seed("viewer", name + ".tga", tga);
        }
    {
        const Bytes p = smallppm(6, 4);
        seed("ppm", "plain", Bytes(p.begin() + 2, p.end()));
        seed("ppm-vs-stb", "plain", Bytes(p.begin() + 2, p.end()));
        seed("viewer", "plain.ppm", p);
        seed("packer", "plain.ppm", p);
    }
}

// zlib streams of every block kind.
void inflateseeds()
{
    // Inflate: zlib streams of every block kind.
    {
        Bytes data;
        for (int i = 0; i < 3000; ++i) data.push_back(static_cast<uint8_t>((i * i) % 7 == 0 ? i : i / 13));
        struct Z {
            const char* name;
            int level, strategy;
        };
        const Z zs[] = {{"stored", 0, 0},  {"fast", 1, 0}, {"default", 6, 0}, {"best", 9, 0},
                        {"huffman", 6, 2}, {"rle", 6, 3},  {"fixed", 6, 4}};
        for (const Z& z : zs) {
            const Bytes stream = pngtest::zlibcompress(data, z.level, z.strategy);
            seed("inflate", z.name, with({0}, stream));
            seed("inflate", std::string(z.name) + "-pieces", with({5}, stream));
        }
        seed("inflate", "empty", with({0}, pngtest::zlibcompress({}, 6)));
    }
}

// Animations in every display kind, and larger ones.
void animationseeds()
{
    // Animations in every display kind.
    for (const std::string& kind : flickinds()) {
        const Bytes f = smallflc(kind);
        std::string name;
        for (char c : kind) name += c == ' ' ? '-' : c;
        seed("flic", name, with({flicconfig(kind, 1, false), 0}, f));
        seed("flic", name + "-cached", with({flicconfig(kind, 2, false), 0}, f));
        seed("flic", name + "-file", with({flicconfig(kind, 2, true), 0x10}, f));
        if (kindswitches(kind).empty() && kindmachine(kind).empty()) {
            seed("viewer", name + ".flc", f);
            seed("packer", name + ".flc", f);
        }
    }

    // Larger animations: frames longer than a block of the reader, files of
    // several blocks of the frame cache, screen rows across 64 KB banks.
    struct Large {
        const char* kind;
        uint16_t w, h;
    };
    const Large large[] = {{"mode 13h", 320, 200},    {"VESA 8-bit", 640, 120}, {"VESA 16-bit", 320, 80},
                           {"VESA 24-bit", 160, 100}, {"planar", 640, 100},     {"monochrome", 40, 200}};
    for (const Large& l : large) {
        const Bytes f = flcof(l.kind, l.w, l.h, 3);
        std::string name = std::string("large-") + l.kind;
        for (char& c : name) c = c == ' ' ? '-' : c;
        seed("flic", name, with({flicconfig(l.kind, 2, false), 0}, f));
        seed("flic", name + "-file", with({flicconfig(l.kind, 2, true), 0}, f));
    }
    {
        const Bytes f = flcof("mode 13h", 320, 200, 3, true); // a first frame of 64 000 bytes
        seed("flic", "copy-mode-13h", with({flicconfig("mode 13h", 2, false), 0}, f));
        seed("flic", "copy-mode-13h-file", with({flicconfig("mode 13h", 2, true), 0}, f));
    }
}

// Pictures of several blocks of the reader.
void largepictureseeds()
{
    // Larger pictures: several blocks of the reader.
    for (bool interlace : {false, true}) {
        const Bytes png = smallpng(2, 8, interlace, 256, 200);
        const std::string name = interlace ? "large-adam7" : "large";
        seed("png", name, Bytes(png.begin() + 8, png.end()));
        seed("pngchunks", name, with({0}, png, 8));
        seed("png-vs-libpng", name, Bytes(png.begin() + 8, png.end()));
        seed("viewer", name + ".png", png);
    }
    seed("targa", "large", smalltga(10, 24, 200, 150));
    seed("tga-vs-stb", "large", smalltga(10, 24, 200, 150));
    const Bytes wide = smallppm(11000, 3); // rows across blocks of the reader
    seed("ppm-vs-stb", "wide", Bytes(wide.begin() + 2, wide.end()));
}

// 8-bit animations for the comparison with libavcodec, in mode 13h and in
// VESA 640x480 (byte 0: "/FS", "/NOXMS", "/L2", gran=4, mode list; byte 1:
// FLI instead of FLC).
void eightbitanimationseeds()
{
    struct Eight {
        const char* name;
        uint16_t w, h;
        flic::Full full;
        flic::Delta delta;
        bool fli;
        uint8_t config;
    };
    const Eight eights[] = {
        {"13h-lc", 32, 20, flic::Full::brun, flic::Delta::lc, false, 0},
        {"13h-lc-fli", 32, 20, flic::Full::brun, flic::Delta::lc, true, 0x02},
        {"13h-deltaflc", 320, 200, flic::Full::brun, flic::Delta::deltaflc, false, 0x04},
        {"13h-copy", 320, 200, flic::Full::copy, flic::Delta::lc, false, 0x06},
        {"vesa-deltaflc", 32, 20, flic::Full::brun, flic::Delta::deltaflc, false, 0x01},
        {"vesa-deltaflc-file", 32, 20, flic::Full::brun, flic::Delta::deltaflc, false, 0x07},
        {"vesa-banks", 640, 120, flic::Full::brun, flic::Delta::deltaflc, false, 0x08},
        {"vesa-pitch", 400, 100, flic::Full::brun, flic::Delta::deltaflc, false, 0x14},
        {"vesa-copy", 64, 20, flic::Full::copy, flic::Delta::deltaflc, false, 0x21},
    };
    for (const Eight& e : eights) {
        flic::Recipe r;
        r.magic = e.fli ? 0xAF11 : 0xAF12;
        r.full = e.full;
        r.delta = e.delta;
        r.palette = animtest::testpalette();
        r.palette64 = e.fli;
        const uint8_t fli = e.fli ? 1 : 0;
        seed("flic-vs-libavcodec", e.name, with({e.config, fli}, flic::animation(animtest::scenes(e.w, e.h, 1, 3), r)));
    }
}

// Switches, each with the payload it is read with.
void switchseeds()
{
    // Switches, each with the payload it is read with.
    const std::vector<std::vector<std::string>> switchsets = {
        {},
        {"/L2", "/S50"},
        {"/SF20", "/SL$40", "/S44444"},
        {"/GA1.8", "/Z$4000", "/IP"},
        {"/T", "/G", "/Q", "/AD"},
        {"/NOXMS", "/FV", "/FS", "/L+3"},
        {"/s55555", "/l1", "/ga-2e-3"},
        {"/Z12a"},
        {"/F"},
    };
    int n = 0;
    for (const auto& set : switchsets)
        for (uint8_t payload = 0; payload < 3; ++payload) {
            const std::string text = lines(set);
            Bytes b(text.size() + 1, payload);
            std::copy(text.begin(), text.end(), b.begin() + 1);
            seed("switches", "set" + std::to_string(n++), b);
        }
}

// The conversions: the preparation tests' pictures of every format, and
// those of each library's reader for its own target.
void convertseeds()
{
    const std::pair<const char*, std::vector<std::string>> readers[] = {
        {"convert-heif", {".heic", ".avif"}},
        {"convert-jxl", {".jxl"}},
        {"convert-tiff", {".tif"}},
        {"convert-ico", {".ico", ".cur"}},
        {"convert-svg", {".svg"}},
        {"convert-video", {".mp4", ".mov", ".webm", ".mkv", ".avi"}},
    };
    for (const auto& e : fs::directory_iterator(SELFSHOW_PREPARE_FIXTURES)) {
        const std::string name = e.path().filename().string(), extension = e.path().extension().string();
        if (extension == ".ref" || extension == ".tsv" || fs::file_size(e.path()) > 65536) continue;
        const Bytes file = testsupport::readfile(e.path().string());
        seed("convert", name, file);
        for (const auto& [target, extensions] : readers)
            if (std::find(extensions.begin(), extensions.end(), extension) != extensions.end())
                seed(target, name, file);
    }
}

// Packed files: of one payload and albums, program files and pages.
void packedseeds()
{
    const Bytes still = stilltest::targa(stilltest::truecolour(8, 6, 1), 24);
    const Bytes anim = flic::animation(animtest::scenes(32, 20, 1, 2), animtest::recipeof(animtest::vga()));
    const Bytes stub = testsupport::fakestub("linux", 64);
    seed("packed", "single", testsupport::pack(stub, still));
    // An album: the payloads and their table after the stub, then the trailer.
    auto album = [](const Bytes& before, const std::vector<Bytes>& payloads, uint32_t interval) {
        Bytes body;
        std::vector<uint64_t> sizes;
        for (const Bytes& p : payloads) {
            body.insert(body.end(), p.begin(), p.end());
            sizes.push_back(p.size());
        }
        const Bytes table = tools::albumtable(sizes, static_cast<uint32_t>(before.size()), interval);
        body.insert(body.end(), table.begin(), table.end());
        return body;
    };
    for (uint32_t interval : {0u, 1500u})
        seed("packed", "album" + std::to_string(interval),
             testsupport::pack(stub, album(stub, {still, anim, still}, interval)));
    const std::string head = "<html><script id=\"selfshow-payload\">", tail = "</script></html>";
    const std::string frame = head + tools::pagemark() + tail;
    Bytes page;
    std::string error;
    const Bytes framebytes(frame.begin(), frame.end());
    if (tools::fillpage(framebytes, album({}, {still, anim}, 0), page, error)) seed("packed", "page", page);
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzzseeds DIR\n");
        return 2;
    }
    root = argv[1];
    pictureseeds();
    inflateseeds();
    animationseeds();
    largepictureseeds();
    eightbitanimationseeds();
    switchseeds();
    convertseeds();
    packedseeds();
    std::printf("%d seeds in %s\n", written, root.string().c_str());
    return 0;
}
