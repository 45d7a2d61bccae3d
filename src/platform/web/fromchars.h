// emscripten's C++ library (libc++ 14) parses integers with std::from_chars
// but not floating-point numbers.  The browser build gives it the one for
// double that the viewer uses (included before the viewer's text parses by
// cmake/Web.cmake), on the C library's strtod, whose only locale there is
// "C".  It takes what from_chars takes: no spaces, no "+", no "0x".
#pragma once

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>

namespace std {

inline from_chars_result from_chars(const char* first, const char* last, double& value,
                                    chars_format = chars_format::general)
{
    const std::string text(first, last);
    if (text.empty() || text[0] == '+' || text[0] == ' ' || text[0] == '\t' ||
        text.find_first_of("xX") != std::string::npos)
        return {first, errc::invalid_argument};
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) return {first, errc::invalid_argument};
    const char* stop = first + (end - text.c_str());
    if (errno == ERANGE) return {stop, errc::result_out_of_range};
    value = parsed;
    return {stop, errc{}};
}

} // namespace std
