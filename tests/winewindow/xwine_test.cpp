// The Windows stub's own window, under wine on an X server of the test's
// own: it shows what the same program captures headless (pixel for pixel
// at scale 1, every pixel a block at larger scales), its size follows the
// settings, keys typed into it pan a picture and stop an animation, the
// wheel and a drag pan as the arrow keys do, q closes it, and F11 and f
// toggle full screen.
#include <gtest/gtest.h>

#include "support/animfixtures.h"
#include "support/picture.h"
#include "support/xserver.h"
#include "windows/wine.h"

namespace {

using namespace windowtest;

// A key script of one key n times.
std::string repeated(const std::string& key, int n)
{
    std::string script;
    for (int i = 0; i < n; ++i) script += (i ? "," : "") + key;
    return script;
}

class WineWindow : public ::testing::Test {
protected:
    // The tests share an X server, and wine's session of the prefix is
    // ended before and after them: a session has its desktop on the X
    // server of its first window.
    static void SetUpTestSuite()
    {
        if (!winetest::missing().empty() || !missingtools().empty()) return;
        winetest::endsession();
        x = new XServer();
    }
    static void TearDownTestSuite()
    {
        if (x) winetest::endsession();
        delete x;
        x = nullptr;
    }
    void SetUp() override
    {
        std::string missing = winetest::missing();
        if (missing.empty()) missing = missingtools();
        if (!missing.empty()) GTEST_SKIP() << "needs " << missing;
        ASSERT_TRUE(x && x->up()) << (x ? x->error : "");
        dir = testsupport::tempdir();
    }

    std::string packed(const std::string& name, const Bytes& payload)
    {
        return winetest::pack(dir, name, payload, "windows");
    }

    // The capture of the program run headless after the keys.
    pc::Image headless(const std::string& exe, const std::string& switches, const std::string& machine,
                       const std::string& keys = "")
    {
        std::string shot = dir + "/headless.png";
        std::remove(shot.c_str());
        auto r = testsupport::runprocess("SELFSHOW_MACHINE='display=headless shot=" + winetest::windowspath(shot) +
                                         " " + machine + (keys.empty() ? "" : " keys=" + keys) + "' " +
                                         winetest::wineenv() + "timeout 60 wine " + exe + " " + switches);
        EXPECT_EQ(0, r.exitcode) << r.out << r.err;
        pc::Image image;
        EXPECT_TRUE(testsupport::decodepng(shot, image)) << "no capture in " << shot;
        return image;
    }

    // The program in its window on the X server, in the background.
    std::unique_ptr<Background> window(const std::string& exe, const std::string& switches, const std::string& machine)
    {
        return std::make_unique<Background>(x->env() + "SELFSHOW_MACHINE='display=window " + machine + "' " +
                                            winetest::wineenv() + "timeout 60 wine " + exe + " " + switches);
    }

    // The focus for the window (without a window manager wine's windows
    // take it from a click).
    bool focus(const std::string& id)
    {
        return helper(*x, "xdotool mousemove --window " + id + " 1 1 click 1").exitcode == 0;
    }
    // Keys typed into the window, once it shows something.
    bool type(const std::string& id, const std::string& keys) { return focus(id) && typekeys(*x, id, keys); }

    static XServer* x;
    std::string dir;
};

XServer* WineWindow::x = nullptr;

TEST_F(WineWindow, ShowsTheHeadlessCapture)
{
    struct Case {
        const char* name;
        stilltest::Picture picture;
        int depth;
        std::string switches;
        int scale;
        const char* mode;
    };
    const std::vector<Case> cases = {
        {"true", stilltest::truecolour(640, 480, 11), 24, "", 1, "640x480x24 VESA 112h"},
        {"vga", stilltest::indexed(320, 200, 15), 8, "", 2, "320x200x8 VGA 13h"},
        {"planar", stilltest::indexed(400, 300, 16), 8, "/FV", 1, "320x480x8 VGA planar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string exe = packed(std::string(c.name) + ".exe", stilltest::targa(c.picture, c.depth));
        pc::Image want = enlarge(headless(exe, c.switches, ""), c.scale);
        auto viewer = window(exe, c.switches, "scale=" + std::to_string(c.scale));
        std::string title = std::string(c.name) + ".exe - " + c.mode;
        std::string id = findwindow(*x, title, *viewer);
        ASSERT_NE("", id) << "no window titled " << title << "; " << viewer->err();
        EXPECT_EQ(title, windowtitle(*x, id));
        EXPECT_EQ("", waitforscreen(*x, id, want));
        ASSERT_TRUE(type(id, "Escape"));
        EXPECT_EQ(0, viewer->wait(std::chrono::seconds(20))) << viewer->err();
        EXPECT_EQ("", viewer->out());
    }
}

TEST_F(WineWindow, SizeFollowsScaleAndAspect)
{
    struct Case {
        std::string machine;
        int width, height;
    };
    const Case cases[] = {{"scale=3", 960, 600}, {"scale=2 aspect=1", 640, 480}};
    std::string exe = packed("size.exe", stilltest::targa(stilltest::indexed(320, 200, 31), 8));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.machine);
        auto viewer = window(exe, "", c.machine);
        std::string id = findwindow(*x, "size.exe - 320x200x8 VGA 13h", *viewer);
        ASSERT_NE("", id) << viewer->err();
        int w = 0, h = 0;
        EXPECT_TRUE(windowsize(*x, id, w, h));
        EXPECT_EQ(c.width, w);
        EXPECT_EQ(c.height, h);
        ASSERT_TRUE(type(id, "Escape"));
        EXPECT_EQ(0, viewer->wait(std::chrono::seconds(20))) << viewer->err();
    }
}

TEST_F(WineWindow, KeysPanAPicture)
{
    std::string exe = packed("pan.exe", stilltest::targa(stilltest::truecolour(720, 560, 21), 24));
    const std::string machine = "modes=640x480x24";
    // The grey keys and the keypad's (NumLock off) both pan.
    pc::Image start = headless(exe, "", machine);
    pc::Image want = headless(exe, "", machine, "right,right,right,down,down,end,left,up");
    auto viewer = window(exe, "", machine + " scale=1");
    std::string id = findwindow(*x, "pan.exe - 640x480x24 VESA 100h", *viewer);
    ASSERT_NE("", id) << viewer->err();
    // (the window up and drawn before the keys come)
    ASSERT_EQ("", waitforscreen(*x, id, start));
    ASSERT_TRUE(type(id, "Right KP_Right Right Down KP_Down End Left KP_Up"));
    EXPECT_EQ("", waitforscreen(*x, id, want));
    ASSERT_TRUE(type(id, "Escape"));
    EXPECT_EQ(0, viewer->wait(std::chrono::seconds(20))) << viewer->err();
}

TEST_F(WineWindow, TheWheelAndADragPanAsTheArrowKeysDo)
{
    std::string exe = packed("wheel.exe", stilltest::targa(stilltest::indexed(1000, 900, 22), 8));
    const std::string machine = "modes=640x480x8";
    pc::Image start = headless(exe, "", machine);
    // Two notches down (64 pixels each: 32 presses), one with Shift (16 to
    // the right), and a drag of 40 pixels to the left and 20 up (10 and 5).
    pc::Image want = headless(exe, "", machine, repeated("down", 37) + "," + repeated("right", 26));
    auto viewer = window(exe, "", machine + " scale=1");
    std::string id = findwindow(*x, "wheel.exe - 640x480x8 VESA 100h", *viewer);
    ASSERT_NE("", id) << viewer->err();
    ASSERT_EQ("", waitforscreen(*x, id, start));
    ASSERT_EQ(0,
              helper(*x,
                     "xdotool mousemove --window " + id +
                         " 320 240 click 1 click 5 click 5 keydown shift click "
                         "5 keyup shift mousedown 1 mousemove --window " +
                         id + " 280 220 mouseup 1")
                  .exitcode);
    EXPECT_EQ("", waitforscreen(*x, id, want));
    ASSERT_TRUE(type(id, "Escape"));
    EXPECT_EQ(0, viewer->wait(std::chrono::seconds(20))) << viewer->err();
}

TEST_F(WineWindow, F11AndFToggleFullScreen)
{
    std::string exe = packed("full.exe", stilltest::targa(stilltest::indexed(320, 200, 23), 8));
    pc::Image start = headless(exe, "", "");
    auto viewer = window(exe, "", "scale=2");
    std::string id = findwindow(*x, "full.exe - ", *viewer);
    ASSERT_NE("", id) << viewer->err();
    ASSERT_EQ("", waitforscreen(*x, id, enlarge(start, 2)));
    // The whole X screen (1600x1200; scale= still holds), then the window as
    // it was.
    ASSERT_TRUE(type(id, "F11"));
    EXPECT_EQ("", waitforscreen(*x, id, centred(enlarge(start, 2), 1600, 1200)));
    ASSERT_TRUE(type(id, "f"));
    EXPECT_EQ("", waitforscreen(*x, id, enlarge(start, 2)));
    ASSERT_TRUE(type(id, "Escape"));
    EXPECT_EQ(0, viewer->wait(std::chrono::seconds(20))) << viewer->err();
}

TEST_F(WineWindow, QClosesTheWindowAsClosingItDoes)
{
    // Wine waits two seconds for a window manager to answer when a window
    // it thinks one manages goes away, and the X server here has none: this
    // program's windows are wine's own (their frame is in the X window, so
    // the window's title says when it shows, not its picture).
    const std::string name = "quit.exe";
    ASSERT_EQ(0,
              testsupport::runprocess(winetest::wineenv() + "wine reg add 'HKCU\\Software\\Wine\\AppDefaults\\" + name +
                                      "\\X11 Driver' /v Managed /d N /f")
                  .exitcode);
    std::string exe = packed(name, stilltest::targa(stilltest::indexed(320, 200, 24), 8));
    auto viewer = window(exe, "", "scale=2");
    const std::string title = name + " - ";
    std::string id = findwindow(*x, title, *viewer);
    ASSERT_NE("", id) << viewer->err();
    ASSERT_TRUE(focus(id));
    auto took = closedby(*x, "q", title).count();
    EXPECT_TRUE(took >= 0 && took < 200) << (took < 0 ? "still there" : std::to_string(took) + " ms");
    // The machine pressed Esc: the program ended as it does on Esc.
    EXPECT_EQ(0, viewer->wait(std::chrono::seconds(20))) << viewer->err();
    EXPECT_EQ("", viewer->out());
}

TEST_F(WineWindow, KeysStopAnAnimation)
{
    std::string exe = packed("loop.exe", flic::animation(animtest::movingband(320, 200, 8), animtest::ramps(30)));
    auto viewer = window(exe, "", "scale=1");
    std::string id = findwindow(*x, "loop.exe - 320x200x8 VGA 13h", *viewer);
    ASSERT_NE("", id) << viewer->err();
    pc::Image first, later;
    ASSERT_TRUE(screenshot(*x, id, first));
    bool moved = false;
    for (int i = 0; i < 200 && !moved && screenshot(*x, id, later); ++i) moved = !differs(first, later).empty();
    EXPECT_TRUE(moved) << "the animation does not move";
    ASSERT_TRUE(type(id, "space"));
    EXPECT_EQ(0, viewer->wait(std::chrono::seconds(20))) << viewer->err();
}

} // namespace
