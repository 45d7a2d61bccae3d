// SDL keys to BIOS key words, as INT 16h, AH = 00h returns them: the grey
// cursor keys give the words of their keypad twins, keypad Enter that of
// Enter, and the keypad digits their own words with NumLock on (Shift turns
// NumLock round, as on the PC).
#define SDL_MAIN_HANDLED
#include <SDL.h>

#include "platform/window_keys.h"

namespace pc {

namespace {

// Scan codes of the letter keys, a to z.
constexpr uint8_t letterscan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

struct Punctuation {
    char plain, shifted;
    uint8_t scan;
};
constexpr Punctuation punctuation[] = {
    {'1', '!', 0x02}, {'2', '@', 0x03}, {'3', '#', 0x04}, {'4', '$', 0x05}, {'5', '%', 0x06},
    {'6', '^', 0x07}, {'7', '&', 0x08}, {'8', '*', 0x09}, {'9', '(', 0x0A}, {'0', ')', 0x0B},
    {'-', '_', 0x0C}, {'=', '+', 0x0D}, {'[', '{', 0x1A}, {']', '}', 0x1B}, {';', ':', 0x27},
    {'\'', '"', 0x28}, {'`', '~', 0x29}, {'\\', '|', 0x2B}, {',', '<', 0x33}, {'.', '>', 0x34},
    {'/', '?', 0x35},
};

// Keypad keys: the word with NumLock (a digit or the point) and without
// (the cursor key).
struct Keypad {
    SDL_Keycode key;
    uint16_t numeric, cursor;
};
constexpr Keypad keypad[] = {
    {SDLK_KP_0, 0x5230, 0x5200}, {SDLK_KP_1, 0x4F31, 0x4F00}, {SDLK_KP_2, 0x5032, 0x5000},
    {SDLK_KP_3, 0x5133, 0x5100}, {SDLK_KP_4, 0x4B34, 0x4B00}, {SDLK_KP_5, 0x4C35, 0x4C00},
    {SDLK_KP_6, 0x4D36, 0x4D00}, {SDLK_KP_7, 0x4737, 0x4700}, {SDLK_KP_8, 0x4838, 0x4800},
    {SDLK_KP_9, 0x4939, 0x4900}, {SDLK_KP_PERIOD, 0x532E, 0x5300},
};

uint16_t word(uint8_t scan, uint8_t character) { return static_cast<uint16_t>((scan << 8) | character); }

} // namespace

uint16_t sdlkeyword(int32_t key, uint16_t modifiers)
{
    const bool shift = modifiers & KMOD_SHIFT, ctrl = modifiers & KMOD_CTRL, alt = modifiers & KMOD_ALT;
    if (key >= SDLK_a && key <= SDLK_z) {
        int i = key - SDLK_a;
        uint8_t scan = letterscan[i];
        if (alt) return word(scan, 0);
        if (ctrl) return word(scan, static_cast<uint8_t>(i + 1));
        bool upper = shift != static_cast<bool>(modifiers & KMOD_CAPS);
        return word(scan, static_cast<uint8_t>((upper ? 'A' : 'a') + i));
    }
    for (const auto& p : punctuation)
        if (key == p.plain && !ctrl && !alt) return word(p.scan, static_cast<uint8_t>(shift ? p.shifted : p.plain));
    for (const auto& k : keypad)
        if (key == k.key) return (static_cast<bool>(modifiers & KMOD_NUM) != shift) ? k.numeric : k.cursor;
    if (key >= SDLK_F1 && key <= SDLK_F10) {
        uint8_t scan = static_cast<uint8_t>(0x3B + (key - SDLK_F1));
        if (alt) scan = static_cast<uint8_t>(scan + 0x2D);
        else if (ctrl) scan = static_cast<uint8_t>(scan + 0x23);
        else if (shift) scan = static_cast<uint8_t>(scan + 0x19);
        return word(scan, 0);
    }
    switch (key) {
    case SDLK_ESCAPE: return 0x011B;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return 0x1C0D;
    case SDLK_SPACE: return 0x3920;
    case SDLK_BACKSPACE: return 0x0E08;
    case SDLK_TAB: return shift ? 0x0F00 : 0x0F09;
    case SDLK_UP: return 0x4800;
    case SDLK_DOWN: return 0x5000;
    case SDLK_LEFT: return 0x4B00;
    case SDLK_RIGHT: return 0x4D00;
    case SDLK_HOME: return 0x4700;
    case SDLK_END: return 0x4F00;
    case SDLK_PAGEUP: return 0x4900;
    case SDLK_PAGEDOWN: return 0x5100;
    case SDLK_INSERT: return 0x5200;
    case SDLK_DELETE: return 0x5300;
    case SDLK_KP_PLUS: return 0x4E2B;
    case SDLK_KP_MINUS: return 0x4A2D;
    case SDLK_KP_MULTIPLY: return 0x372A;
    case SDLK_KP_DIVIDE: return 0x352F;
    default: return 0;
    }
}

} // namespace pc
