// What the windows of every host do alike (frontend.h): the shape of the
// screen on the desktop and its place in the window, the keys a window keeps,
// and pointer gestures as arrow keys.
#include "platform/frontend.h"

#include <algorithm>
#include <cmath>

#include "platform/keys.h"

namespace pc {

void shownsize(const Settings& settings, int width, int height, int& w, int& h)
{
    w = width;
    h = height;
    if (!settings.aspect) return;
    if ((w == 320 && h == 200) || (w == 640 && h == 400))
        h = w * 3 / 4;
    else if (w == 320 && h == 480)
        w = 640;
}

Placement placescreen(const Settings& settings, int w, int h, int ow, int oh)
{
    Placement p;
    if (w <= 0 || h <= 0 || ow <= 0 || oh <= 0) return p;
    int scale = std::min(ow / w, oh / h);
    if (settings.fullscreen && settings.scale > 0) scale = std::min<int>(scale, static_cast<int>(settings.scale));
    if (scale >= 1) {
        p.w = w * scale;
        p.h = h * scale;
    } else if (static_cast<int64_t>(ow) * h < static_cast<int64_t>(oh) * w) {
        p.w = ow;
        p.h = static_cast<int>(static_cast<int64_t>(h) * ow / w);
    } else {
        p.h = oh;
        p.w = static_cast<int>(static_cast<int64_t>(w) * oh / h);
    }
    p.x = (ow - p.w) / 2;
    p.y = (oh - p.h) / 2;
    return p;
}

WindowKey windowkey(uint16_t word)
{
    switch (word) {
    case biosword(0x10, 'q'):
    case biosword(0x10, 'Q'): return WindowKey::quit;
    case biosword(0x21, 'f'):
    case biosword(0x21, 'F'): return WindowKey::fullscreen;
    default: return WindowKey::none;
    }
}

WindowKey typedkey(uint16_t word, std::vector<uint16_t>& keys)
{
    WindowKey action = windowkey(word);
    if (action == WindowKey::none && word != 0 && keys.size() < 64) keys.push_back(word);
    return action;
}

namespace {

// The viewer pans by this many pixels a press.
constexpr double panstep = 4;
// Presses kept waiting, at most, each way: more than a drag across the
// largest screen many times over.
constexpr double mostwaiting = 4096 * panstep;

} // namespace

void PointerKeys::drag(double dx, double dy)
{
    // The screen moves over the picture against the pointer.
    if (!std::isfinite(dx) || !std::isfinite(dy)) return;
    x_ = std::clamp(x_ - dx, -mostwaiting, mostwaiting);
    y_ = std::clamp(y_ - dy, -mostwaiting, mostwaiting);
}

void PointerKeys::wheel(double dx, double dy, bool shift)
{
    if (shift && dx == 0) std::swap(dx, dy);
    drag(-dx, -dy);
}

void PointerKeys::take(std::vector<uint16_t>& keys, size_t room)
{
    bool across = std::abs(x_) >= std::abs(y_);
    while (room > 0 && (std::abs(x_) >= panstep || std::abs(y_) >= panstep)) {
        if (across && std::abs(x_) >= panstep) {
            keys.push_back(x_ > 0 ? keyRight : keyLeft);
            x_ -= std::copysign(panstep, x_);
            --room;
        } else if (!across && std::abs(y_) >= panstep) {
            keys.push_back(y_ > 0 ? keyDown : keyUp);
            y_ -= std::copysign(panstep, y_);
            --room;
        }
        across = !across;
    }
}

double screenpixels(double windowpixels, int shown, int pixels)
{
    return shown > 0 ? windowpixels * pixels / shown : 0;
}

} // namespace pc
