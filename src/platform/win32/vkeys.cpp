// Windows virtual keys to BIOS key words (vkeys.h).  The keypad gives
// VK_NUMPAD0-9 and VK_DECIMAL with NumLock on, else the cursor keys, which
// are the words of the keypad's cursor keys either way, as the grey ones
// are; both Enters are VK_RETURN.
#include "platform/win32/vkeys.h"

namespace pc {

namespace {

// The virtual key codes used here, as Windows numbers them.
enum : uint32_t {
    vkBack = 0x08,
    vkTab = 0x09,
    vkClear = 0x0C, // keypad 5 without NumLock
    vkReturn = 0x0D,
    vkEscape = 0x1B,
    vkSpace = 0x20,
    vkPrior = 0x21,
    vkNext = 0x22,
    vkEnd = 0x23,
    vkHome = 0x24,
    vkLeft = 0x25,
    vkUp = 0x26,
    vkRight = 0x27,
    vkDown = 0x28,
    vkInsert = 0x2D,
    vkDelete = 0x2E,
    vkNumpad0 = 0x60,
    vkMultiply = 0x6A,
    vkAdd = 0x6B,
    vkSubtract = 0x6D,
    vkDecimal = 0x6E,
    vkDivide = 0x6F,
    vkF1 = 0x70,
    vkF10 = 0x79,
};

struct Named {
    uint32_t vk;
    uint16_t word;
};
constexpr Named named[] = {
    {vkEscape, keyEsc},
    {vkReturn, keyEnter},
    {vkSpace, keySpace},
    {vkBack, keyBackspace},
    {vkUp, keyUp},
    {vkDown, keyDown},
    {vkLeft, keyLeft},
    {vkRight, keyRight},
    {vkHome, keyHome},
    {vkEnd, keyEnd},
    {vkPrior, keyPgUp},
    {vkNext, keyPgDn},
    {vkInsert, keyIns},
    {vkDelete, keyDel},
    {vkAdd, keypadPlus},
    {vkSubtract, keypadMinus},
    {vkMultiply, keypadStar},
    {vkDivide, keypadSlash},
};

} // namespace

uint16_t virtualkeyword(uint32_t vk, char plain, KeyModifiers m)
{
    if (vk >= 'A' && vk <= 'Z') return characterkey(static_cast<char>(vk - 'A' + 'a'), m);
    if (vk >= '0' && vk <= '9') return characterkey(static_cast<char>(vk), m);
    if (vk >= vkNumpad0 && vk <= vkNumpad0 + 9) return keypadkey(static_cast<int>(vk - vkNumpad0), {.numlock = true});
    if (vk == vkDecimal) return keypadkey(10, {.numlock = true});
    if (vk == vkClear) return keypadkey(5, {});
    if (vk >= vkF1 && vk <= vkF10) return functionkey(static_cast<int>(vk - vkF1 + 1), m);
    if (vk == vkTab) return m.shift ? keyShiftTab : keyTab;
    for (const auto& n : named)
        if (vk == n.vk) return n.word;
    if (plain > ' ' && plain < 0x7F) return characterkey(plain, m);
    return 0;
}

} // namespace pc
