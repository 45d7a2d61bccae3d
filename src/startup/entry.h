// The viewer's entry point and its switches.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace selfshow {

// The program: reads the switches, shows the payload, ends the process.
void viewermain();

// Integer parse of a switch argument: blanks, sign, decimal or "$" hex, all
// of the text; a signed 32-bit result.
std::optional<int32_t> parseinteger(std::string_view text);
std::optional<double> parsereal(std::string_view text);
// "a"-"z" and the country table for 128-165.
std::string upcase(std::string_view text);

} // namespace selfshow
