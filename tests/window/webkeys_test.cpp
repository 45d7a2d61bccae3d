// The keys typed on a page in the browser become the BIOS words the window
// gives for the same keys, in every state of Shift, Ctrl, Alt, CapsLock and
// NumLock.
#include <gtest/gtest.h>

#ifdef SELFSHOW_HAVE_WINDOW
#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <string>
#include <vector>

#include "platform/posix/sdlkeys.h"
#include "platform/web/keys.h"

namespace {

struct Pair {
    SDL_Keycode sdl;
    std::string code; // the browser's KeyboardEvent.code
};

std::vector<Pair> pairs()
{
    std::vector<Pair> p;
    for (char c = 'a'; c <= 'z'; ++c)
        p.push_back({SDLK_a + (c - 'a'), std::string("Key") + static_cast<char>(c - 'a' + 'A')});
    for (int d = 0; d <= 9; ++d) p.push_back({SDLK_0 + d, "Digit" + std::to_string(d)});
    const SDL_Keycode keypad[10] = {SDLK_KP_0, SDLK_KP_1, SDLK_KP_2, SDLK_KP_3, SDLK_KP_4,
                                    SDLK_KP_5, SDLK_KP_6, SDLK_KP_7, SDLK_KP_8, SDLK_KP_9};
    for (int d = 0; d <= 9; ++d) p.push_back({keypad[d], "Numpad" + std::to_string(d)});
    for (int f = 1; f <= 12; ++f) p.push_back({SDLK_F1 + f - 1, "F" + std::to_string(f)});
    const Pair named[] = {
        {SDLK_ESCAPE, "Escape"},
        {SDLK_RETURN, "Enter"},
        {SDLK_KP_ENTER, "NumpadEnter"},
        {SDLK_SPACE, "Space"},
        {SDLK_BACKSPACE, "Backspace"},
        {SDLK_TAB, "Tab"},
        {SDLK_UP, "ArrowUp"},
        {SDLK_DOWN, "ArrowDown"},
        {SDLK_LEFT, "ArrowLeft"},
        {SDLK_RIGHT, "ArrowRight"},
        {SDLK_HOME, "Home"},
        {SDLK_END, "End"},
        {SDLK_PAGEUP, "PageUp"},
        {SDLK_PAGEDOWN, "PageDown"},
        {SDLK_INSERT, "Insert"},
        {SDLK_DELETE, "Delete"},
        {SDLK_KP_PERIOD, "NumpadDecimal"},
        {SDLK_KP_PLUS, "NumpadAdd"},
        {SDLK_KP_MINUS, "NumpadSubtract"},
        {SDLK_KP_MULTIPLY, "NumpadMultiply"},
        {SDLK_KP_DIVIDE, "NumpadDivide"},
        {SDLK_MINUS, "Minus"},
        {SDLK_EQUALS, "Equal"},
        {SDLK_LEFTBRACKET, "BracketLeft"},
        {SDLK_RIGHTBRACKET, "BracketRight"},
        {SDLK_BACKSLASH, "Backslash"},
        {SDLK_SEMICOLON, "Semicolon"},
        {SDLK_QUOTE, "Quote"},
        {SDLK_BACKQUOTE, "Backquote"},
        {SDLK_COMMA, "Comma"},
        {SDLK_PERIOD, "Period"},
        {SDLK_SLASH, "Slash"},
        {SDLK_LSHIFT, "ShiftLeft"},
        {SDLK_LCTRL, "ControlLeft"},
        {SDLK_NUMLOCKCLEAR, "NumLock"},
        {SDLK_LGUI, "MetaLeft"},
    };
    p.insert(p.end(), std::begin(named), std::end(named));
    return p;
}

TEST(WebKeys, PageKeysGiveTheWindowsWords)
{
    for (const Pair& p : pairs()) {
        for (int state = 0; state < 32; ++state) {
            pc::KeyModifiers m;
            m.shift = state & 1;
            m.ctrl = state & 2;
            m.alt = state & 4;
            m.capslock = state & 8;
            m.numlock = state & 16;
            const uint16_t mod = static_cast<uint16_t>((m.shift ? KMOD_LSHIFT : 0) | (m.ctrl ? KMOD_LCTRL : 0) |
                                                       (m.alt ? KMOD_LALT : 0) | (m.capslock ? KMOD_CAPS : 0) |
                                                       (m.numlock ? KMOD_NUM : 0));
            EXPECT_EQ(pc::sdlkeyword(p.sdl, mod), pc::web::keyword(p.code, m)) << p.code << " in state " << state;
        }
    }
}

} // namespace
#endif
