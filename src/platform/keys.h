// The PC's keys as its keyboard BIOS hands them to a program (INT 16h,
// AH = 00h): one 16-bit word per key press, the key's scan code times 256
// plus the character it types (0 for keys that type none).  This is the one
// table of them: programs compare against these names, and the key scripts
// and every window make their words with the functions below.
#pragma once

#include <cstdint>
#include <string_view>

namespace pc {

constexpr uint16_t biosword(uint8_t scan, uint8_t character) { return static_cast<uint16_t>(scan << 8 | character); }

// Keys by name.  The grey cursor keys give the words of their keypad twins.
enum BiosKey : uint16_t {
    keyEsc = 0x011B,
    keyBackspace = 0x0E08,
    keyTab = 0x0F09,
    keyShiftTab = 0x0F00,
    keyEnter = 0x1C0D,
    keySpace = 0x3920,
    keyHome = 0x4700,
    keyUp = 0x4800,
    keyPgUp = 0x4900,
    keyLeft = 0x4B00,
    keyRight = 0x4D00,
    keyEnd = 0x4F00,
    keyDown = 0x5000,
    keyPgDn = 0x5100,
    keyIns = 0x5200,
    keyDel = 0x5300,
    keyF1 = 0x3B00,
    keyF10 = 0x4400,
    keypadStar = 0x372A,
    keypadMinus = 0x4A2D,
    keypadPlus = 0x4E2B,
    keypadSlash = 0x352F,
};

// The digits of the main row, '0' to '9'.
constexpr uint16_t digitkeys[10] = {0x0B30, 0x0231, 0x0332, 0x0433, 0x0534, 0x0635, 0x0736, 0x0837, 0x0938, 0x0A39};

// The shift state of a key press.
struct KeyModifiers {
    bool shift = false, ctrl = false, alt = false, capslock = false, numlock = false;
};

// A key of the main block that types a character, named by the character it
// types unshifted ('a', '1', '[' ...); 0 for none.
uint16_t characterkey(char plain, KeyModifiers modifiers);

// A keypad key: 0-9 the digit keys, 10 the point.  With NumLock (Shift turns
// it round) the digit or point, else its cursor key.
uint16_t keypadkey(int index, KeyModifiers modifiers);

// F1 to F10 (n = 1-10), with Shift, Ctrl or Alt their own words; 0 for others.
uint16_t functionkey(int n, KeyModifiers modifiers);

// A key by its name in a key script: "esc", "enter", "space", "home", "end",
// "left", "right", "up", "down", "pgup", "pgdn", "backspace", "0"-"9", "a"-"z", "f1"-"f10"
// (any case); 0 when the name is none of them.
uint16_t namedkey(std::string_view name);

} // namespace pc
