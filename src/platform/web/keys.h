// The keys typed on the page as the keyboard BIOS gives them (keys.h): the
// browser's key events become BIOS key words, by the key's place on the
// keyboard as the PC's scan codes go.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/keys.h"

namespace pc::web {

// The BIOS word of a key event's code ("KeyA", "ArrowUp", "Numpad4", "F1",
// "Escape" ...) with its modifier state; 0 for keys the BIOS gives nothing
// for (Shift alone, the Windows keys ...).
uint16_t keyword(std::string_view code, KeyModifiers modifiers);

} // namespace pc::web
