// What the windows of every host do alike (frontend.h): the shape of the
// screen on the desktop and its place in the window.
#include "platform/frontend.h"

#include <algorithm>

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

} // namespace pc
