// The real window under an X server of the test's own: what it shows is the
// headless capture of the same payload (pixel for pixel at scale 1, every
// pixel a block at larger scales), keys typed into it pan a picture and
// stop an animation, the wheel and a drag pan as the arrow keys do, q closes
// it, F11 and f toggle full screen, and its size follows the settings.
#include <gtest/gtest.h>

#include <cstring>

#include "support/animfixtures.h"
#include "support/picture.h"
#include "support/run.h"
#include "support/xserver.h"

namespace {

using namespace windowtest;
using testsupport::binary;

// A key script of one key n times.
std::string repeated(const std::string& key, int n)
{
    std::string script;
    for (int i = 0; i < n; ++i) script += (i ? "," : "") + key;
    return script;
}

class XWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
#ifdef SELFSHOW_HAVE_WINDOW
        if (missingtools().empty()) x = new XServer();
#endif
    }
    static void TearDownTestSuite()
    {
        delete x;
        x = nullptr;
    }
    void SetUp() override
    {
#ifndef SELFSHOW_HAVE_WINDOW
        GTEST_SKIP() << "this build has no window";
#else
        std::string missing = missingtools();
        if (!missing.empty()) GTEST_SKIP() << "needs " << missing;
        ASSERT_TRUE(x && x->up()) << (x ? x->error : "");
        dir = testsupport::tempdir();
#endif
    }

    std::string payload(const std::string& name, const Bytes& bytes)
    {
        std::string path = dir + "/" + name;
        testsupport::writefile(path, bytes);
        return path;
    }

    // The last capture of a headless run of the payload after the keys.
    pc::Image headless(const std::string& path, const std::string& switches, const std::string& machine,
                       const std::string& keys = "")
    {
        std::string shot = dir + "/headless.png";
        std::remove(shot.c_str());
        auto r = testsupport::runprocess("SELFSHOW_MACHINE= timeout 60 " + binary("selfshow-run") +
                                         " --machine 'display=headless shot=" + shot + " " + machine +
                                         (keys.empty() ? "" : " keys=" + keys) + "' " + path + " " + switches);
        EXPECT_EQ(0, r.exitcode) << r.out << r.err;
        pc::Image image;
        EXPECT_TRUE(readpng(shot, image)) << "no capture in " << shot;
        return image;
    }

    // The payload in a window of the X server, in the background.
    std::unique_ptr<Background> window(const std::string& path, const std::string& switches, const std::string& machine,
                                       const std::string& input = "")
    {
        // Leaks of the host's libraries under SDL (D-Bus, the GL driver) are
        // none of the viewer's.
        return std::make_unique<Background>(x->env() + "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 " +
                                                "SELFSHOW_MACHINE= timeout 60 " + binary("selfshow-run") +
                                                " --machine 'display=window " + machine + "' " + path + " " + switches,
                                            input);
    }

    static XServer* x;
    std::string dir;
};

XServer* XWindow::x = nullptr;

TEST_F(XWindow, ShowsTheHeadlessCapture)
{
    struct Case {
        const char* name;
        stilltest::Picture picture;
        int depth;
        std::string switches, machine;
        int scale;
        const char* mode;
    };
    const std::vector<Case> cases = {
        {"true", stilltest::truecolour(640, 480, 11), 24, "", "", 1, "640x480x24 VESA 112h"},
        {"high", stilltest::truecolour(600, 400, 12), 16, "", "", 1, "640x480x15 VESA 110h"},
        {"wide", stilltest::truecolour(300, 200, 13), 24, "", "modes=640x480x32", 1, "640x480x32 VESA 100h"},
        {"vesa8", stilltest::indexed(640, 480, 14), 8, "", "", 1, "640x480x8 VESA 101h"},
        {"vga", stilltest::indexed(320, 200, 15), 8, "", "", 2, "320x200x8 VGA 13h"},
        {"planar", stilltest::indexed(400, 300, 16), 8, "/FV", "", 1, "320x480x8 VGA planar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = payload(std::string(c.name) + ".tga", stilltest::targa(c.picture, c.depth));
        pc::Image want = enlarge(headless(path, c.switches, c.machine), c.scale);
        auto viewer = window(path, c.switches, c.machine + " scale=" + std::to_string(c.scale));
        std::string title = std::string(c.name) + ".tga - " + c.mode;
        std::string id = findwindow(*x, title, *viewer);
        ASSERT_NE("", id) << "no window titled " << title << "; " << viewer->err();
        EXPECT_EQ(title, windowtitle(*x, id));
        EXPECT_EQ("", waitforscreen(*x, id, want));
        ASSERT_TRUE(typekeys(*x, id, "Escape"));
        EXPECT_EQ(0, viewer->wait(std::chrono::seconds(20))) << viewer->err();
        EXPECT_EQ("", viewer->out());
    }
}

TEST_F(XWindow, KeysPanAPicture)
{
    std::string path = payload("pan.tga", stilltest::targa(stilltest::truecolour(720, 560, 21), 24));
    const std::string machine = "modes=640x480x24";
    // The grey keys and the keypad's (NumLock off) both pan.
    pc::Image want = headless(path, "", machine, "right,right,right,down,down,end,left,up");
    auto viewer = window(path, "", machine + " scale=1");
    std::string id = findwindow(*x, "pan.tga - 640x480x24 VESA 100h", *viewer);
    ASSERT_NE("", id) << viewer->err();
    ASSERT_TRUE(typekeys(*x, id, "Right KP_Right Right Down KP_Down End Left KP_Up"));
    EXPECT_EQ("", waitforscreen(*x, id, want));
    ASSERT_TRUE(typekeys(*x, id, "Escape"));
    EXPECT_EQ(0, viewer->wait(std::chrono::seconds(20))) << viewer->err();
}

TEST_F(XWindow, TheWheelAndADragPanAsTheArrowKeysDo)
{
    std::string path = payload("wheel.tga", stilltest::targa(stilltest::indexed(1000, 900, 22), 8));
    const std::string machine = "modes=640x480x8";
    // Two notches down (64 pixels each: 32 presses), one with Shift (16 to
    // the right), and a drag of 40 pixels to the left and 20 up (10 and 5).
    pc::Image want = headless(path, "", machine, repeated("down", 37) + "," + repeated("right", 26));
    auto viewer = window(path, "", machine + " scale=1");
    std::string id = findwindow(*x, "wheel.tga - 640x480x8 VESA 100h", *viewer);
    ASSERT_NE("", id) << viewer->err();
    ASSERT_EQ(0,
              helper(*x,
                     "xdotool windowfocus --sync " + id + " mousemove --window " + id +
                         " 320 240 click 5 click 5 keydown shift click 5 keyup shift mousedown 1 mousemove "
                         "--window " +
                         id + " 280 220 mouseup 1")
                  .exitcode);
    EXPECT_EQ("", waitforscreen(*x, id, want));
    ASSERT_TRUE(typekeys(*x, id, "Escape"));
    EXPECT_EQ(0, viewer->wait(std::chrono::seconds(20))) << viewer->err();
}

TEST_F(XWindow, QClosesTheWindowAsClosingItDoes)
{
    std::string path = payload("quit.tga", stilltest::targa(stilltest::truecolour(320, 240, 23), 24));
    pc::Image want = headless(path, "", "");
    auto viewer = window(path, "", "scale=1");
    const std::string title = "quit.tga - ";
    std::string id = findwindow(*x, title, *viewer);
    ASSERT_NE("", id) << viewer->err();
    ASSERT_EQ("", waitforscreen(*x, id, want));
    ASSERT_EQ(0, helper(*x, "xdotool windowfocus --sync " + id).exitcode);
    auto took = closedby(*x, "q", title).count();
    EXPECT_TRUE(took >= 0 && took < 200) << (took < 0 ? "still there" : std::to_string(took) + " ms");
    // The machine pressed Esc: the viewer ended as it does on Esc.
    EXPECT_EQ(0, viewer->wait(std::chrono::seconds(20))) << viewer->err();
    EXPECT_EQ("", viewer->out());
}

TEST_F(XWindow, KeysStepAndStopAnAnimation)
{
    // Stepping: every Space shows the next frame, Esc stops.
    std::string path = payload("step.flc", flic::animation(animtest::movingband(640, 480, 8), animtest::ramps(0)));
    pc::Image want = headless(path, "/S44444", "", "space,space,space");
    auto viewer = window(path, "/S44444", "scale=1");
    std::string id = findwindow(*x, "step.flc - 640x480x8 VESA 101h", *viewer);
    ASSERT_NE("", id) << viewer->err();
    ASSERT_TRUE(typekeys(*x, id, "space space space"));
    EXPECT_EQ("", waitforscreen(*x, id, want));
    ASSERT_TRUE(typekeys(*x, id, "Escape"));
    EXPECT_EQ(0, viewer->wait(std::chrono::seconds(20))) << viewer->err();

    // Playing until a key: the frames go by in the window until Space.
    path = payload("loop.flc", flic::animation(animtest::movingband(640, 480, 8), animtest::ramps(30)));
    viewer = window(path, "", "scale=1");
    id = findwindow(*x, "loop.flc - 640x480x8 VESA 101h", *viewer);
    ASSERT_NE("", id) << viewer->err();
    pc::Image first, later;
    ASSERT_TRUE(screenshot(*x, id, first));
    bool moved = false;
    for (int i = 0; i < 200 && !moved && screenshot(*x, id, later); ++i) moved = !differs(first, later).empty();
    EXPECT_TRUE(moved) << "the animation does not move";
    ASSERT_TRUE(typekeys(*x, id, "space"));
    EXPECT_EQ(0, viewer->wait(std::chrono::seconds(20))) << viewer->err();
}

TEST_F(XWindow, SizeFollowsScaleAndAspect)
{
    struct Case {
        std::string machine;
        int width, height;
    };
    // The X server's screen is 1600x1200: 320x200 fits five times over.
    const Case cases[] = {
        {"scale=3", 960, 600},
        {"scale=2 aspect=1", 640, 480},
        {"", 1600, 1000},
    };
    std::string path = payload("size.tga", stilltest::targa(stilltest::indexed(320, 200, 31), 8));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.machine);
        auto viewer = window(path, "", c.machine);
        std::string id = findwindow(*x, "size.tga - 320x200x8 VGA 13h", *viewer);
        ASSERT_NE("", id) << viewer->err();
        int w = 0, h = 0;
        EXPECT_TRUE(windowsize(*x, id, w, h));
        EXPECT_EQ(c.width, w);
        EXPECT_EQ(c.height, h);
        ASSERT_TRUE(typekeys(*x, id, "Escape"));
        EXPECT_EQ(0, viewer->wait(std::chrono::seconds(20))) << viewer->err();
    }
}

TEST_F(XWindow, AResizedWindowShowsWholeMultiplesCentred)
{
    // As in full screen: the largest whole multiple that fits, on black.
    std::string path = payload("resized.tga", stilltest::targa(stilltest::indexed(320, 200, 35), 8));
    pc::Image small = headless(path, "", "");
    pc::Image want = centred(enlarge(small, 2), 700, 500);
    auto viewer = window(path, "", "scale=1");
    std::string id = findwindow(*x, "resized.tga - 320x200x8 VGA 13h", *viewer);
    ASSERT_NE("", id) << viewer->err();
    EXPECT_EQ("", waitforscreen(*x, id, small));
    ASSERT_EQ(0, helper(*x, "xdotool windowsize " + id + " 700 500").exitcode);
    EXPECT_EQ("", waitforscreen(*x, id, want));
    ASSERT_TRUE(typekeys(*x, id, "Escape"));
    EXPECT_EQ(0, viewer->wait(std::chrono::seconds(20))) << viewer->err();
}

TEST_F(XWindow, MessagesAndTheReportStayOnTheTerminal)
{
    // "/T" draws once, writes the time on standard output and reads a line
    // from standard input, which is still the terminal's (here a file).
    std::string path = payload("timed.tga", stilltest::targa(stilltest::truecolour(64, 48, 41), 24));
    auto viewer = window(path, "/T", "scale=1", "\n");
    EXPECT_EQ(0, viewer->wait(std::chrono::seconds(30))) << viewer->err();
    EXPECT_EQ(0u, viewer->out().find("timer=")) << viewer->out();
    EXPECT_EQ("", viewer->err());
}

} // namespace
