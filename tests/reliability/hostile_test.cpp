// Hostile payloads made on purpose: files cut anywhere, random damage,
// extreme sizes, chunk and frame sizes that lie, palettes that overrun,
// image data that ends too early or too late, trailers that point anywhere.
// Every run must end by itself within bounded virtual time, with a message
// when it ends early, having touched nothing outside its buffers and the
// video memory (the sanitizer build proves that part).
#include <gtest/gtest.h>

#include <random>

#include "fuzz/harness/harness.h"
#include "payloads.h"
#include "support/animfixtures.h"
#include "support/picture.h"
#include "support/pngfiles.h"
#include "tools/prepare/writers/flic.h"

using namespace reliability;
using fuzzharness::Outcome;

namespace {

constexpr uint32_t virtualbound = 10 * 60 * 1000; // milliseconds

struct Shown {
    Outcome outcome;
    std::string fault; // "" when it ended cleanly
};

Shown showown(const Bytes& ownfile, std::vector<std::string> switches = {"/L1"}, const std::string& machine = "")
{
    Shown r;
    r.outcome = fuzzharness::runviewer(ownfile, switches, "limit=40 " + machine);
    r.fault = fuzzharness::judge(r.outcome);
    if (r.fault.empty() && r.outcome.clockms > virtualbound)
        r.fault = "ran " + std::to_string(r.outcome.clockms) + " ms of virtual time";
    return r;
}

Shown show(const Bytes& payload, std::vector<std::string> switches = {"/L1"}, const std::string& machine = "")
{
    return showown(fuzzharness::packed(payload), std::move(switches), machine);
}

bool says(const Shown& r, const std::string& text) { return r.outcome.output.find(text) != std::string::npos; }

void set16(Bytes& b, size_t at, uint32_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void set32(Bytes& b, size_t at, uint32_t v)
{
    set16(b, at, v);
    set16(b, at + 2, v >> 16);
}

// A small PNG from its chunks: IHDR, PLTE (palette images), IDAT, IEND.
std::vector<pngtest::Chunk> pngchunks(const pngtest::Image& im, const Bytes& zlibdata)
{
    std::vector<pngtest::Chunk> c = {pngtest::chunk("IHDR", pngtest::ihdr(im.w, im.h, im.depth, im.colortype, 0))};
    if (!im.palette.empty()) c.push_back(pngtest::chunk("PLTE", im.palette));
    c.push_back(pngtest::chunk("IDAT", zlibdata));
    c.push_back(pngtest::chunk("IEND", {}));
    return c;
}

Bytes scanlines(const pngtest::Image& im)
{
    return pngtest::filteredscanlines(im, false, [](uint32_t r) { return static_cast<int>(r % 5); });
}

// The animation of the kind, as frame records that the tests can damage.
flic::Animation animationof(const std::string& kind)
{
    const animtest::Kind& k = [&]() -> const animtest::Kind& {
        static const std::vector<animtest::Kind> kinds = animtest::allkinds();
        for (const animtest::Kind& x : kinds)
            if (kind == x.name) return x;
        throw std::invalid_argument(kind);
    }();
    return flic::build(animtest::scenes(static_cast<uint16_t>(k.w / 4), static_cast<uint16_t>(k.h / 4), k.bpp, 3),
                       animtest::recipeof(k));
}

} // namespace

// Every prefix of a small file of each format, with its trailer after it.
TEST(Hostile, EveryTruncation)
{
    const std::vector<Payload> files = {{"PNG", smallpng(2, 8, false, 4, 3)},
                                        {"PNG interlaced palette", smallpng(3, 4, true, 4, 3)},
                                        {"Targa run-length", smalltga(10, 24, 4, 3)},
                                        {"Targa mapped", smalltga(1, 8, 4, 3)},
                                        {"PPM", smallppm(4, 3)},
                                        {"FLC", smallflc("mode 13h")},
                                        {"FLC high colour", smallflc("VESA 16-bit")}};
    for (const Payload& f : files) {
        for (size_t n = 0; n <= f.bytes.size(); ++n) {
            SCOPED_TRACE(f.name + " cut to " + std::to_string(n) + " bytes");
            const Shown r = show(Bytes(f.bytes.begin(), f.bytes.begin() + static_cast<long>(n)));
            ASSERT_EQ("", r.fault);
        }
    }
}

// Random damage with a fixed seed: one to eight bytes replaced, anywhere.
TEST(Hostile, RandomByteFlips)
{
    std::mt19937 random(20240601);
    for (const Payload& p : smallpayloads()) {
        for (int k = 0; k < 120; ++k) {
            Bytes b = p.bytes;
            const int flips = 1 + static_cast<int>(random() % 8);
            for (int i = 0; i < flips; ++i) b[random() % b.size()] ^= static_cast<uint8_t>(1 + random() % 255);
            SCOPED_TRACE(p.name + " variant " + std::to_string(k));
            const Shown r = show(b);
            ASSERT_EQ("", r.fault);
        }
    }
}

// Widths and heights of 0, 1 and 65535 in the header of every format; the
// data is what a small picture holds.
TEST(Hostile, ExtremeSizes)
{
    const uint32_t sizes[] = {0, 1, 65535};
    for (uint32_t w : sizes)
        for (uint32_t h : sizes) {
            const std::string wh = std::to_string(w) + "x" + std::to_string(h);
            {
                SCOPED_TRACE("PNG " + wh);
                std::vector<pngtest::Chunk> c = pngtest::readchunks(smallpng(2, 8, false, 4, 3));
                c[0].data = pngtest::ihdr(w, h, 8, 2, 0);
                EXPECT_EQ("", show(pngtest::writechunks(c)).fault);
            }
            for (int depth : {8, 24, 32}) {
                SCOPED_TRACE("Targa " + wh + " at " + std::to_string(depth) + " bits");
                Bytes t = smalltga(depth == 8 ? 1 : 10, depth, 4, 3);
                set16(t, 12, w);
                set16(t, 14, h);
                const Shown r = show(t);
                EXPECT_EQ("", r.fault);
                if (w == 0 || h == 0) {
                    EXPECT_TRUE(says(r, "Error: Can't alloc memory.  (approx. ") || says(r, "too wide"))
                        << r.outcome.output;
                }
            }
            {
                SCOPED_TRACE("PPM " + wh);
                Bytes p = stilltest::writeppm(stilltest::truecolour(4, 3, 1),
                                              "P6 " + std::to_string(w) + " " + std::to_string(h) + " 255\n");
                const Shown r = show(p);
                EXPECT_EQ("", r.fault);
                if (w == 0 || h == 0) {
                    EXPECT_TRUE(says(r, "Error: Can't alloc memory.  (approx. ") || says(r, "too wide"))
                        << r.outcome.output;
                }
            }
            for (const std::string& kind : flickinds()) {
                SCOPED_TRACE("FLC " + wh + " " + kind);
                Bytes f = smallflc(kind);
                set16(f, 8, w);
                set16(f, 10, h);
                EXPECT_EQ("", show(f, kindswitches(kind), kindmachine(kind)).fault);
            }
        }
}

// Sizes of frames and chunks of 0, negative, beyond the file and 2^31, and
// PNG chunk lengths of the same kinds.
TEST(Hostile, ChunkAndFrameSizes)
{
    const flic::Animation base = animationof("mode 13h");
    const uint32_t filesize = static_cast<uint32_t>(flic::file(base).size());
    const uint32_t sizes[] = {0, 1, 5, 6, 15, 16, 0xFFFFFFFF, 0xFFFFFC18, filesize + 5000, 0x80000000, 0x7FFFFFFF};
    for (uint32_t size : sizes) {
        for (size_t frame = 0; frame < base.records.size(); ++frame) {
            SCOPED_TRACE("frame " + std::to_string(frame) + " of size " + std::to_string(static_cast<int32_t>(size)));
            for (const char* road : {"/L3", "/NOXMS"}) {
                flic::Animation a = base;
                set32(a.records[frame], 0, size);
                EXPECT_EQ("", show(flic::file(a), {"/L3", road}).fault);
                a = base;
                set32(a.records[frame], 16, size); // its first chunk
                EXPECT_EQ("", show(flic::file(a), {"/L3", road}).fault);
            }
        }
    }

    const Bytes png = smallpng(3, 8, false, 4, 3);
    const uint32_t lengths[] = {
        0, 1, 13, 0xFFFFFFFF, 0xFFFFFFF4, static_cast<uint32_t>(png.size()) + 100, 0x80000000, 0x7FFFFFFF};
    for (const char* type : {"IHDR", "PLTE", "tEXt", "prVt", "IDAT", "IEND"}) {
        for (uint32_t length : lengths) {
            SCOPED_TRACE(std::string(type) + " chunk of length " + std::to_string(length));
            std::vector<pngtest::Chunk> c = pngtest::readchunks(png);
            if (std::string(type) == "tEXt" || std::string(type) == "prVt")
                c.insert(c.begin() + 1, pngtest::chunk(type, Bytes(20, 'x')));
            for (pngtest::Chunk& k : c)
                if (k.type == type) k.length = length;
            const Shown r = show(pngtest::writechunks(c));
            EXPECT_EQ("", r.fault);
            if (std::string(type) == "IHDR" && length != 13) {
                EXPECT_TRUE(says(r, "Error: IHDR chunk size is " + std::to_string(length))) << r.outcome.output;
            }
        }
    }
}

// Palette chunks longer than their buffer and colours past entry 255.
TEST(Hostile, PalettesThatOverrun)
{
    flic::Animation base = animationof("mode 13h");
    std::vector<flic::ColourPacket> all3 = {{0, {}}, {0, {}}, {0, {}}};
    for (auto& p : all3) p.colours.assign(256, {200, 100, 50});
    const Bytes body2314 = flic::palettebody(all3); // three whole palettes: 2314 bytes
    std::vector<flic::ColourPacket> past = {{250, std::vector<std::array<uint8_t, 3>>(20, {1, 2, 3})},
                                            {255, std::vector<std::array<uint8_t, 3>>(200, {4, 5, 6})}};
    const Bytes bodypast = flic::palettebody(past);
    for (uint16_t type : {flic::COLOR_256, flic::COLOR_64}) {
        for (const Bytes* body : {&body2314, &bodypast}) {
            for (uint32_t size : {0u, static_cast<uint32_t>(body->size() + 6), 2000u, 2006u, 3000u, 0x7FFFFFFFu}) {
                SCOPED_TRACE("palette chunk " + std::to_string(type) + " of " + std::to_string(body->size()) +
                             " bytes, size field " + std::to_string(size));
                flic::Animation a = base;
                Bytes chunk = flic::chunk(type, *body);
                set32(chunk, 0, size);
                a.records[1] = flic::frame({chunk});
                for (const char* road : {"/L2", "/NOXMS"}) EXPECT_EQ("", show(flic::file(a), {"/L2", road}).fault);
            }
        }
    }

    // PNG: 768 bytes of palette are taken, 769 refused.
    pngtest::Image im = pngtest::makeimage(4, 3, 3, 8, 2);
    for (size_t bytes : {static_cast<size_t>(768), static_cast<size_t>(769), static_cast<size_t>(3000)}) {
        SCOPED_TRACE("PLTE of " + std::to_string(bytes) + " bytes");
        im.palette.assign(bytes, 77);
        const Shown r = show(pngtest::writechunks(pngchunks(im, pngtest::zlibcompress(scanlines(im), 6))));
        EXPECT_EQ("", r.fault);
        EXPECT_EQ(bytes > 768, says(r, "Error: PLTE chunk is > 768-bytes long... it's " + std::to_string(bytes)))
            << r.outcome.output;
    }

    // Targa: a colour map running past entry 255, and one of 65535 entries.
    for (auto [first, length] : {std::pair{250, 20}, std::pair{0, 65535}, std::pair{65535, 65535}}) {
        SCOPED_TRACE("Targa colour map from " + std::to_string(first) + ", " + std::to_string(length) + " entries");
        Bytes t = stilltest::tgaheader(0, 1, 1, first, length, 24, 4, 3, 8, 0x20);
        for (int i = 0; i < 3 * 300; ++i) t.push_back(static_cast<uint8_t>(i));
        EXPECT_EQ("", show(t).fault);
    }
}

// Image data that ends too early, never ends, or holds more or less than the
// picture needs.
TEST(Hostile, ImageDataOfTheWrongLength)
{
    const pngtest::Image im = pngtest::makeimage(6, 5, 2, 8, 4);
    const Bytes raw = scanlines(im);
    const Bytes whole = pngtest::zlibcompress(raw, 9);
    auto png = [&](const Bytes& zlibdata) { return pngtest::writechunks(pngchunks(im, zlibdata)); };

    for (size_t cut : {static_cast<size_t>(0), static_cast<size_t>(1), static_cast<size_t>(2), static_cast<size_t>(5),
                       whole.size() / 2, whole.size() - 4}) {
        SCOPED_TRACE("compressed data cut to " + std::to_string(cut) + " bytes");
        const Shown r = show(png(Bytes(whole.begin(), whole.begin() + static_cast<long>(cut))));
        EXPECT_EQ("", r.fault);
        if (cut < whole.size() - 4) {
            EXPECT_TRUE(says(r, "Bad ZIP file format")) << r.outcome.output;
        }
    }
    {
        SCOPED_TRACE("a stream of empty stored blocks with no final block");
        Bytes endless = {0x78, 0x01};
        for (int i = 0; i < 4000; ++i) endless.insert(endless.end(), {0x00, 0x00, 0x00, 0xFF, 0xFF});
        const Shown r = show(png(endless));
        EXPECT_EQ("", r.fault);
        EXPECT_TRUE(says(r, "Bad ZIP file format")) << r.outcome.output;
    }
    {
        SCOPED_TRACE("half the rows");
        const Shown r =
            show(png(pngtest::zlibcompress(Bytes(raw.begin(), raw.begin() + static_cast<long>(raw.size() / 2)), 6)));
        EXPECT_EQ("", r.fault);
        EXPECT_TRUE(r.outcome.returned);
    }
    for (size_t extra : {static_cast<size_t>(1), static_cast<size_t>(100000), static_cast<size_t>(1) << 20}) {
        SCOPED_TRACE(std::to_string(extra) + " bytes more than the rows");
        Bytes more = raw;
        more.resize(raw.size() + extra, 0x42);
        const Shown r = show(png(pngtest::zlibcompress(more, 9)));
        EXPECT_EQ("", r.fault);
        EXPECT_TRUE(r.outcome.returned);
    }
}

// Trailers that point before the payload, into it, at themselves and past
// the file, and files that are only a trailer or less.
TEST(Hostile, Trailers)
{
    const Bytes good = fuzzharness::packed(smalltga(2, 24, 4, 3));
    const uint32_t size = static_cast<uint32_t>(good.size());
    const uint32_t payload = size - 4 - static_cast<uint32_t>(smalltga(2, 24, 4, 3).size());
    for (uint32_t offset : {0u, 1u, payload - 1, payload + 1, payload + 18, size - 5, size - 4, size - 1, size,
                            size + 1, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE("trailer pointing at " + std::to_string(offset) + " of " + std::to_string(size));
        Bytes own = good;
        set32(own, size - 4, offset);
        const Shown r = showown(own);
        EXPECT_EQ("", r.fault);
        if (offset > size - 4) {
            EXPECT_TRUE(says(r, "Error: Unable to read \"")) << r.outcome.output;
        }
    }
    for (uint32_t offset : {0u, 3u, 4u, 5u, 0xFFFFFFFFu}) {
        SCOPED_TRACE("a file of only a trailer pointing at " + std::to_string(offset));
        Bytes own(4);
        set32(own, 0, offset);
        const Shown r = showown(own);
        EXPECT_EQ("", r.fault);
        EXPECT_TRUE(says(r, "Error: Unable to read \"")) << r.outcome.output;
    }
    // Too short to hold a trailer: the read of the trailer fails, which is
    // the platform's report of a run-time failure and its exit code.
    for (size_t n = 0; n < 4; ++n) {
        SCOPED_TRACE("a file of " + std::to_string(n) + " bytes");
        const Shown r = showown(Bytes(n, 0));
        EXPECT_EQ(100, r.outcome.exitcode);
        EXPECT_EQ("Runtime error 100 at 0000:0000.\n", r.outcome.output);
    }
}

// Frames of type F1FE are not waited for and read no keys; an animation of
// nothing else still stops on a key, after its second frame at the latest.
TEST(Hostile, AnimationOfUnwaitedFramesOnly)
{
    flic::Animation a = animationof("mode 13h");
    for (Bytes& r : a.records) set16(r, 4, 0xF1FE);
    for (const char* keys : {"esc", "esc@500", "space"}) {
        SCOPED_TRACE(keys);
        const Shown r = show(flic::file(a), {}, std::string("keys=") + keys);
        EXPECT_EQ("", r.fault);
        EXPECT_TRUE(r.outcome.returned);
    }
}

// A run starts from nothing that an earlier run left: a first frame beyond
// the end of the file has a header of zeros, whatever the run before read.
TEST(Hostile, FrameBeyondTheFileAfterAnotherRun)
{
    flic::Animation a = animationof("mode 13h");
    for (Bytes& r : a.records) set16(r, 4, 0xF1FE);
    EXPECT_EQ("", show(flic::file(a), {"/L1"}).fault);
    flic::Animation b = animationof("mode 13h");
    b.oframe1 = 1 << 20;
    const Shown r = show(flic::file(b), {"/L1"});
    EXPECT_EQ("", r.fault);
    EXPECT_TRUE(says(r, "header=00000000000000000000000000000000\n")) << r.outcome.output;
}
