// The keys of the window as BIOS words.
#include <gtest/gtest.h>

#ifdef SELFSHOW_HAVE_WINDOW
#define SDL_MAIN_HANDLED
#include <SDL.h>

#include "platform/posix/sdlkeys.h"

namespace {

TEST(WindowKeys, SdlKeysBecomeBiosWords)
{
    const Uint16 none = KMOD_NONE, shift = KMOD_LSHIFT, caps = KMOD_CAPS, num = KMOD_NUM;
    struct Case {
        SDL_Keycode key;
        Uint16 mod;
        uint16_t word;
    };
    const Case cases[] = {
        // letters: lower case, upper with Shift or CapsLock, lower with both
        {SDLK_a, none, 0x1E61}, {SDLK_z, none, 0x2C7A}, {SDLK_q, shift, 0x1051}, {SDLK_m, caps, 0x324D},
        {SDLK_m, KMOD_CAPS | KMOD_RSHIFT, 0x326D}, {SDLK_c, KMOD_LCTRL, 0x2E03}, {SDLK_x, KMOD_LALT, 0x2D00},
        // the main row's digits, and what Shift makes of them
        {SDLK_1, none, 0x0231}, {SDLK_9, none, 0x0A39}, {SDLK_0, none, 0x0B30}, {SDLK_1, shift, 0x0221},
        // keypad digits with NumLock have their own words ...
        {SDLK_KP_0, num, 0x5230}, {SDLK_KP_1, num, 0x4F31}, {SDLK_KP_2, num, 0x5032}, {SDLK_KP_3, num, 0x5133},
        {SDLK_KP_4, num, 0x4B34}, {SDLK_KP_5, num, 0x4C35}, {SDLK_KP_6, num, 0x4D36}, {SDLK_KP_7, num, 0x4737},
        {SDLK_KP_8, num, 0x4838}, {SDLK_KP_9, num, 0x4939},
        // ... and without it (or with NumLock and Shift) they are the cursor keys
        {SDLK_KP_8, none, 0x4800}, {SDLK_KP_2, none, 0x5000}, {SDLK_KP_4, none, 0x4B00}, {SDLK_KP_6, none, 0x4D00},
        {SDLK_KP_7, none, 0x4700}, {SDLK_KP_1, none, 0x4F00}, {SDLK_KP_9, none, 0x4900}, {SDLK_KP_3, none, 0x5100},
        {SDLK_KP_6, KMOD_NUM | KMOD_LSHIFT, 0x4D00},
        // the grey keys give their keypad twins' words
        {SDLK_UP, none, 0x4800}, {SDLK_DOWN, none, 0x5000}, {SDLK_LEFT, none, 0x4B00}, {SDLK_RIGHT, none, 0x4D00},
        {SDLK_HOME, none, 0x4700}, {SDLK_END, none, 0x4F00}, {SDLK_PAGEUP, none, 0x4900},
        {SDLK_PAGEDOWN, none, 0x5100}, {SDLK_UP, num, 0x4800},
        // Esc, both Enters, Space
        {SDLK_ESCAPE, none, 0x011B}, {SDLK_RETURN, none, 0x1C0D}, {SDLK_KP_ENTER, none, 0x1C0D},
        {SDLK_SPACE, none, 0x3920},
        // F1-F10
        {SDLK_F1, none, 0x3B00}, {SDLK_F5, none, 0x3F00}, {SDLK_F10, none, 0x4400},
        // keys the BIOS gives nothing for
        {SDLK_LSHIFT, none, 0}, {SDLK_NUMLOCKCLEAR, none, 0}, {SDLK_F12, none, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.word, pc::sdlkeyword(c.key, c.mod)) << "key " << std::hex << c.key
                                                        << " mod " << c.mod;
}

} // namespace
#endif
