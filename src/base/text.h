// Text the viewer reads: integers and reals of the switches and headers, and
// upper-casing as DOS does it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace selfshow {

// Integer parse: leading blanks, optional sign, decimal digits or "$" and hex
// digits, all of the text; a signed 32-bit result.
std::optional<int32_t> parseinteger(std::string_view text);
std::optional<double> parsereal(std::string_view text);
// "a"-"z" and, through the country table, characters 128-165.
std::string upcase(std::string_view text);

} // namespace selfshow
