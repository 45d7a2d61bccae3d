// The frame loop: passes and the ring frame, the frame dump, frames that are
// not waited for, where the first frame is, and chunks and frames that carry
// bytes their decoders do not read.
#include <gtest/gtest.h>

#include <cstdio>

#include "support/animfixtures.h"
#include "support/run.h"
#include "support/screens.h"
#include "tools/prepare/writers/flic.h"

using namespace animtest;

namespace {

std::string hexof(const flic::Bytes& bytes, size_t n)
{
    std::string out;
    char two[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02X", bytes[i]);
        out += two;
    }
    return out;
}

} // namespace

TEST(FrameLoop, PassesAndRingFrame)
{
    struct Row {
        int pictures;
        uint32_t speed;
        std::vector<std::string> switches;
        std::string keys;
        size_t frames;
    };
    const std::vector<Row> rows = {
        {10, 0, {"/L1"}, "", 10},
        {10, 0, {"/L2"}, "", 20}, // 0-9, the ring frame, 1-9
        {10, 0, {"/L3"}, "", 30},
        {1, 0, {"/L1"}, "", 1}, // frame 0 only
        {1, 0, {"/L3"}, "", 3}, // frame 0, then the ring frame twice
        // Until a key: frames end at 102 + 101 k ms, Esc cuts the wait of frame 9.
        {3, 100, {"/L0"}, "esc@1000", 10},
        {3, 100, {"/Lx"}, "esc@1000", 10},
        {3, 100, {}, "esc@1000", 10},
    };
    const Kind k = vga();
    const Palette dac = dacof(testpalette());
    for (const Row& row : rows) {
        const auto pics = scenes(k.w, k.h, k.bpp, row.pictures);
        flic::Recipe r = recipeof(k);
        r.speed = row.speed;
        const flic::Bytes file = flic::animation(pics, r);
        for (bool cached : {true, false}) {
            std::vector<std::string> switches = row.switches;
            if (!cached) switches.push_back("/NOXMS");
            SCOPED_TRACE(::testing::PrintToString(switches) + " keys=" + row.keys);
            auto run = play(k, file, switches, "keys=" + row.keys);
            EXPECT_EQ("", playsas(run, k.screen, pics, dac, row.frames));
            EXPECT_EQ(0u, run.storesalive);
        }
    }
}

TEST(FrameLoop, BadFrameMagicEndsWithTheFrameDump)
{
    const Kind k = vga();
    flic::Animation a = flic::build(scenes(k.w, k.h, k.bpp, 10), recipeof(k));
    flic::Bytes& record = a.records[3];
    record[4] = 0x34;
    record[5] = 0x12;
    record[8] = 0xAB; // a reserved byte, shown in the dump
    const int32_t size = static_cast<int32_t>(record[0] | (record[1] << 8) | (record[2] << 16) | (record[3] << 24));
    const std::string want = "ERROR: Magic Number for frame 3 (of 10) header is not $f1fa, but $1234.\n"
                             "header=" +
        hexof(record, 16) + "\n" + "size=" + std::to_string(size) + "\n" +
        "magic=1234\n"
        "chunks=1\n";
    for (const char* road : {"", "/NOXMS"}) {
        SCOPED_TRACE(road);
        auto run = play(k, flic::file(a), {road});
        EXPECT_EQ(0, run.exitcode);
        EXPECT_EQ(want, run.output);
        EXPECT_EQ(3u, run.frames.size());
        EXPECT_EQ(3, run.card.biosmode);
        EXPECT_EQ(0u, run.storesalive);
    }
}

TEST(FrameLoop, FramesOfTypeF1FEAreNotWaitedFor)
{
    const Kind k = vga();
    const auto pics = scenes(k.w, k.h, k.bpp, 10);
    flic::Recipe r = recipeof(k);
    r.speed = 100;
    flic::Animation a = flic::build(pics, r);
    a.records[4][4] = 0xFE;
    // Nine waited frames of 101 ms and one armed but not waited for.
    auto run = play(k, flic::file(a), {"/L1", "/T"}, "", "\n");
    EXPECT_EQ(0, run.exitcode);
    EXPECT_NE(std::string::npos, run.output.find("timer=910\n")) << run.output;

    // No keys are read after such a frame: Esc waits for the next one.
    flic::Animation b = flic::build(pics, recipeof(k));
    auto once = play(k, flic::file(b), {}, "keys=esc");
    EXPECT_EQ(1u, once.frames.size());
    b.records[0][4] = 0xFE;
    auto later = play(k, flic::file(b), {}, "keys=esc");
    EXPECT_EQ("", playsas(later, k.screen, pics, dacof(testpalette()), 2));
}

TEST(FrameLoop, FirstFramePosition)
{
    const Kind k = vga();
    const auto pics = scenes(k.w, k.h, k.bpp, 3);
    const Palette dac = dacof(testpalette());
    // Other types start where the header's first-frame offset points.
    flic::Animation a = flic::build(pics, recipeof(k));
    a.between = flic::Bytes(50, 0x5A);
    auto run = play(k, flic::file(a), {"/L2"});
    EXPECT_EQ("", playsas(run, k.screen, pics, dac, 6));

    // An FLI starts right after its header whatever the offset says.
    flic::Recipe r = recipeof(k);
    r.magic = 0xAF11;
    flic::Animation fli = flic::build(pics, r);
    fli.oframe1 = 99999;
    auto flirun = play(k, flic::file(fli), {"/L2"});
    EXPECT_EQ("", playsas(flirun, k.screen, pics, dac, 6));
}

// Chunks that carry a byte their decoder leaves unread (padded to an even
// size) followed by another chunk, and frames with bytes after their last
// chunk, play alike from the file and from the frame cache in every kind.
TEST(FrameLoop, UnreadBytesInChunksAndFrames)
{
    for (const Kind& k : allkinds()) {
        SCOPED_TRACE(k.name);
        const auto pics = scenes(k.w, k.h, k.bpp, 4);
        flic::Recipe r = recipeof(k);
        flic::Animation a = flic::build(pics, r);
        const uint16_t type = deltatype(k);
        for (size_t f = 1; f < a.records.size(); ++f) {
            const flic::Picture& before = pics[f - 1];
            const flic::Picture& after = f < pics.size() ? pics[f] : pics[0];
            // Half the change in one chunk, the other half in a second one.
            flic::Picture middle = before;
            const size_t half = static_cast<size_t>(after.width) * after.bpp * (after.height / 2);
            std::copy(after.pixels.begin(), after.pixels.begin() + static_cast<std::ptrdiff_t>(half),
                      middle.pixels.begin());
            flic::Bytes first = deltabody(k, before, middle);
            first.push_back(0xEE);
            std::vector<flic::Bytes> chunks = {flic::chunk(type, first),
                                               flic::chunk(type, deltabody(k, middle, after))};
            flic::Bytes record = flic::frame(chunks);
            // Three bytes after the last chunk, counted in the frame's size.
            record.insert(record.end(), {0x07, 0x00, 0x01});
            const uint32_t size = static_cast<uint32_t>(record.size());
            for (int i = 0; i < 4; ++i) record[static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (8 * i));
            a.records[f] = record;
        }
        const Palette dac = r.palette.empty() ? Palette{} : dacof(r.palette);
        for (const char* road : {"", "/NOXMS"}) {
            SCOPED_TRACE(road);
            auto run = play(k, flic::file(a), {"/L3", road});
            EXPECT_EQ("", playsas(run, k.screen, pics, dac, 12));
        }
    }
}
