// The calls into the page (page.h, library.js).
#include "platform/web/page.h"

#include <emscripten.h>

extern "C" {
void selfshow_page_write(int stream, const char* text, size_t length);
void selfshow_page_reading(int on);
void selfshow_page_pause(uint32_t ms);
int selfshow_page_key(char* code, int codesize, char* text, int textsize);
int selfshow_page_motion(double* xy);
void selfshow_page_showing(int animation);
void selfshow_page_fullscreen();
int selfshow_page_stopped();
}

namespace pc::web {

namespace {

// The browser's clock when it last ran.
double lastpause = 0;
// How long the program may keep the browser waiting while it works.
constexpr double breathms = 12;

} // namespace

bool nextkey(TypedKey& key)
{
    char code[32], text[32];
    int modifiers = selfshow_page_key(code, sizeof code, text, sizeof text);
    if (modifiers < 0) return false;
    key.code = code;
    key.text = text;
    key.modifiers.shift = modifiers & 1;
    key.modifiers.ctrl = modifiers & 2;
    key.modifiers.alt = modifiers & 4;
    key.modifiers.capslock = modifiers & 8;
    key.modifiers.numlock = modifiers & 16;
    return true;
}

bool nextmotion(Motion& motion)
{
    double xy[2] = {0, 0};
    int kind = selfshow_page_motion(xy);
    if (kind < 0) return false;
    motion.wheel = kind & 1;
    motion.shift = kind & 2;
    motion.dx = xy[0];
    motion.dy = xy[1];
    return true;
}

void showing(bool animation) { selfshow_page_showing(animation ? 1 : 0); }

void togglefullscreen() { selfshow_page_fullscreen(); }

void pause(uint64_t us)
{
#ifdef SELFSHOW_WEB_NOPAUSE
    // (a build that measures what Asyncify costs: no pauses at all)
    return;
#endif
    // The browser counts in milliseconds: a shorter wait takes a whole one.
    selfshow_page_pause(static_cast<uint32_t>((us + 999) / 1000));
    lastpause = emscripten_get_now();
}

void breathe()
{
    if (emscripten_get_now() - lastpause >= breathms) pause(0);
}

bool stopped() { return selfshow_page_stopped() != 0; }

void write(int stream, const std::string& text) { selfshow_page_write(stream, text.data(), text.size()); }

void reading(bool on) { selfshow_page_reading(on ? 1 : 0); }

} // namespace pc::web
