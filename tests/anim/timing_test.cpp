// Frame timing on the virtual clock: every frame is armed (a 1 ms clock test)
// and waits for its delay, so a paced frame takes delay + 1 ms; the "timer="
// report counts in hundredths of a second.
#include <gtest/gtest.h>

#include "support/animfixtures.h"
#include "support/run.h"
#include "support/screens.h"
#include "tools/prepare/writers/flic.h"

using namespace animtest;

namespace {

flic::Bytes timed(uint16_t magic, uint32_t speed, int pictures = 10)
{
    Kind k = vga();
    flic::Recipe r = recipeof(k);
    r.magic = magic;
    r.speed = speed;
    r.palette.clear(); // no DAC load, which waits for a retrace
    return flic::animation(scenes(k.w, k.h, k.bpp, pictures), r);
}

std::string timerof(const testsupport::ViewerRun& run)
{
    size_t at = run.output.find("timer=");
    if (at == std::string::npos) return "no timer: " + run.output + run.notes;
    return run.output.substr(at + 6, run.output.find('\n', at) - at - 6);
}

} // namespace

TEST(Timing, TimerReport)
{
    struct Row {
        uint16_t magic;
        uint32_t speed;
        std::vector<std::string> switches;
        std::string keys;
        std::string timer;
    };
    const std::vector<Row> rows = {
        {0xAF12, 100, {}, "", "1010"},
        {0xAF12, 40, {}, "", "410"},
        {0xAF12, 0x10064, {}, "", "1010"}, // only the low 16 bits of the speed count
        {0xAF11, 7, {}, "", "1010"},       // 1/70 s: 100 ms
        {0xAF11, 5, {}, "", "720"},        // 71 ms
        {0xAF11, 1, {}, "", "150"},        // 14 ms
        {0xAF11, 70, {}, "", "10010"},     // 1 s
        {0xAF12, 0, {}, "", "0"},
        {0xAF12, 44444, {}, "", "0"}, // a step value in the header: no pacing
        {0xAF12, 55555, {}, "", "0"},
        {0xAF12, 100, {"/S50"}, "", "510"},
        {0xAF12, 100, {"/S0"}, "", "0"},
        {0xAF12, 100, {"/SF200"}, "", "1110"},
        {0xAF12, 100, {"/SL300"}, "", "1210"},
        {0xAF12, 100, {"/SF200", "/SL300", "/L2"}, "", "2620"}, // the ring frame is held too
        {0xAF12, 0, {"/SF200", "/SL300"}, "", "0"},
        // Keys cut the wait of frame 1 at 150 ms and take effect from frame 2.
        {0xAF12, 100, {}, "1@150", "150"},
        {0xAF12, 100, {}, "2@150", "420"},
        {0xAF12, 100, {}, "9@150", "4150"},
        {0xAF12, 100, {}, "9@150,0@700", "1300"}, // back to 100 ms from frame 4
        {0xAF12, 100, {}, "4f31@150", "950"},     // a keypad digit changes nothing
        {0xAF12, 100, {}, "esc@150", "150"},
        {0xAF12, 100, {}, "enter@150", "150"},
        {0xAF12, 100, {}, "space@150", "150"},
    };
    for (const Row& row : rows) {
        std::vector<std::string> switches = row.switches;
        switches.push_back("/T");
        if (std::find(switches.begin(), switches.end(), "/L2") == switches.end()) switches.push_back("/L1");
        SCOPED_TRACE(::testing::PrintToString(switches) + " speed " + std::to_string(row.speed) + " keys " + row.keys);
        auto run = play(vga(), timed(row.magic, row.speed), switches, "keys=" + row.keys, "\n");
        EXPECT_EQ(0, run.exitcode);
        EXPECT_EQ(row.timer, timerof(run));
    }
}

TEST(Timing, KeysEndPlaybackAfterTheCurrentFrame)
{
    for (const char* key : {"esc", "enter", "space"}) {
        SCOPED_TRACE(key);
        auto run = play(vga(), timed(0xAF12, 100), {}, std::string("keys=") + key + "@150");
        EXPECT_EQ(2u, run.frames.size());
    }
}

TEST(Timing, ClockTest)
{
    auto run = play(vga(), timed(0xAF12, 100), {"/L1"}, "cpu=8086");
    EXPECT_EQ(0, run.exitcode);
    EXPECT_EQ("AT clock not available.\n", run.output);
    EXPECT_EQ(0u, run.frames.size());
    EXPECT_EQ(3, run.card.biosmode);

    auto at = play(vga(), timed(0xAF12, 100), {"/L1"}, "cpu=286");
    EXPECT_EQ("", at.output);
    EXPECT_EQ(10u, at.frames.size());
}

TEST(Timing, StepModes)
{
    struct Row {
        std::string delay;
        std::string keys;
        size_t frames;
    };
    const std::vector<Row> rows = {
        // Space and Enter go on, other keys are dropped, Esc ends.
        {"/S44444", "space,enter,x,space,esc", 4},
        {"/S44444", "1,2,space,esc", 2},
        {"/S44444", "esc", 1},
        // 44444 loops (the ring frame and on), 55555 stops after the last frame.
        {"/S44444", "space,space,space,space,space", 6}, // then the exhausted script gives Esc
        {"/S55555", "space,space,space,space,space", 3},
        {"/S55555", "enter,enter,enter", 3},
    };
    const Kind k = vga();
    const auto pics = scenes(k.w, k.h, k.bpp, 3);
    const flic::Bytes file = flic::animation(pics, recipeof(k));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.delay + " keys=" + row.keys);
        auto run = play(k, file, {row.delay}, "keys=" + row.keys);
        EXPECT_EQ("", playsas(run, k.screen, pics, dacof(testpalette()), row.frames));
    }
    // The loop count plays no part in single-step mode after the first pass.
    auto run = play(k, file, {"/S55555", "/L5"}, "keys=space,space,space,space,space,space,space");
    EXPECT_EQ(3u, run.frames.size());
}

// PgUp and PgDn change the working palette and show it at once; a palette
// chunk loads the colours as loaded and rewrites its entries in both copies.
TEST(Timing, BrightnessKeysAndPaletteChunks)
{
    const Kind k = vga();
    const auto pics = scenes(k.w, k.h, k.bpp, 4);
    flic::Recipe r = recipeof(k);
    r.speed = 100;
    flic::Animation a = flic::build(pics, r);
    std::vector<std::array<uint8_t, 3>> first16(r.palette.begin(), r.palette.begin() + 16);
    a.records[2] = flic::frame({flic::chunk(flic::LC, flic::lc(pics[1], pics[2])),
                                flic::chunk(flic::COLOR_256, flic::palettebody({flic::ColourPacket{0, first16}}))});
    const Palette base = dacof(r.palette);
    auto shifted = [&](int low, int high) {
        Palette p = base;
        for (size_t i = 0; i < p.size(); ++i)
            p[i] = static_cast<uint8_t>(std::clamp(p[i] + (i < 48 ? low : high), 0, 63));
        return p;
    };
    struct Row {
        std::string keys;
        int step;
    };
    for (const Row& row : std::vector<Row>{{"pgup@150,pgup@350", 1}, {"pgdn@150,pgdn@350", -1}}) {
        SCOPED_TRACE(row.keys);
        auto run = play(k, flic::file(a), {"/L1"}, "keys=" + row.keys);
        // Frames 0 and 1, the brightness step after frame 1, frame 2 with its
        // palette chunk, frame 3, the step after frame 3.
        ASSERT_EQ(6u, run.frames.size());
        const std::vector<std::pair<size_t, Palette>> want = {
            {0, base}, {1, base}, {1, shifted(row.step, row.step)},
            {2, base}, {3, base}, {3, shifted(row.step, 2 * row.step)},
        };
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_EQ("", compare(k.screen, run.frames[i], expected(k.screen, pics[want[i].first], want[i].second)))
                << "capture " << i;
    }
}
