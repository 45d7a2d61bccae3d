// The keys of the window as the keyboard BIOS gives them: SDL key events
// become BIOS key words (scan code x 256 + character).
#pragma once

#include <cstdint>

namespace pc {

// The BIOS word of an SDL key (SDL_Keycode) with its modifier state
// (SDL_Keymod); 0 for keys the BIOS gives nothing for (Shift alone ...).
uint16_t sdlkeyword(int32_t key, uint16_t modifiers);

} // namespace pc
