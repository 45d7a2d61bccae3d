// Console text: lines, the fatal error report, the store report, hex digits.
// A report that ends the program first takes the exit procedure away, so
// that the exit handler does not report the end a second time.
#include "base/console.h"

#include "platform/pc.h"

namespace selfshow {

namespace {

constexpr char hexdigits[] = "0123456789ABCDEF";

// Store error groups, by code div 10000.
constexpr char classname[][10] = {"fatal", "non-fatal", "warning", "message", "no error", "", ""};

} // namespace

void writeln(std::string_view text)
{
    std::string line(text);
    line += '\n';
    pc::write(line);
}

void fatalerror(std::string_view message)
{
    pc::setexitproc(nullptr);
    pc::textmode3();
    writeln("Error: " + std::string(message));
    pc::halt(0);
}

void storeerrorhook(uint8_t errorclass, uint16_t code, const std::string& message)
{
    uint16_t group = code / 10000;
    uint16_t number = code % 10000;
    pc::textmode3();
    writeln("Whoops, OPLARRAY error " + std::to_string(number) + " has occurred!");
    writeln(std::string("This is of error class: ") + classname[group]);
    if (errorclass == 10)
        writeln("Large array error: " + pc::storeerrortext(code));
    else
        writeln(message);
    pc::setexitproc(nullptr);
    pc::halt(0);
}

std::string hex2(uint8_t value) { return {hexdigits[value >> 4], hexdigits[value & 15]}; }

std::string hex4(uint16_t value) { return hex2(static_cast<uint8_t>(value >> 8)) + hex2(static_cast<uint8_t>(value)); }

std::string hex8(uint32_t value)
{
    return hex4(static_cast<uint16_t>(value >> 16)) + hex4(static_cast<uint16_t>(value));
}

void hexdump(const void* address, uint16_t n)
{
    const auto* bytes = static_cast<const uint8_t*>(address);
    std::string text;
    text.reserve(2u * n);
    for (uint16_t i = 0; i < n; ++i) text += hex2(bytes[i]);
    pc::write(text);
}

} // namespace selfshow
