// The still display end to end: each picture drawn in the mode the selection
// picks on the card given, compared with the screen the test expects; the
// pan and brightness keys with a capture after each step.
#include <gtest/gtest.h>

#include "support/picture.h"

using namespace stilltest;

namespace {

enum class Kind { truecolour, alpha, indexed };

struct ShowCase {
    const char* name;
    Kind kind;
    int w, h, depth; // Targa depth (8, 16, 24, 32); 0: a PPM file
    const char* machine;
    std::vector<std::string> switches;
    int sw, sh, screenbits;
    bool planar, premultiplied;
};

Picture make(Kind k, int w, int h, uint32_t seed)
{
    switch (k) {
    case Kind::truecolour: return truecolour(w, h, seed);
    case Kind::alpha: return truecolour(w, h, seed, true);
    case Kind::indexed: return indexed(w, h, seed);
    }
    return {};
}

Bytes file(const Picture& p, int depth)
{
    if (depth == 0) return pilwrite(p, "RGB", "ppm");
    TgaOptions o;
    o.type = depth == 8 ? 1 : 2;
    o.depth = depth;
    o.colourmap = depth == 8;
    return writetga(p, o);
}

// clang-format off
const ShowCase showcases[] = {
    {"t24_in_32_only_card", Kind::truecolour, 300, 200, 24, "modes=640x480x32", {}, 640, 480, 32, false, false},
    {"t24_in_32_at_320x200_fallback", Kind::truecolour, 320, 200, 24, "modes=320x200x32,640x480x32", {}, 640, 480, 32, false, false},
    {"t32_in_24_premultiplied", Kind::alpha, 301, 199, 32, "", {}, 320, 200, 24, false, true},
    {"t32_in_24_at_640", Kind::alpha, 400, 300, 32, "modes=640x480x32,640x480x24", {}, 640, 480, 24, false, true},
    {"t32_in_32_as_stored", Kind::alpha, 400, 300, 32, "modes=640x480x32", {}, 640, 480, 32, false, false},
    {"t32_in_32_wide_pitch", Kind::alpha, 1024, 768, 32, "modes=1024x768x32", {}, 1024, 768, 32, false, false},
    {"t24_in_1024", Kind::truecolour, 1000, 700, 24, "", {}, 1024, 768, 24, false, false},
    {"t24_pitch_divides_64k", Kind::truecolour, 640, 480, 24, "modes=640x480x24:2048", {}, 640, 480, 24, false, false},
    {"t24_gran4", Kind::truecolour, 800, 600, 24, "gran=4", {}, 800, 600, 24, false, false},
    {"ppm_in_320x200", Kind::truecolour, 211, 99, 0, "", {}, 320, 200, 24, false, false},
    {"ppm_in_32_only_card", Kind::truecolour, 640, 480, 0, "modes=640x480x32", {}, 640, 480, 32, false, false},
    {"t16_in_15bit", Kind::truecolour, 700, 500, 16, "", {}, 800, 600, 15, false, false},
    {"p8_in_13h", Kind::indexed, 320, 200, 8, "", {}, 320, 200, 8, false, false},
    {"p8_small_in_13h", Kind::indexed, 33, 17, 8, "card=vga", {}, 320, 200, 8, false, false},
    {"p8_in_vesa_640x480x8", Kind::indexed, 400, 300, 8, "", {}, 640, 480, 8, false, false},
    {"p8_nosmall_in_vesa", Kind::indexed, 100, 80, 8, "", {"/FS"}, 640, 480, 8, false, false},
    {"p8_bank_rows_no_seam", Kind::indexed, 640, 480, 8, "", {}, 640, 480, 8, false, false},
    {"p8_bank_rows_gran4", Kind::indexed, 640, 480, 8, "gran=4", {}, 640, 480, 8, false, false},
    {"p8_pitch_1024", Kind::indexed, 640, 480, 8, "modes=640x480x8:1024", {}, 640, 480, 8, false, false},
    {"p8_planar_no_vesa", Kind::indexed, 400, 300, 8, "card=vga", {}, 320, 480, 8, true, false},
    {"p8_planar_forced", Kind::indexed, 640, 480, 8, "", {"/FV"}, 320, 480, 8, true, false},
    {"p8_planar_odd_width", Kind::indexed, 601, 333, 8, "modes=800x600x8", {}, 320, 480, 8, true, false},
    {"p8_planar_nosmall", Kind::indexed, 320, 200, 8, "card=vga", {"/FS"}, 320, 480, 8, true, false},
    {"p8_planar_wider_than_640", Kind::indexed, 1000, 700, 8, "card=vga", {}, 320, 480, 8, true, false},
};
// clang-format on

class Shown : public testing::TestWithParam<ShowCase> {};

} // namespace

TEST_P(Shown, InTheModeChosen)
{
    const ShowCase& c = GetParam();
    Picture p = make(c.kind, c.w, c.h, 4242);
    Bytes f = file(p, c.depth);
    ASSERT_FALSE(f.empty());
    auto run = testsupport::runviewer(f, c.switches, c.machine);
    EXPECT_EQ(run.exitcode, 0);
    EXPECT_EQ(run.output, "");
    ASSERT_EQ(run.frames.size(), 1u);
    View v = centred(p, c.sw, c.sh, c.screenbits, c.planar);
    v.premultiplied = c.premultiplied;
    EXPECT_EQ(compare(run.frames[0], expect(p, v)), "");
    EXPECT_EQ(run.card.biosmode, 3);
    EXPECT_EQ(run.card.vesamode, 0);
    EXPECT_EQ(run.heapused, 0u);
    EXPECT_EQ(run.storesalive, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, Shown, testing::ValuesIn(showcases),
                         [](const auto& test) { return std::string(test.param.name); });

namespace {

struct Step {
    const char* key;
    int panx, pany;
    bool redraw; // false: the key changes nothing and nothing is captured
};

// Runs the key script and checks a capture for every step that redraws.
void pansteps(const Picture& p, const Bytes& f, const std::string& machine, const View& start,
              const std::vector<Step>& steps, const std::vector<std::string>& switches = {})
{
    std::string keys;
    for (const Step& s : steps) keys += (keys.empty() ? "" : ",") + std::string(s.key);
    auto run = testsupport::runviewer(f, switches, machine + " keys=" + keys);
    EXPECT_EQ(run.exitcode, 0);
    size_t frames = 1;
    for (const Step& s : steps) frames += s.redraw;
    ASSERT_EQ(run.frames.size(), frames);
    EXPECT_EQ(compare(run.frames[0], expect(p, start)), "");
    size_t k = 1;
    for (size_t i = 0; i < steps.size(); ++i) {
        if (!steps[i].redraw) continue;
        View v = start;
        v.panx = steps[i].panx;
        v.pany = steps[i].pany;
        ASSERT_EQ(compare(run.frames[k], expect(p, v)), "") << "step " << i << " " << steps[i].key;
        ++k;
    }
}

} // namespace

// 1000 x 700 in 800 x 600: Right steps by 4 up to 200, Down up to 100, End
// jumps to (200, 100), Left from 4 gives 0; other keys do nothing.
TEST(Panning, LargerThanTheScreen)
{
    Picture p = truecolour(1000, 700, 99);
    Bytes f = file(p, 24);
    std::vector<Step> steps;
    for (int x = 4; x <= 200; x += 4) steps.push_back({"right", x, 0, true});
    steps.push_back({"right", 200, 0, false});
    for (int y = 4; y <= 100; y += 4) steps.push_back({"down", 200, y, true});
    // Enter (1C0Dh) leaves: the Right after it is never read.
    // clang-format off
    steps.insert(steps.end(), {
        {"down", 200, 100, false}, {"home", 0, 0, true}, {"home", 0, 0, false}, {"left", 0, 0, false},
        {"up", 0, 0, false}, {"end", 200, 100, true}, {"up", 200, 96, true}, {"left", 196, 96, true},
        {"home", 0, 0, true}, {"right", 4, 0, true}, {"left", 0, 0, true}, {"a", 0, 0, false},
        {"f1", 0, 0, false}, {"1c0d", 0, 0, false}, {"right", 0, 0, false},
    });
    // clang-format on
    pansteps(p, f, "modes=800x600x24", centred(p, 800, 600, 24), steps);
}

// 300 x 1000 in 640 x 480: Right and Left keep column 0, Down goes to 520.
TEST(Panning, TallPicture)
{
    Picture p = truecolour(300, 1000, 7);
    Bytes f = file(p, 24);
    std::vector<Step> steps = {{"right", 0, 0, false},
                               {"left", 0, 0, false},
                               {"end", 0, 520, true},
                               {"down", 0, 520, false},
                               {"home", 0, 0, true}};
    for (int y = 4; y <= 520; y += 4) steps.push_back({"down", 0, y, true});
    steps.push_back({"down", 0, 520, false});
    steps.push_back({"space", 0, 520, false});
    pansteps(p, f, "modes=640x480x24", centred(p, 640, 480, 24), steps);
}

// In the planar mode the window is 640 picture columns wide.
TEST(Panning, PlanarWindowIs640Columns)
{
    Picture p = indexed(1000, 600, 3);
    Bytes f = file(p, 8);
    std::vector<Step> steps = {{"right", 4, 0, true},    {"end", 360, 120, true},   {"right", 360, 120, false},
                               {"left", 356, 120, true}, {"down", 356, 120, false}, {"up", 356, 116, true},
                               {"home", 0, 0, true}};
    pansteps(p, f, "card=vga", centred(p, 320, 480, 8, true), steps);
}

// An odd first column in the planar mode: every second pixel from there.
TEST(Panning, PlanarOddColumn)
{
    Picture p = indexed(645, 480, 5);
    Bytes f = file(p, 8);
    std::vector<Step> steps = {{"end", 5, 0, true}, {"left", 1, 0, true}, {"left", 0, 0, true}};
    pansteps(p, f, "", centred(p, 320, 480, 8, true), steps, {"/FV"});
}

// A picture smaller than the screen: pan keys redraw nothing.
TEST(Panning, SmallPictureNeverRedraws)
{
    Picture p = indexed(100, 100, 8);
    Bytes f = file(p, 8);
    std::vector<Step> steps = {{"right", 0, 0, false}, {"down", 0, 0, false}, {"end", 0, 0, false},
                               {"home", 0, 0, false},  {"left", 0, 0, false}, {"up", 0, 0, false}};
    pansteps(p, f, "", centred(p, 320, 200, 8), steps);
}

// PgUp and PgDn step the palette of a 256-colour picture and show it at
// once; the picture is not redrawn.  63 steps down make everything black.
TEST(Brightness, PaletteSteps)
{
    Picture p = indexed(320, 200, 12);
    Bytes f = file(p, 8);
    std::vector<int> keys = {+1, +1, -1};
    for (int i = 0; i < 66; ++i) keys.push_back(-1);
    keys.push_back(+1);
    std::string script;
    for (int k : keys) script += (script.empty() ? "" : ",") + std::string(k > 0 ? "pgup" : "pgdn");
    auto run = testsupport::runviewer(f, {}, "keys=" + script + ",right");
    ASSERT_EQ(run.frames.size(), keys.size() + 1);
    View v = centred(p, 320, 200, 8);
    EXPECT_EQ(compare(run.frames[0], expect(p, v)), "");
    for (size_t i = 0; i < keys.size(); ++i) {
        v.steps.push_back(keys[i]);
        ASSERT_EQ(compare(run.frames[i + 1], expect(p, v)), "") << "after key " << i;
    }
    // After 66 darkening steps the screen is black but for the last PgUp.
    for (size_t i = 0; i < run.frames[keys.size() - 1].rgb.size(); ++i)
        ASSERT_EQ(run.frames[keys.size() - 1].rgb[i], 0);
}

// On a direct-colour screen PgUp loads the DAC and changes nothing visible.
TEST(Brightness, DirectColourUnchanged)
{
    Picture p = truecolour(200, 100, 12);
    auto run = testsupport::runviewer(file(p, 24), {}, "keys=pgup,pgdn,pgup");
    ASSERT_EQ(run.frames.size(), 4u);
    for (const auto& frame : run.frames) EXPECT_EQ(compare(frame, expect(p, centred(p, 320, 200, 24))), "");
}

// "/T": one drawing, no key read; the timer report follows.
TEST(Leaving, TimerDrawsOnce)
{
    Picture p = truecolour(1000, 700, 1);
    auto run = testsupport::runviewer(file(p, 24), {"/T"}, "modes=800x600x24 keys=right,right", "\n");
    EXPECT_EQ(run.exitcode, 0);
    ASSERT_EQ(run.frames.size(), 1u);
    EXPECT_EQ(compare(run.frames[0], expect(p, centred(p, 800, 600, 24))), "");
    EXPECT_EQ(run.output.rfind("timer=", 0), 0u) << run.output;
}

// Esc, Space and Enter leave; "/G" leaves the picture's mode on screen.
TEST(Leaving, KeysAndKeepGraphics)
{
    Picture p = indexed(100, 100, 8);
    Bytes f = file(p, 8);
    for (const char* key : {"esc", "space", "enter"}) {
        SCOPED_TRACE(key);
        auto run = testsupport::runviewer(f, {}, std::string("keys=") + key + ",pgup");
        EXPECT_EQ(run.frames.size(), 1u);
        EXPECT_EQ(run.card.biosmode, 3);
    }
    auto kept = testsupport::runviewer(f, {"/G"});
    EXPECT_EQ(kept.card.biosmode, 0x13);
    EXPECT_EQ(kept.card.width, 320);
    auto keptvesa = testsupport::runviewer(file(truecolour(700, 500, 2), 24), {"/G"});
    EXPECT_NE(keptvesa.card.vesamode, 0);
    EXPECT_EQ(keptvesa.card.width, 800);
    auto keptplanar = testsupport::runviewer(f, {"/G", "/FS"}, "card=vga");
    EXPECT_TRUE(keptplanar.card.planar);
}
