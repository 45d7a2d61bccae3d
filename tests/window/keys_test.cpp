// The keys of the windows (the SDL window's, the Windows window's) as BIOS words.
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
        {SDLK_a, none, 0x1E61},
        {SDLK_z, none, 0x2C7A},
        {SDLK_q, shift, 0x1051},
        {SDLK_m, caps, 0x324D},
        {SDLK_m, KMOD_CAPS | KMOD_RSHIFT, 0x326D},
        {SDLK_c, KMOD_LCTRL, 0x2E03},
        {SDLK_x, KMOD_LALT, 0x2D00},
        // the main row's digits, and what Shift makes of them
        {SDLK_1, none, 0x0231},
        {SDLK_9, none, 0x0A39},
        {SDLK_0, none, 0x0B30},
        {SDLK_1, shift, 0x0221},
        // keypad digits with NumLock have their own words ...
        {SDLK_KP_0, num, 0x5230},
        {SDLK_KP_1, num, 0x4F31},
        {SDLK_KP_2, num, 0x5032},
        {SDLK_KP_3, num, 0x5133},
        {SDLK_KP_4, num, 0x4B34},
        {SDLK_KP_5, num, 0x4C35},
        {SDLK_KP_6, num, 0x4D36},
        {SDLK_KP_7, num, 0x4737},
        {SDLK_KP_8, num, 0x4838},
        {SDLK_KP_9, num, 0x4939},
        // ... and without it (or with NumLock and Shift) they are the cursor keys
        {SDLK_KP_8, none, 0x4800},
        {SDLK_KP_2, none, 0x5000},
        {SDLK_KP_4, none, 0x4B00},
        {SDLK_KP_6, none, 0x4D00},
        {SDLK_KP_7, none, 0x4700},
        {SDLK_KP_1, none, 0x4F00},
        {SDLK_KP_9, none, 0x4900},
        {SDLK_KP_3, none, 0x5100},
        {SDLK_KP_6, KMOD_NUM | KMOD_LSHIFT, 0x4D00},
        // the grey keys give their keypad twins' words
        {SDLK_UP, none, 0x4800},
        {SDLK_DOWN, none, 0x5000},
        {SDLK_LEFT, none, 0x4B00},
        {SDLK_RIGHT, none, 0x4D00},
        {SDLK_HOME, none, 0x4700},
        {SDLK_END, none, 0x4F00},
        {SDLK_PAGEUP, none, 0x4900},
        {SDLK_PAGEDOWN, none, 0x5100},
        {SDLK_UP, num, 0x4800},
        // Esc, both Enters, Space
        {SDLK_ESCAPE, none, 0x011B},
        {SDLK_RETURN, none, 0x1C0D},
        {SDLK_KP_ENTER, none, 0x1C0D},
        {SDLK_SPACE, none, 0x3920},
        // F1-F10
        {SDLK_F1, none, 0x3B00},
        {SDLK_F5, none, 0x3F00},
        {SDLK_F10, none, 0x4400},
        // keys the BIOS gives nothing for
        {SDLK_LSHIFT, none, 0},
        {SDLK_NUMLOCKCLEAR, none, 0},
        {SDLK_F12, none, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.word, pc::sdlkeyword(c.key, c.mod)) << "key " << std::hex << c.key << " mod " << c.mod;
}

} // namespace
#endif

#include "platform/win32/vkeys.h"

namespace {

TEST(WindowKeys, WindowsVirtualKeysBecomeBiosWords)
{
    const pc::KeyModifiers none{}, shift{.shift = true}, caps{.capslock = true}, ctrl{.ctrl = true}, alt{.alt = true};
    struct Case {
        uint32_t vk;
        char plain;
        pc::KeyModifiers mod;
        uint16_t word;
    };
    const Case cases[] = {
        // letters: lower case, upper with Shift or CapsLock, lower with both, Ctrl and Alt
        {'A', 0, none, 0x1E61},
        {'Z', 0, none, 0x2C7A},
        {'Q', 0, shift, 0x1051},
        {'M', 0, caps, 0x324D},
        {'M', 0, {.shift = true, .capslock = true}, 0x326D},
        {'C', 0, ctrl, 0x2E03},
        {'X', 0, alt, 0x2D00},
        // the main row's digits, and what Shift makes of them
        {'1', 0, none, 0x0231},
        {'9', 0, none, 0x0A39},
        {'0', 0, none, 0x0B30},
        {'1', 0, shift, 0x0221},
        // keys of punctuation by what they type on the layout
        {0xBD, '-', none, 0x0C2D},
        {0xBA, ';', shift, 0x273A},
        {0xBF, '/', none, 0x352F},
        // the keypad with NumLock: VK_NUMPAD0-9 and VK_DECIMAL have their own words ...
        {0x60, 0, none, 0x5230},
        {0x61, 0, none, 0x4F31},
        {0x65, 0, none, 0x4C35},
        {0x68, 0, none, 0x4838},
        {0x69, 0, none, 0x4939},
        {0x6E, 0, none, 0x532E},
        // ... without it the keypad gives the cursor keys, which are the grey ones' words
        {0x26, 0, none, 0x4800},
        {0x28, 0, none, 0x5000},
        {0x25, 0, none, 0x4B00},
        {0x27, 0, none, 0x4D00},
        {0x24, 0, none, 0x4700},
        {0x23, 0, none, 0x4F00},
        {0x21, 0, none, 0x4900},
        {0x22, 0, none, 0x5100},
        {0x0C, 0, none, 0x4C00},
        {0x2D, 0, none, 0x5200},
        {0x2E, 0, none, 0x5300},
        // Esc, Enter (both), Space, Backspace, Tab, the keypad's operators
        {0x1B, 0, none, 0x011B},
        {0x0D, 0, none, 0x1C0D},
        {0x20, 0, none, 0x3920},
        {0x08, 0, none, 0x0E08},
        {0x09, 0, none, 0x0F09},
        {0x09, 0, shift, 0x0F00},
        {0x6B, 0, none, 0x4E2B},
        {0x6D, 0, none, 0x4A2D},
        {0x6A, 0, none, 0x372A},
        {0x6F, 0, none, 0x352F},
        // F1-F10, with Shift, Ctrl and Alt
        {0x70, 0, none, 0x3B00},
        {0x74, 0, none, 0x3F00},
        {0x79, 0, none, 0x4400},
        {0x70, 0, shift, 0x5400},
        {0x70, 0, ctrl, 0x5E00},
        {0x70, 0, alt, 0x6800},
        // keys the BIOS gives nothing for: Shift, NumLock, F11, the Windows key
        {0x10, 0, none, 0},
        {0x90, 0, none, 0},
        {0x7A, 0, none, 0},
        {0x5B, 0, none, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.word, pc::virtualkeyword(c.vk, c.plain, c.mod)) << "virtual key " << std::hex << c.vk;
}

} // namespace
