// Machine settings: "K=V K=V ..." from SELFSHOW_MACHINE and --machine.
#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/machine_impl.h"

namespace pc {

namespace {

struct DefaultMode {
    uint16_t number, width, height, bits;
};

constexpr DefaultMode defaulttable[] = {
    {0x100, 640, 400, 8},    {0x101, 640, 480, 8},    {0x103, 800, 600, 8},
    {0x105, 1024, 768, 8},   {0x107, 1280, 1024, 8},  {0x10D, 320, 200, 15},
    {0x10E, 320, 200, 16},   {0x10F, 320, 200, 24},   {0x110, 640, 480, 15},
    {0x111, 640, 480, 16},   {0x112, 640, 480, 24},   {0x113, 800, 600, 15},
    {0x114, 800, 600, 16},   {0x115, 800, 600, 24},   {0x116, 1024, 768, 15},
    {0x117, 1024, 768, 16},  {0x118, 1024, 768, 24},  {0x119, 1280, 1024, 15},
    {0x11A, 1280, 1024, 16}, {0x11B, 1280, 1024, 24}, {0x120, 320, 200, 32},
    {0x121, 640, 480, 32},   {0x122, 800, 600, 32},   {0x123, 1024, 768, 32},
    {0x124, 1280, 1024, 32},
};

constexpr size_t maxmodes = 1024;

std::string lower(std::string_view s)
{
    std::string r(s);
    for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

// A decimal number of the whole text.
template <typename T>
bool number(std::string_view text, T& value)
{
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// A byte count: decimal, optionally followed by K, M or G (1024-based).
bool bytecount(std::string_view text, uint64_t& value)
{
    uint64_t unit = 1;
    if (!text.empty()) {
        switch (std::toupper(static_cast<unsigned char>(text.back()))) {
        case 'K': unit = 1ull << 10; break;
        case 'M': unit = 1ull << 20; break;
        case 'G': unit = 1ull << 30; break;
        default: break;
        }
        if (unit != 1) text.remove_suffix(1);
    }
    uint64_t n;
    if (!number(text, n) || n > (~0ull >> 2) / unit) return false;
    value = n * unit;
    return true;
}

bool flag(std::string_view text, bool& value)
{
    if (text == "1" || text == "on" || text == "yes") { value = true; return true; }
    if (text == "0" || text == "off" || text == "no") { value = false; return true; }
    return false;
}

bool parsemode(std::string_view item, VideoMode& mode)
{
    size_t colon = item.find(':');
    std::string_view size = item.substr(0, colon);
    uint32_t w, h, b, pitch = 0;
    size_t x1 = size.find('x');
    if (x1 == std::string_view::npos) return false;
    size_t x2 = size.find('x', x1 + 1);
    if (x2 == std::string_view::npos) return false;
    if (!number(size.substr(0, x1), w) || !number(size.substr(x1 + 1, x2 - x1 - 1), h) ||
        !number(size.substr(x2 + 1), b))
        return false;
    if (w == 0 || h == 0 || w > 16384 || h > 16384) return false;
    uint8_t bpp = detail::bytesperpixel(static_cast<uint16_t>(b));
    if (bpp == 0) return false;
    uint32_t row = w * bpp;
    if (colon != std::string_view::npos) {
        if (!number(item.substr(colon + 1), pitch) || pitch == 0 || pitch < row) return false;
    }
    if (row > 65535 || pitch > 65535) return false;
    mode = VideoMode{static_cast<uint16_t>(w), static_cast<uint16_t>(h), static_cast<uint16_t>(b),
                     static_cast<uint16_t>(pitch)};
    return true;
}

bool parsetime(std::string_view text, uint32_t& ms)
{
    // HH:MM:SS, optionally .hh (hundredths)
    uint32_t h, m, s, hh = 0;
    if (text.size() < 8 || text[2] != ':' || text[5] != ':') return false;
    if (!number(text.substr(0, 2), h) || !number(text.substr(3, 2), m) ||
        !number(text.substr(6, 2), s))
        return false;
    if (text.size() > 8) {
        if (text.size() != 11 || text[8] != '.' || !number(text.substr(9, 2), hh)) return false;
    }
    if (h > 23 || m > 59 || s > 59) return false;
    ms = ((h * 60 + m) * 60 + s) * 1000 + hh * 10;
    return true;
}

} // namespace

std::vector<VideoMode> defaultmodes()
{
    std::vector<VideoMode> modes;
    for (const auto& d : defaulttable) modes.push_back(VideoMode{d.width, d.height, d.bits, 0});
    return modes;
}

namespace detail {

uint8_t bytesperpixel(uint16_t bits)
{
    switch (bits) {
    case 8: return 1;
    case 15:
    case 16: return 2;
    case 24: return 3;
    case 32: return 4;
    default: return 0;
    }
}

std::vector<ModeDef> resolvemodes(const Settings& settings)
{
    std::vector<ModeDef> result;
    auto add = [&](uint16_t number, const VideoMode& m) {
        uint8_t bpp = bytesperpixel(m.bits);
        uint16_t pitch = m.pitch ? m.pitch : static_cast<uint16_t>(m.width * bpp);
        result.push_back(ModeDef{number, m.width, m.height, m.bits, pitch, bpp});
    };
    if (settings.custommodes) {
        for (size_t i = 0; i < settings.modes.size() && i < maxmodes; ++i)
            add(static_cast<uint16_t>(0x100 + i), settings.modes[i]);
    } else {
        for (const auto& d : defaulttable) add(d.number, VideoMode{d.width, d.height, d.bits, 0});
    }
    return result;
}

uint16_t keyword(std::string_view rawname)
{
    std::string name = lower(rawname);
    static const std::map<std::string, uint16_t> named = {
        {"esc", 0x011B},   {"enter", 0x1C0D}, {"space", 0x3920}, {"home", 0x4700},
        {"end", 0x4F00},   {"left", 0x4B00},  {"right", 0x4D00}, {"up", 0x4800},
        {"down", 0x5000},  {"pgup", 0x4900},  {"pgdn", 0x5100},  {"f1", 0x3B00},
        {"f2", 0x3C00},    {"f3", 0x3D00},    {"f4", 0x3E00},    {"f5", 0x3F00},
        {"f6", 0x4000},    {"f7", 0x4100},    {"f8", 0x4200},    {"f9", 0x4300},
        {"f10", 0x4400},
    };
    if (auto it = named.find(name); it != named.end()) return it->second;
    if (name.size() == 1) {
        char c = name[0];
        if (c >= '1' && c <= '9') return static_cast<uint16_t>(((c - '1' + 2) << 8) | c);
        if (c == '0') return 0x0B30;
        if (c >= 'a' && c <= 'z') {
            // scan codes of the letter keys, a to z
            static const uint8_t scan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                             0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                             0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
            return static_cast<uint16_t>((scan[c - 'a'] << 8) | c);
        }
    }
    if (name.size() == 4 && std::all_of(name.begin(), name.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c));
        })) {
        uint16_t v = 0;
        std::from_chars(name.data(), name.data() + 4, v, 16);
        return v;
    }
    return 0;
}

bool parsekeyscript(std::string_view text, std::vector<ScriptKey>& keys, std::string& error)
{
    keys.clear();
    if (text.empty()) return true;
    size_t start = 0;
    while (true) {
        size_t comma = text.find(',', start);
        std::string_view item = text.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                                                 : comma - start);
        ScriptKey k{0, false, 0};
        size_t at = item.find('@');
        std::string_view name = item.substr(0, at);
        k.key = keyword(name);
        bool good = k.key != 0;
        if (good && at != std::string_view::npos) {
            k.timed = true;
            good = number(item.substr(at + 1), k.atms);
        }
        if (!good || name.empty()) {
            error = "bad key in keys=: \"" + std::string(item) + "\"";
            return false;
        }
        keys.push_back(k);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return true;
}

} // namespace detail

bool parsesettings(std::string_view text, Settings& settings, std::string& error)
{
    Settings s = settings;
    size_t i = 0;
    while (i < text.size()) {
        if (std::isspace(static_cast<unsigned char>(text[i]))) { ++i; continue; }
        size_t end = i;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
        std::string_view item = text.substr(i, end - i);
        i = end;
        size_t eq = item.find('=');
        if (eq == std::string_view::npos || eq == 0) {
            error = "machine setting without a value: \"" + std::string(item) + "\"";
            return false;
        }
        std::string key = lower(item.substr(0, eq));
        std::string_view value = item.substr(eq + 1);
        std::string lvalue = lower(value);
        bool good = true;
        uint64_t n = 0;
        uint32_t n32 = 0;
        if (key == "display") {
            if (lvalue == "auto") s.display = Settings::Display::automatic;
            else if (lvalue == "window") s.display = Settings::Display::window;
            else if (lvalue == "headless") s.display = Settings::Display::headless;
            else good = false;
        } else if (key == "card") {
            if (lvalue == "vbe2") s.card = Settings::Card::vbe2;
            else if (lvalue == "vga") s.card = Settings::Card::vga;
            else good = false;
        } else if (key == "modes") {
            std::vector<VideoMode> modes;
            size_t start = 0;
            while (good) {
                size_t comma = value.find(',', start);
                std::string_view m = value.substr(start, comma == std::string_view::npos
                                                             ? std::string_view::npos
                                                             : comma - start);
                VideoMode mode{};
                if (!parsemode(lower(m), mode)) {
                    error = "bad mode in modes=: \"" + std::string(m) + "\"";
                    return false;
                }
                modes.push_back(mode);
                if (comma == std::string_view::npos) break;
                start = comma + 1;
            }
            if (modes.size() > maxmodes) good = false;
            s.modes = std::move(modes);
            s.custommodes = true;
        } else if (key == "gran") {
            good = number(value, n32) && n32 >= 1 && n32 <= 64 && 64 % n32 == 0;
            if (good) s.granularitykb = static_cast<uint16_t>(n32);
        } else if (key == "vram") {
            good = number(value, n32) && n32 >= 1 && n32 <= 256;
            if (good) s.vrammb = n32;
        } else if (key == "heap") {
            good = bytecount(value, n) && n <= (1ull << 30);
            if (good) s.heapbytes = static_cast<uint32_t>(n);
        } else if (key == "xms") {
            good = bytecount(value, n) && n <= (16ull << 30);
            if (good) s.xmsbytes = n;
        } else if (key == "cpu") {
            if (lvalue == "8086" || lvalue == "8088") s.cpu = Settings::Cpu::i8086;
            else if (lvalue == "286" || lvalue == "80286") s.cpu = Settings::Cpu::i286;
            else if (lvalue == "386" || lvalue == "80386") s.cpu = Settings::Cpu::i386;
            else good = false;
        } else if (key == "keys") {
            std::vector<detail::ScriptKey> keys;
            if (!detail::parsekeyscript(value, keys, error)) return false;
            s.keys = std::string(value);
        } else if (key == "clock") {
            if (lvalue == "auto") s.clock = Settings::Clock::automatic;
            else if (lvalue == "virtual") s.clock = Settings::Clock::virtualclock;
            else if (lvalue == "real") s.clock = Settings::Clock::real;
            else good = false;
        } else if (key == "time") {
            good = parsetime(value, n32);
            if (good) s.startms = n32;
        } else if (key == "limit") {
            good = number(value, n32);
            if (good) s.limit = n32;
        } else if (key == "readerror") {
            size_t at = value.find('@');
            uint32_t code = 0, offset = 0;
            good = at != std::string_view::npos && number(value.substr(0, at), code) && code >= 1 &&
                   code <= 255 && number(value.substr(at + 1), offset);
            if (good) {
                s.readerror = true;
                s.readerrornumber = static_cast<uint16_t>(code);
                s.readerroroffset = offset;
            }
        } else if (key == "shots") {
            good = !value.empty();
            if (good) s.shotsdir = std::string(value);
        } else if (key == "shot") {
            good = !value.empty();
            if (good) s.shotfile = std::string(value);
        } else if (key == "scale") {
            good = number(value, n32) && n32 <= 16;
            if (good) s.scale = n32;
        } else if (key == "fullscreen") {
            good = flag(lvalue, s.fullscreen);
        } else if (key == "aspect") {
            good = flag(lvalue, s.aspect);
        } else {
            error = "unknown machine setting: \"" + std::string(item.substr(0, eq)) + "\"";
            return false;
        }
        if (!good) {
            error = "bad value for machine setting " + key + ": \"" + std::string(value) + "\"";
            return false;
        }
    }
    settings = std::move(s);
    return true;
}

} // namespace pc
