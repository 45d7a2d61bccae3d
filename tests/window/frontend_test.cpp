// The machine's side of the window, with a window of the test's own in the
// place of the real one: what it is shown (only the changed rows are sent,
// and they always make up the card's screen), when it comes up, its title,
// the keys typed into it, closing it, and the real clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "platform/frontend.h"
#include "platform/pc.h"
#include "startup/entry.h"
#include "support/picture.h"
#include "support/run.h"
#include "support/xserver.h"
#include "tools/prepare/writers/flic.h"

namespace {

using testsupport::Bytes;

// What the test's window saw, and what it does.
struct Script {
    pc::Machine* machine = nullptr;
    std::vector<uint16_t> keys;              // typed one at a time, each after the screen changed
    bool allatonce = false;                  // typed together at the first look for keys
    int closeafter = -1;                     // closed after this many shows
    pc::Closed closing = pc::Closed::window; // how
    // Seen:
    int shows = 0, polls = 0, rowssent = 0, rowsshown = 0;
    std::vector<std::string> titles;
    std::string mismatch;  // the first time the window differed from the card
    pc::Image lastpicture; // what it showed last in a graphics mode
};
Script* script = nullptr;

class TestWindow final : public pc::Frontend {
public:
    void show(const pc::Image& screen, uint32_t first, uint32_t end, const std::string& title) override
    {
        Script& s = *script;
        ++s.shows;
        if (screen.width != own_.width || screen.height != own_.height) {
            if (first != 0 || end != screen.height) note("a new size without every row");
            own_.width = screen.width;
            own_.height = screen.height;
            own_.rgb.assign(screen.rgb.size(), 0x55);
        }
        // Only the rows said to have changed are taken.
        size_t row = static_cast<size_t>(screen.width) * 3;
        if (first < end && end <= screen.height)
            std::memcpy(own_.rgb.data() + first * row, screen.rgb.data() + first * row, (end - first) * row);
        s.rowssent += static_cast<int>(end - first);
        s.rowsshown += screen.height;
        std::string d = windowtest::differs(own_, s.machine->screenshot());
        if (!d.empty()) note("show " + std::to_string(s.shows) + " (" + title + "): " + d);
        if (s.titles.empty() || s.titles.back() != title) s.titles.push_back(title);
        if (title.find("text mode") == std::string::npos) s.lastpicture = own_;
        changed_ = true;
    }
    void poll() override { ++script->polls; }
    void takekeys(std::vector<uint16_t>& keys, size_t) override
    {
        Script& s = *script;
        if (s.allatonce) {
            if (s.shows > 0) keys.insert(keys.end(), s.keys.begin(), s.keys.end());
            if (s.shows > 0) s.keys.clear();
            return;
        }
        // The next key once the last one has shown its effect (or, for a
        // key that changes nothing, after a while of waiting).
        if (next_ < s.keys.size() && s.shows > 0 && (changed_ || ++idle_ > 200)) {
            keys.push_back(s.keys[next_++]);
            changed_ = false;
            idle_ = 0;
        }
    }
    pc::Closed closed() const override
    {
        return script->closeafter >= 0 && script->shows >= script->closeafter ? script->closing : pc::Closed::no;
    }

private:
    void note(const std::string& what)
    {
        if (script->mismatch.empty()) script->mismatch = what;
    }
    pc::Image own_;
    size_t next_ = 0;
    bool changed_ = false;
    int idle_ = 0;
};

std::unique_ptr<pc::Frontend> opentestwindow(const pc::Settings&, std::string&)
{
    return std::make_unique<TestWindow>();
}

std::unique_ptr<pc::Frontend> opennowindow(const pc::Settings&, std::string& reason)
{
    reason = "the test has no window";
    return nullptr;
}

struct WindowRun : pc::RunEnd {
    std::vector<pc::Image> frames;
};

// Runs the viewer on the payload with the test's window (and the machine
// settings after "display=window").
WindowRun runwindow(Script& s, const Bytes& payload, const std::vector<std::string>& switches = {},
                    const std::string& machine = "", pc::WindowOpener opener = opentestwindow)
{
    pc::Settings settings;
    std::string error;
    EXPECT_TRUE(pc::parsesettings("display=window " + machine, settings, error)) << error;
    std::vector<std::string> params = {"C:\\PICS\\SHOW.EXE"};
    params.insert(params.end(), switches.begin(), switches.end());
    pc::Machine m(settings, params);
    Bytes own = {'M', 'Z', 0, 0};
    own = testsupport::pack(own, payload);
    m.ownfile(own);
    m.captureoutput(true);
    m.quiet(true);
    m.input("\n");
    WindowRun r;
    m.onpresent([&](const pc::Image& image) { r.frames.push_back(image); });
    s.machine = &m;
    script = &s;
    pc::replacewindow(opener);
    m.run(selfshow::viewermain);
    pc::replacewindow(nullptr);
    script = nullptr;
    static_cast<pc::RunEnd&>(r) = m.lastrun();
    return r;
}

// Runs a program of the test's own with the test's window.
void runprogram(Script& s, void (*program)())
{
    pc::Settings settings;
    std::string error;
    ASSERT_TRUE(pc::parsesettings("display=window", settings, error));
    pc::Machine m(settings, {"C:\\SHOW.EXE"});
    m.captureoutput(true);
    m.quiet(true);
    s.machine = &m;
    script = &s;
    pc::replacewindow(opentestwindow);
    m.run(program);
    pc::replacewindow(nullptr);
    script = nullptr;
}

constexpr uint16_t esc = 0x011B, space = 0x3920, right = 0x4D00, down = 0x5000, end = 0x4F00, home = 0x4700,
                   pgup = 0x4900, pgdn = 0x5100;

TEST(WindowScreen, StillPicturesInEveryKindOfMode)
{
    struct Case {
        const char* name;
        stilltest::Picture picture;
        int depth;
        std::vector<std::string> switches;
        std::string machine;
        std::vector<uint16_t> keys;
        const char* title;
    };
    const std::vector<Case> cases = {
        {"true colour, panned",
         stilltest::truecolour(700, 520, 1),
         24,
         {},
         "modes=640x480x24",
         {right, down, end, home, esc},
         "SHOW.EXE - 640x480x24 VESA 100h"},
        {"32-bit screen",
         stilltest::truecolour(300, 200, 2),
         24,
         {},
         "modes=640x480x32",
         {esc},
         "SHOW.EXE - 640x480x32 VESA 100h"},
        {"high colour", stilltest::truecolour(640, 480, 3), 16, {}, "", {esc}, "SHOW.EXE - 640x480x15 VESA 110h"},
        {"256 colours, brightness keys",
         stilltest::indexed(800, 600, 4),
         8,
         {},
         "",
         {right, pgup, down, pgdn, esc},
         "SHOW.EXE - 640x480x8 VESA 101h"},
        {"mode 13h", stilltest::indexed(300, 180, 5), 8, {}, "", {pgdn, esc}, "SHOW.EXE - 320x200x8 VGA 13h"},
        {"planar", stilltest::indexed(500, 400, 6), 8, {"/FV"}, "", {pgup, esc}, "SHOW.EXE - 320x480x8 VGA planar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script s;
        s.keys = c.keys;
        WindowRun r = runwindow(s, stilltest::targa(c.picture, c.depth), c.switches, c.machine);
        EXPECT_EQ(0, r.exitcode) << r.output << r.notes;
        EXPECT_EQ("", s.mismatch);
        EXPECT_GT(s.shows, 0) << r.output;
        ASSERT_FALSE(s.titles.empty());
        EXPECT_EQ(c.title, s.titles.front());
        // Every key was taken and shown before Esc ended the run.
        EXPECT_GE(s.shows, static_cast<int>(c.keys.size()));
    }
}

// Frames that change a few rows: only those rows are converted again, and
// the window still equals the card after every step.
TEST(WindowScreen, AnimationSendsTheChangedRowsOnly)
{
    std::vector<flic::Picture> pictures;
    flic::Picture p = flic::blank(640, 480, 1);
    for (size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = static_cast<uint8_t>((i * 7) ^ (i >> 9));
    for (int k = 0; k < 6; ++k) {
        for (int y = 300 + k * 5; y < 304 + k * 5; ++y)
            for (int x = 10; x < 200; ++x) *p.at(x, y) = static_cast<uint8_t>(k * 40 + x);
        pictures.push_back(p);
    }
    flic::Recipe recipe;
    recipe.delta = flic::Delta::deltaflc;
    for (int i = 0; i < 256; ++i)
        recipe.palette.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 3)});
    Bytes file = flic::animation(pictures, recipe);
    Script s;
    s.keys = {space, space, space, space, esc};
    WindowRun r = runwindow(s, file, {"/S44444"}, "");
    EXPECT_EQ(0, r.exitcode) << r.output << r.notes;
    EXPECT_EQ("", s.mismatch);
    ASSERT_FALSE(s.titles.empty());
    EXPECT_EQ("SHOW.EXE - 640x480x8 VESA 101h", s.titles.front());
    EXPECT_GE(s.shows, 5) << r.output << r.frames.size();
    // The first show is the whole screen; the steps after it a band of rows each.
    EXPECT_LT(s.rowssent, 480 + (s.shows - 1) * 240) << s.rowssent << " rows in " << s.shows << " shows";
}

TEST(WindowScreen, AnimationsInEveryKindOfMode)
{
    struct Case {
        const char* name;
        uint16_t w, h; // bytes wide for monochrome
        uint32_t bpp;
        uint16_t magic, depth;
        flic::Full full;
        flic::Delta delta;
        const char* title;
    };
    using flic::Delta;
    using flic::Full;
    const Case cases[] = {
        {"monochrome 0Dh", 40, 200, 1, 0xAF12, 1, Full::brun, Delta::lc, "SHOW.EXE - 320x200 VGA 0Dh"},
        {"monochrome 11h", 80, 400, 1, 0xAF12, 1, Full::brun, Delta::lc, "SHOW.EXE - 640x480 VGA 11h"},
        {"13h", 200, 150, 1, 0xAF12, 8, Full::brun, Delta::lc, "SHOW.EXE - 320x200x8 VGA 13h"},
        {"high colour", 320, 200, 2, 0xAF44, 16, Full::dtabrun, Delta::dtalc, "SHOW.EXE - 640x480x16 VESA 111h"},
        {"true colour", 320, 200, 3, 0xAF12, 24, Full::dtabrun, Delta::dtalc, "SHOW.EXE - 320x200x24 VESA 10Fh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<flic::Picture> pictures;
        flic::Picture p = flic::blank(c.w, c.h, c.bpp);
        for (size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = static_cast<uint8_t>((i * 13) ^ (i >> 7));
        for (int k = 0; k < 4; ++k) {
            for (int y = 20 + k * 9; y < 26 + k * 9; ++y)
                std::memset(p.at(2, static_cast<uint32_t>(y)), k * 60 + 1, (c.w - 4) * c.bpp);
            pictures.push_back(p);
        }
        flic::Recipe recipe;
        recipe.magic = c.magic;
        recipe.depth = c.depth;
        recipe.full = c.full;
        recipe.delta = c.delta;
        if (c.depth == 8)
            for (int i = 0; i < 256; ++i)
                recipe.palette.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(i ^ 0x55), 0x80});
        Script s;
        s.keys = {space, space, space, esc};
        WindowRun r = runwindow(s, flic::animation(pictures, recipe), {"/S44444"});
        EXPECT_EQ(0, r.exitcode) << r.output << r.notes;
        EXPECT_EQ("", s.mismatch);
        EXPECT_GE(s.shows, 4) << r.output;
        ASSERT_FALSE(s.titles.empty()) << r.output;
        EXPECT_EQ(c.title, s.titles.front());
    }
}

TEST(WindowScreen, ARunThatOnlyReportsOpensNoWindow)
{
    Script s;
    Bytes garbage(300, 0x41);
    WindowRun r = runwindow(s, garbage);
    EXPECT_NE("", r.output);
    EXPECT_EQ(0, s.shows);
}

TEST(WindowScreen, ClosingTheWindowOrQuittingPressesEsc)
{
    // Both end the run alike; the run's end tells a quit from a close.
    for (pc::Closed how : {pc::Closed::window, pc::Closed::quit}) {
        Script s;
        s.closeafter = 1;
        s.closing = how;
        WindowRun r = runwindow(s, stilltest::targa(stilltest::truecolour(64, 48, 7), 24));
        EXPECT_EQ(0, r.exitcode);
        EXPECT_EQ(1, s.shows);
        EXPECT_EQ(how == pc::Closed::quit, r.quit);
    }
}

TEST(WindowScreen, TheLastPictureOfAModeIsShownBeforeTheNextMode)
{
    // Drawn after the last presentation point, so that the refresh rate
    // leaves it out; the mode set after it must not (a page keeps it).
    static pc::Image want;
    Script s;
    runprogram(s, [] {
        pc::setbiosmode(0x13);
        pc::present();
        uint8_t row[320];
        for (uint16_t y = 0; y < 200; ++y) {
            std::memset(row, y, sizeof row);
            pc::videowrite(static_cast<uint16_t>(y * 320), row, sizeof row);
        }
        want = script->machine->screenshot();
        pc::setbiosmode(3);
    });
    EXPECT_EQ("", s.mismatch);
    EXPECT_EQ("", windowtest::differs(s.lastpicture, want));
}

TEST(WindowKeys, TheBiosBufferHoldsFifteen)
{
    // A program that waits until keys are there, then reads them all.
    static int count;
    count = 0;
    Script s;
    s.allatonce = true;
    for (int i = 0; i < 20; ++i) s.keys.push_back(static_cast<uint16_t>(0x1E61));
    runprogram(s, [] {
        pc::setbiosmode(0x13);
        pc::present();
        while (!pc::keypressed()) {}
        while (pc::keypressed()) {
            pc::readkey();
            ++count;
        }
    });
    EXPECT_EQ(15, count);
}

TEST(WindowClock, AWindowRunsOnTheRealClock)
{
    // Delays take their time, and the frames of an animation their delay.
    std::vector<flic::Picture> pictures;
    for (int k = 0; k < 4; ++k) {
        flic::Picture p = flic::blank(32, 20, 1);
        for (auto& v : p.pixels) v = static_cast<uint8_t>(k * 50 + 1);
        pictures.push_back(p);
    }
    flic::Recipe recipe;
    recipe.speed = 40; // ms per frame
    Bytes file = flic::animation(pictures, recipe);
    Script s;
    auto start = std::chrono::steady_clock::now();
    WindowRun r = runwindow(s, file, {"/L2"});
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(0, r.exitcode) << r.output << r.notes;
    EXPECT_EQ("", s.mismatch);
    // Two passes of four frames and the ring frame: at least 8 delays of 40 ms.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 8 * 40);
    EXPECT_GE(r.clockms, 8u * 40u);
    // The same with the virtual clock asked for: no real waiting.
    Script v;
    WindowRun virt = runwindow(v, file, {"/L2"}, "clock=virtual");
    EXPECT_EQ(0, virt.exitcode);
    EXPECT_GE(virt.clockms, 8u * 40u);
}

TEST(WindowFallback, NoWindowMeansHeadlessWithANote)
{
    Script s;
    WindowRun r = runwindow(s, stilltest::targa(stilltest::truecolour(64, 48, 8), 24), {}, "keys=esc", opennowindow);
    EXPECT_EQ(0, r.exitcode);
    EXPECT_EQ("selfshow: the test has no window; running headless\n", r.notes);
    EXPECT_EQ(1u, r.frames.size());
}

} // namespace
