// What every window does alike with the pointer and its own keys: drags and
// wheel turns become arrow presses the BIOS buffer takes as it has room, and
// q and f are the window's, not the program's.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/frontend.h"
#include "platform/keys.h"

namespace {

// The presses as a text in a fixed order (which of two axes goes first
// changes nothing on the screen): "LLU" for Left, Up, Left.
std::string spelled(const std::vector<uint16_t>& keys)
{
    std::string s;
    for (uint16_t k : keys)
        s += k == pc::keyLeft ? 'L' : k == pc::keyRight ? 'R' : k == pc::keyUp ? 'U' : k == pc::keyDown ? 'D' : '?';
    std::sort(s.begin(), s.end(),
              [](char a, char b) { return std::string("LRUD?").find(a) < std::string("LRUD?").find(b); });
    return s;
}

std::string taken(pc::PointerKeys& p, size_t room = 1000)
{
    std::vector<uint16_t> keys;
    p.take(keys, room);
    return spelled(keys);
}

TEST(PointerKeys, TheScreenMovesAgainstTheDragAndWithTheWheel)
{
    struct Case {
        const char* what;
        bool wheel, shift;
        double dx, dy;
        std::string keys;
    };
    const Case cases[] = {
        // Dragged right, the picture follows: the screen shows what is left.
        {"drag right", false, false, 9, 0, "LL"},
        {"drag up and left", false, false, -8, -12, "RRDDD"},
        {"less than a step", false, false, 3.9, -3.9, ""},
        // Turned towards the user, the wheel shows what is below; with
        // Shift, what is on the right.
        {"wheel down", true, false, 0, 16, "DDDD"},
        {"wheel up", true, false, 0, -8, "UU"},
        {"wheel down with Shift", true, true, 0, 8, "RR"},
        {"wheel to the left with Shift", true, true, -8, 0, "LL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pc::PointerKeys p;
        if (c.wheel)
            p.wheel(c.dx, c.dy, c.shift);
        else
            p.drag(c.dx, c.dy);
        EXPECT_EQ(c.keys, taken(p));
    }
}

TEST(PointerKeys, PressesWaitForRoomAndAMoveBackTakesThemBack)
{
    pc::PointerKeys p;
    p.drag(-100, 0);
    EXPECT_EQ(std::string(15, 'R'), taken(p, 15));
    EXPECT_EQ("", taken(p, 0));
    // Back by 60 of the 40 pixels still waiting: 5 presses the other way.
    p.drag(60, 0);
    EXPECT_EQ("LLLLL", taken(p));
    // What is less than a step stays for the next move.
    p.drag(-3, 0);
    p.drag(-3, 0);
    EXPECT_EQ("R", taken(p));
}

TEST(WindowKeys, QuitAndFullScreenAreTheWindowsOwn)
{
    using pc::WindowKey;
    const pc::KeyModifiers none{}, shift{.shift = true}, caps{.capslock = true}, ctrl{.ctrl = true}, alt{.alt = true};
    struct Case {
        char key;
        pc::KeyModifiers modifiers;
        WindowKey action;
    };
    const Case cases[] = {
        {'q', none, WindowKey::quit},       {'q', shift, WindowKey::quit}, {'q', caps, WindowKey::quit},
        {'q', ctrl, WindowKey::none},       {'q', alt, WindowKey::none},   {'f', none, WindowKey::fullscreen},
        {'f', caps, WindowKey::fullscreen}, {'f', ctrl, WindowKey::none},  {'a', none, WindowKey::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.key) + (c.modifiers.shift ? " shift" : "") + (c.modifiers.ctrl ? " ctrl" : "") +
                     (c.modifiers.alt ? " alt" : "") + (c.modifiers.capslock ? " caps" : ""));
        EXPECT_EQ(c.action, pc::windowkey(pc::characterkey(c.key, c.modifiers)));
    }
    EXPECT_EQ(WindowKey::none, pc::windowkey(0));
}

} // namespace
