// The host side of the emulated screen and keyboard: a window that shows the
// card's visible screen and hands the keys typed into it to the machine.  A
// headless run has none.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace pc {

class Frontend {
public:
    virtual ~Frontend() = default;
    // The visible screen has changed: `screen` is all of it, and rows
    // [firstrow, endrow) are what changed since the last call (every row
    // when its size is new).  `title` names the program and the mode.  The
    // first call brings the window up.
    virtual void show(const Image& screen, uint32_t firstrow, uint32_t endrow, const std::string& title) = 0;
    // Handles what happened to the window since the last call: keys typed
    // are kept for takekeys, an uncovered window is drawn again.
    virtual void poll() = 0;
    // Keys typed since the last call, as BIOS words, in order.
    virtual void takekeys(std::vector<uint16_t>& keys) = 0;
    // The user closed the window (the machine then presses Esc).
    virtual bool closed() const = 0;
    // The program waits for a key and none is there: what was shown last is
    // complete until a key comes (the browser's page draws it at once).
    virtual void waiting() {}
};

// What every window does alike.  The size of a screen on the desktop before
// scaling: the screen itself, or with aspect=1 the 4:3 shape of a CRT for
// the modes of non-square pixels (320x200, 640x400, 320x480).
void shownsize(const Settings& settings, int width, int height, int& w, int& h);
// Where a screen of that shown size goes in a window of ow x oh: whole
// multiples of it (at most scale= in full screen), centred; scaled down to
// fit, its shape kept, only when even one does not.  Empty for an empty one.
struct Placement {
    int x = 0, y = 0, w = 0, h = 0;
};
Placement placescreen(const Settings& settings, int w, int h, int ow, int oh);

// Opens a window for the settings (it shows with the first screen), or gives
// nullptr and the reason (for the one-line note of the fallback to headless).
std::unique_ptr<Frontend> openwindow(const Settings& settings, std::string& reason);

// Puts another window in the place of the real one for the runs that want a
// window (tests use one of their own); nullptr: the real one again.
using WindowOpener = std::unique_ptr<Frontend> (*)(const Settings& settings, std::string& reason);
void replacewindow(WindowOpener opener);

} // namespace pc
