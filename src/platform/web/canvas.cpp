// The window in a browser: the page's canvas shows the card's visible screen
// in the graphics modes, its console text mode (frontend.h), and the keys
// typed on the page or pressed on its bar of buttons reach the machine as
// BIOS key words, its drags and wheel turns as arrow keys.  The page draws
// what changed at its next animation frame, or at once when the program
// waits for a key.
#include <algorithm>
#include <string_view>

#include "platform/frontend.h"
#include "platform/web/keys.h"
#include "platform/web/page.h"

extern "C" {
void selfshow_page_open(uint32_t scale, int aspect, int fullscreen);
void selfshow_page_show(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t first, uint32_t end, int text,
                        const char* title, int last);
void selfshow_page_forget();
void selfshow_page_waiting();
}

namespace pc {

namespace {

// How the machine names text mode in the title (capture.cpp: modename).
constexpr std::string_view textmodename = "80x25 text mode 3";

// The screen as the canvas takes it, four bytes a pixel (the fourth opaque);
// the page draws straight from here.
class Pixels {
public:
    // Takes rows [first, end) of the screen; all of them when its size is new.
    void take(const Image& screen, uint32_t& first, uint32_t& end)
    {
        if (screen.width != width_ || screen.height != height_) {
            width_ = screen.width;
            height_ = screen.height;
            rgba_.assign(static_cast<size_t>(width_) * height_ * 4, 0xFF);
            first = 0;
            end = height_;
        }
        end = std::min<uint32_t>(end, height_);
        if (first >= end) return;
        const uint8_t* from = screen.rgb.data() + static_cast<size_t>(first) * width_ * 3;
        uint8_t* to = rgba_.data() + static_cast<size_t>(first) * width_ * 4;
        for (size_t n = static_cast<size_t>(end - first) * width_; n > 0; --n, from += 3, to += 4) {
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
        }
    }
    void show(uint32_t first, uint32_t end, const std::string& title, bool last) const
    {
        if (first < end) selfshow_page_show(rgba_.data(), width_, height_, first, end, 0, title.c_str(), last ? 1 : 0);
    }

private:
    uint16_t width_ = 0, height_ = 0;
    std::vector<uint8_t> rgba_;
};

class Canvas final : public Frontend {
public:
    void show(const Image& screen, uint32_t firstrow, uint32_t endrow, const std::string& title) override
    {
        if (screen.width == 0 || screen.height == 0) return;
        bool text = title.size() >= textmodename.size() &&
            std::string_view(title).substr(title.size() - textmodename.size()) == textmodename;
        if (text) {
            // The page's console shows text mode, and its canvas keeps the
            // last picture (what it has not drawn yet of it included).
            selfshow_page_show(nullptr, 0, 0, 0, 0, 1, title.c_str(), 0);
            return;
        }
        pixels_.take(screen, firstrow, endrow);
        pixels_.show(firstrow, endrow, title, false);
    }

    // The page draws from pixels_ until it is told it is gone.
    ~Canvas() override { selfshow_page_forget(); }

    void poll() override { web::breathe(); }

    void takekeys(std::vector<uint16_t>& keys, size_t room) override
    {
        web::TypedKey key;
        while (web::nextkey(key)) {
            WindowKey action = typedkey(web::keyword(key.code, key.modifiers), keys);
            if (action == WindowKey::quit) quit_ = true;
            if (action == WindowKey::fullscreen) web::togglefullscreen();
        }
        web::Motion motion;
        while (web::nextmotion(motion)) {
            if (motion.wheel)
                pointer_.wheel(motion.dx, motion.dy, motion.shift);
            else
                pointer_.drag(motion.dx, motion.dy);
        }
        pointer_.take(keys, room > keys.size() ? room - keys.size() : 0);
    }

    Closed closed() const override
    {
        if (quit_) return Closed::quit;
        return web::stopped() ? Closed::window : Closed::no;
    }

    void waiting() override { selfshow_page_waiting(); }

private:
    Pixels pixels_;
    PointerKeys pointer_;
    bool quit_ = false;
};

} // namespace

void web::showlast(const Image& screen, bool text)
{
    // (text mode is the page's console, which has it all)
    if (text || screen.width == 0 || screen.height == 0) return;
    Pixels pixels;
    uint32_t first = 0, end = screen.height;
    pixels.take(screen, first, end);
    pixels.show(first, end, "", true);
}

std::unique_ptr<Frontend> openwindow(const Settings& settings, std::string&)
{
    selfshow_page_open(settings.scale, settings.aspect ? 1 : 0, settings.fullscreen ? 1 : 0);
    return std::make_unique<Canvas>();
}

} // namespace pc
