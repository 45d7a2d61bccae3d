// The host side of the emulated screen and keyboard: a window that shows the
// card's visible screen and hands the keys typed into it to the machine, and
// what every window does alike.  A headless run has none.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace pc {

// How the user ended the window: closed it (its close button, Alt+F4, the
// page's Stop) or asked to quit (q).  The machine presses Esc for either and
// tells which in RunEnd::quit.
enum class Closed { no, window, quit };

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
    // Keys typed since the last call, as BIOS words, in order; `room`: how
    // many the BIOS buffer takes now (the keys that pointer gestures stand
    // for wait in the window until there is room for them).
    virtual void takekeys(std::vector<uint16_t>& keys, size_t room) = 0;
    // Whether, and how, the user ended the window.
    virtual Closed closed() const = 0;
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

// The keys a window keeps for itself instead of handing them to the
// program, by the BIOS word they would give: q (or Q) quits as closing the
// window does, f (or F) toggles full screen (and F11, which has no word, in
// each host).  With Ctrl or Alt they are the program's.
enum class WindowKey { none, quit, fullscreen };
WindowKey windowkey(uint16_t word);
// A key typed into a window, by its BIOS word (0: none): the window's own
// action, or none when it is the program's, kept then in `keys` (of which
// more than the BIOS buffer could ever take, 64, need not be kept).
WindowKey typedkey(uint16_t word, std::vector<uint16_t>& keys);

// Pointer gestures as the keys the viewer reads.  A drag moves the picture
// with the pointer, as a photo is dragged: dragging to the right shows more
// of what is on the left, one arrow press for every 4 pixels of the screen
// (the viewer's step).  The wheel scrolls as a document does: turned towards
// the user it shows what is below, with Shift what is on the right.  The
// presses wait here until the BIOS buffer has room for them, so that a fast
// drag loses none, and a move back takes back those not yet given.
class PointerKeys {
public:
    // The pointer dragged by dx, dy pixels of the screen (right and down
    // positive).
    void drag(double dx, double dy);
    // The wheel turned by dx, dy pixels of the screen (positive: towards
    // what is on the right and below); with Shift, up and down are left and
    // right.
    void wheel(double dx, double dy, bool shift);
    // Up to `room` presses, taking turns across and down.
    void take(std::vector<uint16_t>& keys, size_t room);

private:
    // How far the screen is still to move over the picture, in pixels:
    // right and down positive.
    double x_ = 0, y_ = 0;
};

// How far one notch of a mouse wheel scrolls, in pixels of the window.
constexpr double wheelnotch = 64;

// A distance on the window in pixels of the screen, where `pixels` of the
// screen are shown as `shown` pixels of the window (across or down: the
// shape may differ); 0 when nothing is shown.
double screenpixels(double windowpixels, int shown, int pixels);

// Opens a window for the settings (it shows with the first screen), or gives
// nullptr and the reason (for the one-line note of the fallback to headless).
std::unique_ptr<Frontend> openwindow(const Settings& settings, std::string& reason);

// Puts another window in the place of the real one for the runs that want a
// window (tests use one of their own); nullptr: the real one again.
using WindowOpener = std::unique_ptr<Frontend> (*)(const Settings& settings, std::string& reason);
void replacewindow(WindowOpener opener);

} // namespace pc
