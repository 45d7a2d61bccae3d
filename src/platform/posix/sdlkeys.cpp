// SDL keys to BIOS key words (keys.h), as INT 16h, AH = 00h returns them:
// the grey cursor keys give the words of their keypad twins, keypad Enter
// that of Enter, and the keypad digits their own words with NumLock on
// (Shift turns NumLock round, as on the PC).
#define SDL_MAIN_HANDLED
#include <SDL.h>

#include "platform/keys.h"
#include "platform/posix/sdlkeys.h"

namespace pc {

namespace {

// The keypad's 0-9 and point, in the order of keypadkey.
constexpr SDL_Keycode keypad[11] = {SDLK_KP_0, SDLK_KP_1, SDLK_KP_2, SDLK_KP_3, SDLK_KP_4,     SDLK_KP_5,
                                    SDLK_KP_6, SDLK_KP_7, SDLK_KP_8, SDLK_KP_9, SDLK_KP_PERIOD};

struct Named {
    SDL_Keycode key;
    uint16_t word;
};
constexpr Named named[] = {
    {SDLK_ESCAPE, keyEsc},
    {SDLK_RETURN, keyEnter},
    {SDLK_KP_ENTER, keyEnter},
    {SDLK_SPACE, keySpace},
    {SDLK_BACKSPACE, keyBackspace},
    {SDLK_UP, keyUp},
    {SDLK_DOWN, keyDown},
    {SDLK_LEFT, keyLeft},
    {SDLK_RIGHT, keyRight},
    {SDLK_HOME, keyHome},
    {SDLK_END, keyEnd},
    {SDLK_PAGEUP, keyPgUp},
    {SDLK_PAGEDOWN, keyPgDn},
    {SDLK_INSERT, keyIns},
    {SDLK_DELETE, keyDel},
    {SDLK_KP_PLUS, keypadPlus},
    {SDLK_KP_MINUS, keypadMinus},
    {SDLK_KP_MULTIPLY, keypadStar},
    {SDLK_KP_DIVIDE, keypadSlash},
};

} // namespace

uint16_t sdlkeyword(int32_t key, uint16_t modifiers)
{
    KeyModifiers m;
    m.shift = modifiers & KMOD_SHIFT;
    m.ctrl = modifiers & KMOD_CTRL;
    m.alt = modifiers & KMOD_ALT;
    m.capslock = modifiers & KMOD_CAPS;
    m.numlock = modifiers & KMOD_NUM;
    // SDL names the keys that type a character by that character.
    if (key > ' ' && key < 0x7F)
        if (uint16_t word = characterkey(static_cast<char>(key), m)) return word;
    for (int i = 0; i < 11; ++i)
        if (key == keypad[i]) return keypadkey(i, m);
    if (key >= SDLK_F1 && key <= SDLK_F10) return functionkey(key - SDLK_F1 + 1, m);
    if (key == SDLK_TAB) return m.shift ? keyShiftTab : keyTab;
    for (const auto& n : named)
        if (key == n.key) return n.word;
    return 0;
}

} // namespace pc
