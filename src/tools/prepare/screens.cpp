// The screens a picture is fitted to (prepare.h): the largest the viewer
// gives a picture on a machine, as its mode choice goes.  A true-colour
// picture larger than every screen gets the first of 1280x1024, 1024x768,
// 800x600 and 640x480 that the card lists in 24 or 32 bits, and only a
// picture of at most 320x200 the 320x200 mode; a 256-colour one larger than
// 320x200 gets 640x480, in VESA or in the planar mode of every VGA.
#include "tools/prepare/prepare.h"

#include <charconv>

namespace tools {

Screens screensof(const pc::Settings& settings)
{
    Screens s;
    s.truecolour = {};
    if (settings.card != pc::Settings::Card::vbe2) return s;
    const std::vector<pc::VideoMode> modes = settings.custommodes ? settings.modes : pc::defaultmodes();
    // The viewer reads the first 128 modes of the card's list.
    const size_t read = std::min<size_t>(modes.size(), 128);
    auto listed = [&](uint16_t w, uint16_t h) {
        for (size_t i = 0; i < read; i++)
            if (modes[i].width == w && modes[i].height == h && (modes[i].bits == 24 || modes[i].bits == 32))
                return true;
        return false;
    };
    for (const Screen& size :
         {Screen{1280, 1024}, Screen{1024, 768}, Screen{800, 600}, Screen{640, 480}, Screen{320, 200}}) {
        if (listed(static_cast<uint16_t>(size.width), static_cast<uint16_t>(size.height))) {
            s.truecolour = size;
            break;
        }
    }
    return s;
}

bool parsescreen(const std::string& text, Screen& screen)
{
    const size_t x = text.find('x');
    if (x == std::string::npos || x == 0 || x + 1 == text.size()) return false;
    auto number = [](const char* from, const char* to, uint32_t& v) {
        const auto r = std::from_chars(from, to, v);
        return r.ec == std::errc() && r.ptr == to && v >= 1 && v <= 65535;
    };
    Screen s;
    if (!number(text.data(), text.data() + x, s.width) ||
        !number(text.data() + x + 1, text.data() + text.size(), s.height))
        return false;
    screen = s;
    return true;
}

} // namespace tools
