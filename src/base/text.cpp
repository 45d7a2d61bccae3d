// The number parses of the switches and the PPM header, and upper-casing
// through the country table.
#include "base/text.h"

#include <charconv>

#include "platform/pc.h"

namespace selfshow {

// Accepts leading spaces, one optional sign, then decimal digits or '$' with hex digits. Anything
// else, trailing spaces included, gives nullopt rather than a partial value.
std::optional<int32_t> parseinteger(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size()) return std::nullopt;
    uint64_t magnitude = 0;
    if (text[i] == '$') {
        if (++i >= text.size()) return std::nullopt;
        int significant = 0;
        for (; i < text.size(); ++i) {
            char c = text[i];
            int digit = c >= '0' && c <= '9' ? c - '0'
                : c >= 'a' && c <= 'f'       ? c - 'a' + 10
                : c >= 'A' && c <= 'F'       ? c - 'A' + 10
                                             : -1;
            if (digit < 0) return std::nullopt;
            // Leading zeros are not counted, so "$00000000FF" is 255, while a ninth significant
            // digit is refused; magnitude thus stays within 32 bits.
            if (magnitude != 0 || digit != 0) ++significant;
            if (significant > 8) return std::nullopt;
            magnitude = magnitude * 16 + static_cast<uint64_t>(digit);
        }
    } else {
        for (; i < text.size(); ++i) {
            char c = text[i];
            if (c < '0' || c > '9') return std::nullopt;
            magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
            // Tested after each digit, so a long run cannot wrap magnitude. 2147483648 passes here
            // because it is valid after a minus sign.
            if (magnitude > 2147483648ull) return std::nullopt;
        }
        if (!negative && magnitude > 2147483647ull) return std::nullopt;
    }
    uint32_t pattern = static_cast<uint32_t>(magnitude);
    // Unsigned negation is defined for 2147483648 too, which becomes -2147483648. Hex may fill all
    // 32 bits: "$FFFFFFFF" gives -1 and "-$FFFFFFFF" gives 1.
    if (negative) pattern = 0u - pattern;
    return static_cast<int32_t>(pattern);
}

// Checks the syntax by hand before converting, because from_chars alone would also take "inf" and
// "nan".
std::optional<double> parsereal(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    }
    // Digits on one side of the point are enough: "5." and ".5" pass, "." does not.
    if (digits == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        size_t exponentdigits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++exponentdigits;
        if (exponentdigits == 0) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
    std::string number(text.substr(start));
    // from_chars accepts a leading minus but no plus.
    if (number[0] == '+') number.erase(0, 1);
    double value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // A well-formed number outside the range of double, such as "1e999", ends here as nullopt.
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

std::string upcase(std::string_view text)
{
    std::string upper(text);
    for (char& c : upper) {
        // Where char is signed, bytes from 128 up would be negative and miss the country table
        // range below.
        auto byte = static_cast<uint8_t>(c);
        if (byte >= 'a' && byte <= 'z')
            c = static_cast<char>(byte - 'a' + 'A');
        else if (byte >= 128 && byte <= 165)
            c = static_cast<char>(pc::countryupcase(byte));
    }
    return upper;
}

} // namespace selfshow
