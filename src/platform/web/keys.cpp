// Browser key codes to BIOS key words (keys.h), as INT 16h, AH = 00h returns
// them: the grey cursor keys give the words of their keypad twins, keypad
// Enter that of Enter, and the keypad digits their own words with NumLock on
// (Shift turns NumLock round, as on the PC).
#include "platform/web/keys.h"

namespace pc::web {

namespace {

struct Named {
    std::string_view code;
    uint16_t word;
};
constexpr Named named[] = {
    {"Escape", keyEsc},
    {"Enter", keyEnter},
    {"NumpadEnter", keyEnter},
    {"Space", keySpace},
    {"Backspace", keyBackspace},
    {"ArrowUp", keyUp},
    {"ArrowDown", keyDown},
    {"ArrowLeft", keyLeft},
    {"ArrowRight", keyRight},
    {"Home", keyHome},
    {"End", keyEnd},
    {"PageUp", keyPgUp},
    {"PageDown", keyPgDn},
    {"Insert", keyIns},
    {"Delete", keyDel},
    {"NumpadAdd", keypadPlus},
    {"NumpadSubtract", keypadMinus},
    {"NumpadMultiply", keypadStar},
    {"NumpadDivide", keypadSlash},
};

// The keys of the main block by code, with the character each types unshifted.
struct Typing {
    std::string_view code;
    char plain;
};
constexpr Typing punctuation[] = {
    {"Minus", '-'},      {"Equal", '='},     {"BracketLeft", '['}, {"BracketRight", ']'},
    {"Backslash", '\\'}, {"Semicolon", ';'}, {"Quote", '\''},      {"Backquote", '`'},
    {"Comma", ','},      {"Period", '.'},    {"Slash", '/'},       {"IntlBackslash", '\\'},
};

// The number a code ends in after `prefix` ("F10" after "F": 10), or -1.
int numberafter(std::string_view code, std::string_view prefix)
{
    if (code.size() <= prefix.size() || code.substr(0, prefix.size()) != prefix) return -1;
    int n = 0;
    for (char c : code.substr(prefix.size())) {
        if (c < '0' || c > '9' || n > 99) return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

} // namespace

uint16_t keyword(std::string_view code, KeyModifiers modifiers)
{
    if (code.size() == 4 && code.substr(0, 3) == "Key" && code[3] >= 'A' && code[3] <= 'Z')
        return characterkey(static_cast<char>(code[3] - 'A' + 'a'), modifiers);
    if (int d = numberafter(code, "Digit"); d >= 0 && d <= 9)
        return characterkey(static_cast<char>('0' + d), modifiers);
    if (int d = numberafter(code, "Numpad"); d >= 0 && d <= 9) return keypadkey(d, modifiers);
    if (code == "NumpadDecimal") return keypadkey(10, modifiers);
    if (int f = numberafter(code, "F"); f >= 1 && f <= 10) return functionkey(f, modifiers);
    if (code == "Tab") return modifiers.shift ? keyShiftTab : keyTab;
    for (const auto& p : punctuation)
        if (code == p.code) return characterkey(p.plain, modifiers);
    for (const auto& n : named)
        if (code == n.code) return n.word;
    return 0;
}

} // namespace pc::web
