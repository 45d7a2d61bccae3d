// Fatal errors, the exit handler, the row-store error hook and the hexadecimal
// formatters of the reports.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace selfshow {

// Text mode 3, "Error: " + message, exit code 0.
[[noreturn]] void fatalerror(std::string_view message);

// Reports a run-time failure while a picture or an animation is on screen.
void activateexithandler();
void deactivateexithandler();

// Error procedure of every store the viewer creates.
void storeerrorhook(uint8_t errorclass, uint16_t code, const std::string& message);

std::string hex2(uint8_t value);
std::string hex4(uint16_t value);
std::string hex8(uint32_t value);
// Writes n bytes as hex2 pairs, no separators, no line end.
void hexdump(const void* address, uint16_t n);

// Writes text and a line end on standard output.
void writeln(std::string_view text);

// Integer division that fails as the processor does: run-time failure 200.
int32_t checkeddiv(int32_t a, int32_t b);

} // namespace selfshow
