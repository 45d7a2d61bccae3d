// The VESA probe and the bank-switched writers, driven directly: every write
// is also made on a plain model of linear video memory, and the screen must
// show that memory; the bank state is checked after every write.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/state.h"
#include "display/vesa.h"
#include "display/vga.h"
#include "display/writers.h"
#include "machine.h"

using selfshow::vs;
using stilltest::direct;

namespace {

enum class Op { put, fill };

struct Write {
    Op op;
    uint32_t offset;    // video offset
    uint32_t n;         // bytes
    uint16_t bankafter; // the bank window A shows afterwards
};

struct WriterCase {
    const char* name;
    const char* machine;
    uint16_t w, h, bits, pitch;
    std::vector<Write> writes;
};

uint16_t kb(const char* machine)
{
    const char* g = std::strstr(machine, "gran=");
    return static_cast<uint16_t>(g ? std::atoi(g + 5) : 64);
}

// clang-format off
const WriterCase writercases[] = {
    {"runs_across_banks_24", "modes=800x600x24", 800, 600, 24, 2400, {
        {Op::put, 9, 3, 0},                     // the first write programs bank 0
        {Op::put, 0x1FFFE, 3, 2},               // two bytes in bank 1, one in bank 2
        {Op::put, 3 * 65536 + 0xFC00, 2400, 4}, // 1024 bytes in bank 3, 1376 in bank 4
        {Op::put, 5 * 65536 - 2400, 2400, 4},   // ends at the last byte of bank 4
        {Op::put, 5 * 65536 - 2399, 2400, 5},   // one byte over
        {Op::fill, 6 * 65536 - 700, 1500, 6},   // a fill longer than a packet's run, across
        {Op::put, 0, 3, 0},
    }},
    {"same_with_4k_units", "modes=800x600x24 gran=4", 800, 600, 24, 2400, {
        {Op::put, 0x1FFFE, 3, 2},
        {Op::put, 3 * 65536 + 0xFC00, 2400, 4},
        {Op::fill, 599 * 2400, 2400, 21},
    }},
    {"byte_pixels", "modes=640x480x8", 640, 480, 8, 640, {
        {Op::put, 0xFFFF, 1, 0},                // the last byte of a bank leaves the window where it is
        {Op::put, 0xFFFF, 2, 1},
        {Op::put, 0x1FFFF, 2, 2},
        {Op::put, 640 * 204 + 100, 2, 1},
        {Op::fill, 0x2FFF0, 32, 3},
        {Op::put, 640 * 479, 640, 4},
    }},
    {"wide_pitch_32", "modes=640x480x32:4096", 640, 480, 32, 4096, {
        {Op::put, 4096 * 15 + 2556, 4, 0},
        {Op::put, 4096 * 16, 4, 1},
        {Op::put, 65536 - 8, 16, 1},
        {Op::fill, 2 * 65536 - 2, 4, 2},
    }},
};
// clang-format on

class Writers : public testing::TestWithParam<WriterCase> {};

std::array<uint8_t, 768> testpalette()
{
    std::array<uint8_t, 768> p{};
    for (int i = 0; i < 256; ++i) {
        p[3 * i] = static_cast<uint8_t>(i & 63);
        p[3 * i + 1] = static_cast<uint8_t>(i >> 2);
        p[3 * i + 2] = static_cast<uint8_t>(63 - (i & 63));
    }
    return p;
}

uint8_t expand6(int v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

} // namespace

TEST_P(Writers, MemoryAndBanks)
{
    const WriterCase& c = GetParam();
    const uint32_t bpp = c.bits / 8;
    std::vector<uint8_t> memory(static_cast<size_t>(c.pitch) * c.h, 0);
    std::vector<uint8_t> source(4096);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 37 + 11);
    auto palette = testpalette();
    auto fillvalue = [](const Write& w) { return static_cast<uint8_t>(w.offset * 7 + 1); };

    struct After {
        uint16_t curbank, wantbank, winpos;
    };
    std::vector<After> after;
    uint16_t granfactor = 0;
    auto run = direct(c.machine, [&] {
        ASSERT_TRUE(selfshow::setvesamode(c.bits, c.w, c.h));
        EXPECT_EQ(vs.curbank, 255);
        granfactor = vs.granfactor;
        if (c.bits == 8) selfshow::loaddac(palette.data());
        selfshow::takewindow();
        for (const Write& w : c.writes) {
            selfshow::VesaLine line = selfshow::openline(w.offset);
            if (w.op == Op::put)
                selfshow::lineput(line, 0, source.data() + w.offset % 97, w.n);
            else
                selfshow::linefill(line, 0, fillvalue(w), w.n);
            after.push_back({vs.curbank, vs.wantbank, vs.winpos});
        }
    });
    ASSERT_EQ(run.exitcode, 0) << run.output;
    EXPECT_EQ(granfactor, 64 / kb(c.machine));
    ASSERT_EQ(after.size(), c.writes.size());
    for (size_t i = 0; i < c.writes.size(); ++i) {
        const Write& w = c.writes[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(after[i].curbank, w.bankafter);
        EXPECT_EQ(after[i].wantbank, w.bankafter);
        EXPECT_EQ(after[i].winpos, w.bankafter * (64 / kb(c.machine)));
        if (w.op == Op::put)
            std::memcpy(memory.data() + w.offset, source.data() + w.offset % 97, w.n);
        else
            std::memset(memory.data() + w.offset, fillvalue(w), w.n);
    }
    ASSERT_EQ(run.screen.width, c.w);
    ASSERT_EQ(run.screen.height, c.h);
    for (uint32_t y = 0; y < c.h; ++y)
        for (uint32_t x = 0; x < c.w; ++x) {
            const uint8_t* m = &memory[y * c.pitch + x * bpp];
            uint8_t want[3];
            if (bpp == 1) {
                for (int k = 0; k < 3; ++k) want[k] = expand6(palette[3 * m[0] + k]);
            } else {
                want[0] = m[2];
                want[1] = m[1];
                want[2] = m[0];
            }
            const uint8_t* got = &run.screen.rgb[(y * c.w + x) * 3];
            ASSERT_TRUE(got[0] == want[0] && got[1] == want[1] && got[2] == want[2]) << "pixel " << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Cases, Writers, testing::ValuesIn(writercases),
                         [](const auto& test) { return std::string(test.param.name); });

// The probe keeps at most 128 modes, in the order of the list.
TEST(VesaProbe, ModeTable)
{
    std::string list = "modes=";
    for (int i = 0; i < 200; ++i) list += (i ? "," : "") + std::to_string(320 + i) + "x200x8";
    int count = -1;
    bool first = false, last = false, beyond = true;
    direct(list, [&] {
        count = vs.modecount;
        first = selfshow::setvesamode(8, 320, 200);
        last = selfshow::setvesamode(8, 320 + 127, 200);
        beyond = selfshow::setvesamode(8, 320 + 128, 200);
    });
    EXPECT_EQ(count, 128);
    EXPECT_TRUE(first);
    EXPECT_TRUE(last);
    EXPECT_FALSE(beyond);

    bool any = true;
    uint8_t present = 1;
    auto run = direct("card=vga", [&] {
        present = vs.vesapresent;
        count = vs.modecount;
        any = selfshow::setvesamode(24, 640, 480);
    });
    EXPECT_EQ(present, 0);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(any);
    EXPECT_EQ(run.heapused, 0u);
}

// The default card's list, and the mode information the table keeps.
TEST(VesaProbe, DefaultCard)
{
    int count = 0;
    uint16_t first = 0, pitch = 0, bpp = 0;
    direct("", [&] {
        count = vs.modecount;
        first = static_cast<uint16_t>(vs.modetable[0] | (vs.modetable[1] << 8));
        ASSERT_TRUE(selfshow::setvesamode(24, 1024, 768));
        pitch = vs.scanlinebytes;
        bpp = vs.screenbpp;
    });
    EXPECT_EQ(count, 25);
    EXPECT_EQ(first, 0x100);
    EXPECT_EQ(pitch, 3072);
    EXPECT_EQ(bpp, 3);
}

// The palette loaders: PgUp and PgDn clamp, and leave basepalette alone.
TEST(Palette, BrightenAndDarkenClamp)
{
    std::array<uint8_t, 768> after1{}, after2{}, base{};
    direct("card=vga", [&] {
        selfshow::setmode13h();
        for (int i = 0; i < 768; ++i) vs.palette[i] = vs.basepalette[i] = static_cast<uint8_t>(i % 70); // some above 63
        selfshow::brighten();
        std::memcpy(after1.data(), vs.palette, 768);
        for (int i = 0; i < 64; ++i) selfshow::darken();
        std::memcpy(after2.data(), vs.palette, 768);
        std::memcpy(base.data(), vs.basepalette, 768);
    });
    for (int i = 0; i < 768; ++i) {
        int v = i % 70;
        EXPECT_EQ(after1[i], std::min(v + 1, 63)) << i;
        EXPECT_EQ(after2[i], 0) << i;
        EXPECT_EQ(base[i], v) << i;
    }
}

// Modes whose window granularity gives no whole 64 KB banks are passed over;
// a matching mode of an unknown pixel size ends the program with its report,
// in the graphics mode it set.
TEST(VesaProbe, ModesThatCannotBeUsed)
{
    struct Case {
        uint16_t granularity;
        bool usable;
    } cases[] = {{0, false}, {3, false}, {48, false}, {128, false}, {1, true}, {32, true}};
    for (auto [granularity, usable] : cases) {
        SCOPED_TRACE(granularity);
        bool set = !usable;
        direct("modes=640x480x8", [&] {
            vs.modetable[2 + 4] = static_cast<uint8_t>(granularity);
            vs.modetable[2 + 5] = static_cast<uint8_t>(granularity >> 8);
            set = selfshow::setvesamode(8, 640, 480);
        });
        EXPECT_EQ(set, usable);
    }

    auto run = direct("modes=640x480x8", [&] {
        vs.modetable[2 + 25] = 4;
        selfshow::setvesamode(4, 640, 480);
        ADD_FAILURE() << "returned";
    });
    EXPECT_EQ(run.exitcode, 0);
    EXPECT_EQ(run.output, "bad pixel size:4\n");
    EXPECT_EQ(run.card.vesamode, 0x100);
}
