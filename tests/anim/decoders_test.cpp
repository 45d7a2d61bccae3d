// Decoder cases made by hand: palette packets, line skips, odd skips, lines
// without packets, zero packets, and frames wider than the screen.
#include <gtest/gtest.h>

#include "support/animfixtures.h"
#include "support/run.h"
#include "support/screens.h"
#include "tools/prepare/writers/flic.h"

using namespace animtest;

namespace {

void put16(flic::Bytes& b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

// Frame 0 shows `base`; frame 1 is made of `chunks`.  Returns how frame 1
// differs from `want` (with the DAC `dac`) on each road: "" from the frame
// cache, "/NOXMS" from the file.
std::string frameone(const Kind& k, const flic::Picture& base, const std::vector<flic::Bytes>& chunks,
                     const flic::Picture& want, const Palette& dac,
                     const std::vector<const char*>& roads = {"", "/NOXMS"})
{
    flic::Animation a = flic::build({base, base}, recipeof(k));
    a.records[1] = flic::frame(chunks);
    for (const char* road : roads) {
        auto run = play(k, flic::file(a), {"/L1", road});
        if (run.exitcode != 0 || run.frames.size() != 2)
            return std::string(road) + ": " + std::to_string(run.frames.size()) + " frames, " + run.output;
        std::string d = compare(k.screen, run.frames[1], expected(k.screen, want, dac));
        if (!d.empty()) return std::string(road[0] ? road : "cached") + ": " + d;
    }
    return "";
}

flic::Picture indexes()
{
    flic::Picture p = flic::blank(16, 16, 1);
    for (uint32_t i = 0; i < 256; ++i) p.pixels[i] = static_cast<uint8_t>(i);
    return p;
}

} // namespace

TEST(Palette, Packets)
{
    Kind k = vga();
    k.screen = mode13h(16, 16);
    const flic::Picture p = indexes();
    const Palette base = dacof(testpalette());
    using Colours = std::vector<std::array<uint8_t, 3>>;
    struct Row {
        const char* name;
        uint16_t type;
        std::vector<flic::ColourPacket> packets;
        std::vector<std::pair<size_t, std::array<uint8_t, 3>>> changes; // entry, 6-bit colour
    };
    Colours all(256);
    for (size_t i = 0; i < 256; ++i) all[i] = {255, 128, static_cast<uint8_t>(i)};
    std::vector<std::pair<size_t, std::array<uint8_t, 3>>> allchanges;
    for (size_t i = 0; i < 256; ++i) allchanges.push_back({i, {63, 32, static_cast<uint8_t>(i >> 2)}});
    // clang-format off
    const std::vector<Row> rows = {
        {"COLOR_256, count 0 is 256 entries", flic::COLOR_256, {{0, all}}, allchanges},
        {"COLOR_64 entry 16", flic::COLOR_64, {{16, {{63, 0, 0}}}}, {{16, {63, 0, 0}}}},
        {"two packets", flic::COLOR_64, {{2, {{1, 2, 3}}}, {3, {{4, 5, 6}}}}, {{2, {1, 2, 3}}, {6, {4, 5, 6}}}},
        {"entries past 255 are dropped", flic::COLOR_64, {{250, Colours(10, {7, 8, 9})}},
         {{250, {7, 8, 9}}, {251, {7, 8, 9}}, {252, {7, 8, 9}}, {253, {7, 8, 9}}, {254, {7, 8, 9}}, {255, {7, 8, 9}}}},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Palette want = base;
        for (const auto& [entry, c] : row.changes)
            for (int i = 0; i < 3; ++i) want[entry * 3 + i] = c[static_cast<size_t>(i)];
        EXPECT_EQ("", frameone(k, p, {flic::chunk(row.type, flic::palettebody(row.packets))}, p, want));
    }
}

// A body longer than chunkbuf: its first 2000 bytes are decoded, the rest is
// passed over and the next chunk is read where it is.
TEST(Palette, BodyLongerThanTheBuffer)
{
    Kind k = vga();
    k.screen = mode13h(16, 16);
    const flic::Picture p = indexes();
    std::vector<std::array<uint8_t, 3>> first(200, {1, 1, 1}), second(256, {2, 2, 2}), third(256, {3, 3, 3});
    flic::Bytes body = flic::palettebody({{0, first}, {0, second}, {0, third}});
    ASSERT_GT(body.size(), 2000u);
    Palette want{};
    for (size_t e = 0; e < 256; ++e)
        for (int i = 0; i < 3; ++i) want[e * 3 + static_cast<size_t>(i)] = e < 200 ? 1 : 2;
    flic::Picture after = p;
    after.pixels[0] = 5;
    flic::Bytes lc;
    put16(lc, 0);
    put16(lc, 1);
    lc.insert(lc.end(), {1, 0, 1, 5}); // one packet: skip 0, one byte
    EXPECT_EQ("", frameone(k, p, {flic::chunk(flic::COLOR_64, body), flic::chunk(flic::LC, lc)}, after, want));
}

TEST(Delta, LinesAndSkips)
{
    const Palette dac = dacof(testpalette());
    const flic::Picture base = scene(32, 20, 1, 0);
    struct Row {
        const char* name;
        Kind kind;
        uint16_t type;
        flic::Bytes body;
        std::vector<std::pair<uint32_t, uint32_t>> pixels; // (x, y) set to value
        uint8_t value;
    };
    auto body = [](std::initializer_list<uint16_t> words, std::initializer_list<uint8_t> bytes) {
        flic::Bytes b;
        for (uint16_t w : words) put16(b, w);
        b.insert(b.end(), bytes);
        return b;
    };
    // clang-format off
    const std::vector<Row> rows = {
        // first 10, two lines: none, then skip 5 and a fill of 3.
        {"LC", vga(), flic::LC, body({10, 2}, {0, 1, 5, 0xFD, 7}), {{5, 11}, {6, 11}, {7, 11}}, 7},
        {"LC, planar", planar(), flic::LC, body({10, 2}, {0, 1, 5, 0xFD, 7}), {{5, 11}, {6, 11}, {7, 11}}, 7},
        {"LC, no lines", vga(), flic::LC, body({10, 0}, {}), {}, 0},
        // Down 5 lines; a word below -1000 is ignored; skip 4, fill 2 words.
        {"DELTA_FLC, VESA", vesa8(), flic::DELTA_FLC, body({1, 0xFFFB, 0xF830, 1}, {4, 0xFE, 9, 9}),
         {{4, 5}, {5, 5}, {6, 5}, {7, 5}}, 9},
        // An odd skip moves by its number of pixels.
        {"DELTA_FLC, 320x200, odd skip", vga(), flic::DELTA_FLC, body({1, 1}, {5, 0xFF, 4, 4}), {{5, 0}, {6, 0}}, 4},
        {"DELTA_FLC, VESA, odd skip", vesa8(), flic::DELTA_FLC, body({1, 1}, {5, 0xFF, 4, 4}), {{5, 0}, {6, 0}}, 4},
        // Half width: skip 10 is screen pixel 5, a fill of 6 covers 5-10.
        {"DELTA_FLC, planar fill", planar(), flic::DELTA_FLC, body({1, 1}, {10, 0xFA, 6, 6}),
         {{10, 0}, {12, 0}, {14, 0}, {16, 0}, {18, 0}, {20, 0}}, 6},
        {"DTA_LC, 16-bit, line skip", hicolour(), flic::DTA_LC, body({1, 0xFFFD, 1}, {2, 0xFF, 6, 6}), {{2, 3}}, 6},
        {"DTA_LC, 24-bit", truecolour(), flic::DTA_LC, body({1, 1}, {3, 0xFE, 6, 6, 6}), {{3, 0}, {4, 0}}, 6},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const flic::Picture before = scene(row.kind.w, row.kind.h, row.kind.bpp, 0);
        flic::Picture after = before;
        for (const auto& [x, y] : row.pixels)
            for (uint32_t b = 0; b < after.bpp; ++b) after.at(x, y)[b] = row.value;
        EXPECT_EQ("",
                  frameone(row.kind, before, {flic::chunk(row.type, row.body)}, after,
                           row.kind.depth == 8 ? dac : Palette{}));
    }
}

// Line skips are not bounded in the 320x200 mode: a skip of 2000 lines wraps
// inside the 64 KB window (2000 x 320 = 9 x 65536 + 50176).
TEST(Delta, LineSkipWrapsInsideTheWindow)
{
    Kind k = vga();
    k.w = 320;
    k.h = 200;
    k.screen = mode13h(320, 200);
    const flic::Picture before = scene(320, 200, 1, 0);
    flic::Picture after = before;
    after.at(260, 156)[0] = 3;
    after.at(261, 156)[0] = 3;
    flic::Bytes body;
    put16(body, 1);
    put16(body, static_cast<uint16_t>(-2000));
    put16(body, 1);
    body.insert(body.end(), {4, 0xFF, 3, 3});
    EXPECT_EQ("", frameone(k, before, {flic::chunk(flic::DELTA_FLC, body)}, after, dacof(testpalette())));
}

// LC runs are not clipped at the right edge: 200 one-byte packets in a row of
// 32 pixels go on along the screen row and into the one below.
TEST(Delta, RunsPastTheRightEdgeGoOn)
{
    const Kind k = vga();
    const flic::Picture before = scene(k.w, k.h, k.bpp, 0);
    const Palette dac = dacof(testpalette());
    flic::Bytes body;
    put16(body, 3);
    put16(body, 1);
    body.push_back(200);
    for (uint32_t i = 0; i < 200; ++i) body.insert(body.end(), {0, 1, static_cast<uint8_t>(i)});
    flic::Animation a = flic::build({before, before}, recipeof(k));
    a.records[1] = flic::frame({flic::chunk(flic::LC, body)});
    auto run = play(k, flic::file(a), {"/L1"});
    ASSERT_EQ(2u, run.frames.size());
    std::vector<uint8_t> want = expected(k.screen, before, dac);
    for (uint32_t i = 0; i < 200; ++i) {
        size_t at = static_cast<size_t>(k.screen.y0 + 3) * 320 + static_cast<size_t>(k.screen.x0) + i;
        std::copy(dac.begin() + i * 3, dac.begin() + i * 3 + 3, want.begin() + static_cast<std::ptrdiff_t>(at * 3));
    }
    EXPECT_EQ("", compare(k.screen, run.frames[1], want));
}

// A line whose packet count is 0 leaves its row as it was in the variants
// that count packets: the planar mode, and the monochrome memory road.
TEST(RunLength, LineWithoutPackets)
{
    for (const Kind& k : {planar(), mono()}) {
        SCOPED_TRACE(k.name);
        const flic::Picture before = scene(k.w, k.h, k.bpp, 0);
        const flic::Picture next = scene(k.w, k.h, k.bpp, 1);
        flic::Bytes body;
        flic::Picture want = next;
        for (uint32_t y = 0; y < k.h; ++y) {
            flic::Picture row = flic::blank(k.w, 1, k.bpp);
            std::copy(next.at(0, y), next.at(0, y) + k.w * k.bpp, row.pixels.begin());
            flic::Bytes line = flic::brun(row);
            if (y == 3) {
                line = {0};
                std::copy(before.at(0, y), before.at(0, y) + k.w * k.bpp, want.at(0, y));
            }
            body.insert(body.end(), line.begin(), line.end());
        }
        // The monochrome stream road ends a line at the width instead.
        EXPECT_EQ("",
                  frameone(k, before, {flic::chunk(flic::BRUN, body)}, want,
                           k.depth == 8 ? dacof(testpalette()) : Palette{},
                           k.screen.kind == Screen::planar ? std::vector<const char*>{"", "/NOXMS"}
                                                           : std::vector<const char*>{""}));
    }
}

// A zero packet is nothing, except on the stream road of the standard modes,
// where it takes the next byte as its run value.
TEST(RunLength, ZeroPacket)
{
    Kind k = vga();
    k.w = 8;
    k.h = 1;
    k.screen = mode13h(8, 1);
    const flic::Picture before = scene(8, 1, 1, 0);
    const flic::Bytes body = {5, 0, 3, 9, 5, 7};
    flic::Picture memory = before, stream = before;
    const uint8_t m[8] = {9, 9, 9, 7, 7, 7, 7, 7};
    std::copy(m, m + 8, memory.pixels.begin());
    std::fill(stream.pixels.begin(), stream.pixels.end(), 5);
    const Palette dac = dacof(testpalette());
    EXPECT_EQ("", frameone(k, before, {flic::chunk(flic::BRUN, body)}, memory, dac, {""}));
    EXPECT_EQ("", frameone(k, before, {flic::chunk(flic::BRUN, body)}, stream, dac, {"/NOXMS"}));
}

// A frame wider than the screen is not clipped: each line goes on into the
// next screen row, and the next line starts one screen row down.
TEST(RunLength, FrameWiderThanTheScreen)
{
    const flic::Picture p = scene(700, 4, 1, 0);
    flic::Recipe r;
    r.palette = testpalette();
    const Palette dac = dacof(r.palette);
    auto run = testsupport::runviewer(flic::animation({p}, r), {"/L1"});
    ASSERT_EQ(1u, run.frames.size());
    const Screen s = vesamode(640, 480, 8, 700, 4);
    std::vector<uint8_t> memory(640 * 480, 0);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 700; ++x) memory[(238 + y) * 640 + x] = p.at(x, y)[0];
    std::vector<uint8_t> want(memory.size() * 3);
    for (size_t i = 0; i < memory.size(); ++i)
        std::copy(dac.begin() + memory[i] * 3, dac.begin() + memory[i] * 3 + 3,
                  want.begin() + static_cast<std::ptrdiff_t>(i * 3));
    EXPECT_EQ("", compare(s, run.frames[0], want));
}
