// The console text of the viewer: lines on standard output, the fatal error
// report, the report of a failing record store, and the hexadecimal
// formatters of the reports (upper-case digits, fixed width).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace selfshow {

// Writes text and a line end on standard output.
void writeln(std::string_view text);

// Text mode 3, "Error: " + message, exit code 0.
[[noreturn]] void fatalerror(std::string_view message);

// Error procedure of every store the viewer creates: the store's report,
// then the end of the program.
void storeerrorhook(uint8_t errorclass, uint16_t code, const std::string& message);

std::string hex2(uint8_t value);
std::string hex4(uint16_t value);
std::string hex8(uint32_t value);
// Writes n bytes as hex2 pairs, no separators, no line end.
void hexdump(const void* address, uint16_t n);

} // namespace selfshow
