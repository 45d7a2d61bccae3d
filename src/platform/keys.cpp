// The BIOS key words of the PC's keys (keys.h): the keys that type a
// character, the keypad, the function keys and the names of the key scripts.
#include "platform/keys.h"

#include <cctype>
#include <string>

namespace pc {

namespace {

// Scan codes of the letter keys, a to z.
constexpr uint8_t letterscan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// What the digits of the main row type shifted, '0' to '9'.
constexpr char shifteddigits[] = ")!@#$%^&*(";

// The other keys of the main block that type a character, with what they
// type shifted.
struct Punctuation {
    char plain, shifted;
    uint8_t scan;
};
constexpr Punctuation punctuation[] = {
    {'-', '_', 0x0C}, {'=', '+', 0x0D},  {'[', '{', 0x1A}, {']', '}', 0x1B}, {';', ':', 0x27}, {'\'', '"', 0x28},
    {'`', '~', 0x29}, {'\\', '|', 0x2B}, {',', '<', 0x33}, {'.', '>', 0x34}, {'/', '?', 0x35},
};

// Scan codes of the keypad's 0-9 and point.
constexpr uint8_t keypadscan[11] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49, 0x53};

struct Named {
    std::string_view name;
    uint16_t word;
};
constexpr Named named[] = {
    {"esc", keyEsc},   {"enter", keyEnter}, {"space", keySpace}, {"home", keyHome},
    {"end", keyEnd},   {"left", keyLeft},   {"right", keyRight}, {"up", keyUp},
    {"down", keyDown}, {"pgup", keyPgUp},   {"pgdn", keyPgDn},   {"backspace", keyBackspace},
};

} // namespace

uint16_t characterkey(char plain, KeyModifiers m)
{
    if (plain >= 'a' && plain <= 'z') {
        int i = plain - 'a';
        uint8_t scan = letterscan[i];
        if (m.alt) return biosword(scan, 0);
        if (m.ctrl) return biosword(scan, static_cast<uint8_t>(i + 1));
        bool upper = m.shift != m.capslock;
        return biosword(scan, static_cast<uint8_t>((upper ? 'A' : 'a') + i));
    }
    if (m.ctrl || m.alt) return 0;
    if (plain >= '0' && plain <= '9') {
        int d = plain - '0';
        return m.shift ? biosword(static_cast<uint8_t>(digitkeys[d] >> 8), static_cast<uint8_t>(shifteddigits[d]))
                       : digitkeys[d];
    }
    for (const auto& p : punctuation)
        if (plain == p.plain) return biosword(p.scan, static_cast<uint8_t>(m.shift ? p.shifted : p.plain));
    return 0;
}

uint16_t keypadkey(int index, KeyModifiers m)
{
    if (index < 0 || index > 10) return 0;
    uint8_t scan = keypadscan[index];
    if (m.numlock == m.shift) return biosword(scan, 0);
    return biosword(scan, static_cast<uint8_t>(index == 10 ? '.' : '0' + index));
}

uint16_t functionkey(int n, KeyModifiers m)
{
    if (n < 1 || n > 10) return 0;
    int scan = 0x3B + n - 1;
    if (m.alt)
        scan += 0x2D;
    else if (m.ctrl)
        scan += 0x23;
    else if (m.shift)
        scan += 0x19;
    return biosword(static_cast<uint8_t>(scan), 0);
}

uint16_t namedkey(std::string_view rawname)
{
    std::string name(rawname);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& n : named)
        if (name == n.name) return n.word;
    if (name.size() == 1) {
        char c = name[0];
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) return characterkey(c, {});
    }
    if ((name.size() == 2 || name.size() == 3) && name[0] == 'f') {
        int n = 0;
        for (char c : std::string_view(name).substr(1)) {
            if (c < '0' || c > '9') return 0;
            n = n * 10 + (c - '0');
        }
        if (name[1] != '0') return functionkey(n, {});
    }
    return 0;
}

} // namespace pc
