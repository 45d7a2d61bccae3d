// Machine settings: "K=V K=V ..." from SELFSHOW_MACHINE and --machine.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <span>

#include "platform/keys.h"
#include "platform/machine_impl.h"

namespace pc {

namespace {

struct DefaultMode {
    uint16_t number, width, height, bits;
};

constexpr DefaultMode defaulttable[] = {
    {0x100, 640, 400, 8},    {0x101, 640, 480, 8},    {0x103, 800, 600, 8},    {0x105, 1024, 768, 8},
    {0x107, 1280, 1024, 8},  {0x10D, 320, 200, 15},   {0x10E, 320, 200, 16},   {0x10F, 320, 200, 24},
    {0x110, 640, 480, 15},   {0x111, 640, 480, 16},   {0x112, 640, 480, 24},   {0x113, 800, 600, 15},
    {0x114, 800, 600, 16},   {0x115, 800, 600, 24},   {0x116, 1024, 768, 15},  {0x117, 1024, 768, 16},
    {0x118, 1024, 768, 24},  {0x119, 1280, 1024, 15}, {0x11A, 1280, 1024, 16}, {0x11B, 1280, 1024, 24},
    {0x120, 320, 200, 32},   {0x121, 640, 480, 32},   {0x122, 800, 600, 32},   {0x123, 1024, 768, 32},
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
template <typename T> bool number(std::string_view text, T& value)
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
    if (text == "1" || text == "on" || text == "yes") {
        value = true;
        return true;
    }
    if (text == "0" || text == "off" || text == "no") {
        value = false;
        return true;
    }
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
    if (!number(text.substr(0, 2), h) || !number(text.substr(3, 2), m) || !number(text.substr(6, 2), s)) return false;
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

uint16_t scriptkey(std::string_view name)
{
    if (uint16_t word = namedkey(name)) return word;
    // four hex digits: the word itself
    if (name.size() == 4 &&
        std::all_of(name.begin(), name.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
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
        std::string_view item =
            text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        ScriptKey k{0, false, 0};
        size_t at = item.find('@');
        std::string_view name = item.substr(0, at);
        k.key = scriptkey(name);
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

namespace {

template <typename T> struct Choice {
    std::string_view name;
    T value;
};

// One of the named values, in any case.
template <typename T, size_t N> bool choose(std::string_view value, const Choice<T> (&choices)[N], T& result)
{
    std::string name = lower(value);
    for (const auto& c : choices)
        if (name == c.name) {
            result = c.value;
            return true;
        }
    return false;
}

constexpr Choice<Settings::Display> displays[] = {{"auto", Settings::Display::automatic},
                                                  {"window", Settings::Display::window},
                                                  {"headless", Settings::Display::headless}};
constexpr Choice<Settings::Card> cards[] = {{"vbe2", Settings::Card::vbe2}, {"vga", Settings::Card::vga}};
constexpr Choice<Settings::Cpu> cpus[] = {{"8086", Settings::Cpu::i8086}, {"8088", Settings::Cpu::i8086},
                                          {"286", Settings::Cpu::i286},   {"80286", Settings::Cpu::i286},
                                          {"386", Settings::Cpu::i386},   {"80386", Settings::Cpu::i386}};
constexpr Choice<Settings::Clock> clocks[] = {
    {"auto", Settings::Clock::automatic}, {"virtual", Settings::Clock::virtualclock}, {"real", Settings::Clock::real}};

// The parsers of the keys: false for a bad value, with `error` set when the
// message is to say more than the key and the value.
bool setdisplay(std::string_view v, Settings& s, std::string&) { return choose(v, displays, s.display); }
bool setcard(std::string_view v, Settings& s, std::string&) { return choose(v, cards, s.card); }
bool setcpu(std::string_view v, Settings& s, std::string&) { return choose(v, cpus, s.cpu); }
bool setclock(std::string_view v, Settings& s, std::string&) { return choose(v, clocks, s.clock); }
bool setfullscreen(std::string_view v, Settings& s, std::string&) { return flag(lower(v), s.fullscreen); }
bool setaspect(std::string_view v, Settings& s, std::string&) { return flag(lower(v), s.aspect); }

bool setmodes(std::string_view value, Settings& s, std::string& error)
{
    std::vector<VideoMode> modes;
    size_t start = 0;
    while (true) {
        size_t comma = value.find(',', start);
        std::string_view m =
            value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        VideoMode mode{};
        if (!parsemode(lower(m), mode)) {
            error = "bad mode in modes=: \"" + std::string(m) + "\"";
            return false;
        }
        modes.push_back(mode);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (modes.size() > maxmodes) return false;
    s.modes = std::move(modes);
    s.custommodes = true;
    return true;
}

bool setgran(std::string_view v, Settings& s, std::string&)
{
    uint32_t n = 0;
    if (!number(v, n) || n < 1 || n > 64 || 64 % n != 0) return false;
    s.granularitykb = static_cast<uint16_t>(n);
    return true;
}

bool setvram(std::string_view v, Settings& s, std::string&)
{
    uint32_t n = 0;
    if (!number(v, n) || n < 1 || n > 256) return false;
    s.vrammb = n;
    return true;
}

bool setheap(std::string_view v, Settings& s, std::string&)
{
    uint64_t n = 0;
    if (!bytecount(v, n) || n > (1ull << 30)) return false;
    s.heapbytes = static_cast<uint32_t>(n);
    return true;
}

bool setxms(std::string_view v, Settings& s, std::string&)
{
    uint64_t n = 0;
    if (!bytecount(v, n) || n > (16ull << 30)) return false;
    s.xmsbytes = n;
    return true;
}

bool setkeys(std::string_view v, Settings& s, std::string& error)
{
    std::vector<detail::ScriptKey> keys;
    if (!detail::parsekeyscript(v, keys, error)) return false;
    s.keys = std::string(v);
    return true;
}

bool settime(std::string_view v, Settings& s, std::string&) { return parsetime(v, s.startms); }

bool setlimit(std::string_view v, Settings& s, std::string&) { return number(v, s.limit); }

bool setreaderror(std::string_view v, Settings& s, std::string&)
{
    size_t at = v.find('@');
    uint32_t code = 0, offset = 0;
    if (at == std::string_view::npos || !number(v.substr(0, at), code) || code < 1 || code > 255 ||
        !number(v.substr(at + 1), offset))
        return false;
    s.readerror = true;
    s.readerrornumber = static_cast<uint16_t>(code);
    s.readerroroffset = offset;
    return true;
}

bool setshots(std::string_view v, Settings& s, std::string&)
{
    if (v.empty()) return false;
    s.shotsdir = std::string(v);
    return true;
}

bool setshot(std::string_view v, Settings& s, std::string&)
{
    if (v.empty()) return false;
    s.shotfile = std::string(v);
    return true;
}

bool setthreads(std::string_view v, Settings& s, std::string&)
{
    uint32_t n = 0;
    if (!number(v, n) || n < 1 || n > 2) return false;
    s.threads = n;
    return true;
}

bool setsimd(std::string_view v, Settings& s, std::string&) { return flag(lower(v), s.simd); }

// Seconds, with up to three decimals: 0 to 3600.
bool setinterval(std::string_view v, Settings& s, std::string&)
{
    const size_t point = v.find('.');
    uint32_t whole = 0, thousandths = 0;
    if (!number(v.substr(0, point), whole) || whole > 3600) return false;
    if (point != std::string_view::npos) {
        std::string_view fraction = v.substr(point + 1);
        if (fraction.empty() || fraction.size() > 3 || !number(fraction, thousandths)) return false;
        for (size_t i = fraction.size(); i < 3; ++i) thousandths *= 10;
    }
    const uint32_t ms = whole * 1000 + thousandths;
    if (ms > 3600u * 1000u) return false;
    s.intervalms = ms;
    return true;
}

bool setscale(std::string_view v, Settings& s, std::string&)
{
    uint32_t n = 0;
    if (!number(v, n) || n > 16) return false;
    s.scale = n;
    return true;
}

constexpr SettingKey settingtable[] = {
    {"display", "auto|window|headless", "auto", "where the screen goes (auto: a window when there is a display)",
     setdisplay},
    {"scale", "N", "0", "the window shows every pixel as N x N (0: the largest that fits the desktop)", setscale},
    {"fullscreen", "0|1", "0", "the window takes the whole screen, the picture scaled by whole multiples",
     setfullscreen},
    {"aspect", "0|1", "0", "320x200, 640x400 and 320x480 are shown with the 4:3 shape of a CRT", setaspect},
    {"card", "vbe2|vga", "vbe2", "a VESA 2.0 card, or plain VGA without a VESA BIOS", setcard},
    {"modes", "WxHxB[:PITCH],...", "the VBE 2.0 list", "the card's VESA mode list, numbered from 100h", setmodes},
    {"gran", "KB", "64", "window granularity (1-64, a divisor of 64)", setgran},
    {"vram", "MB", "8", "video memory (1-256)", setvram},
    {"heap", "SIZE", "512K", "conventional memory (bytes, or with a K, M or G suffix)", setheap},
    {"xms", "SIZE", "512M", "extended memory (0: no driver)", setxms},
    {"cpu", "8086|286|386", "386", "the processor", setcpu},
    {"threads", "1|2", "2", "threads of the host that decode a PNG picture (2 only where the host has two cores)",
     setthreads},
    {"simd", "0|1", "1", "the host processor's vector instructions in the inner loops where it has them (0: none)",
     setsimd},
    {"keys", "SCRIPT", "", "scripted keys, comma-separated; NAME@MS presses the key at MS milliseconds", setkeys},
    {"clock", "auto|virtual|real", "auto", "the clock (auto: virtual headless, real in a window)", setclock},
    {"time", "HH:MM:SS[.hh]", "12:00:00", "the time of day when the run starts", settime},
    {"limit", "N", "100000", "presentation points before a headless run is ended with Esc", setlimit},
    {"readerror", "N@OFFSET", "", "make the read of the program's own file at OFFSET fail with DOS error N",
     setreaderror},
    {"shots", "DIR", "", "write a PNG capture at every presentation point", setshots},
    {"shot", "FILE", "", "write a PNG capture of the last presentation point", setshot},
    {"interval", "SECONDS", "", "a slideshow: Enter ends each still that long after it is shown (0: never)",
     setinterval},
};

} // namespace

std::span<const SettingKey> settingkeys() { return settingtable; }

bool environmentsettings(Settings& settings, std::string& error)
{
    const char* text = std::getenv("SELFSHOW_MACHINE");
    if (!text || parsesettings(text, settings, error)) return true;
    error = "SELFSHOW_MACHINE: " + error;
    return false;
}

bool parsesettings(std::string_view text, Settings& settings, std::string& error)
{
    Settings s = settings;
    size_t i = 0;
    while (i < text.size()) {
        if (std::isspace(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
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
        const SettingKey* setting = nullptr;
        for (const auto& k : settingtable)
            if (k.key == key) setting = &k;
        if (!setting) {
            error = "unknown machine setting: \"" + std::string(item.substr(0, eq)) + "\"";
            return false;
        }
        error.clear();
        if (!setting->parse(value, s, error)) {
            if (error.empty()) error = "bad value for machine setting " + key + ": \"" + std::string(value) + "\"";
            return false;
        }
    }
    settings = std::move(s);
    return true;
}

} // namespace pc
