// What makes a file one of our viewer stubs: a mark in its data, the prefix
// below followed by the target it is for ("linux", "windows") and a 0 byte.
// The packer looks for it before it packs with a stub (targets.h:
// stubtarget), so that a file that is not a viewer stub is never made into
// a packed "executable".
//
// The packer keeps the prefix complemented and restores it only when it
// looks, so that its own file holds no mark and is no stub.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace tools::stubmark {

inline constexpr std::string_view prefix = "\x7F"
                                           "selfshow viewer stub for ";

// The whole mark of a stub for `target` (a literal), as the stub holds it.
template <size_t N> consteval std::array<char, prefix.size() + N> of(const char (&target)[N])
{
    std::array<char, prefix.size() + N> mark{};
    for (size_t i = 0; i < prefix.size(); ++i) mark[i] = prefix[i];
    for (size_t i = 0; i < N; ++i) mark[prefix.size() + i] = target[i]; // with its 0
    return mark;
}

// A mark as the packer keeps it: complemented, made at compile time ...
template <size_t N> consteval std::array<unsigned char, N> hide(std::string_view text)
{
    std::array<unsigned char, N> bytes{};
    for (size_t i = 0; i < N; ++i) bytes[i] = static_cast<unsigned char>(~text[i]);
    return bytes;
}
// ... and restored at run time, through a byte the compiler cannot know.
template <size_t N> std::string reveal(const std::array<unsigned char, N>& hidden)
{
    static volatile unsigned char all = 0xFF;
    std::string text(N, '\0');
    for (size_t i = 0; i < N; ++i) text[i] = static_cast<char>(hidden[i] ^ all);
    return text;
}

// The prefix as the packer keeps it.
inline constexpr auto hidden = hide<prefix.size()>(prefix);

} // namespace tools::stubmark
