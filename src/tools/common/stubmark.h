// What makes a file one of our viewer stubs: a mark in its data, the prefix
// below followed by the target it is for ("linux", "windows") and a 0 byte,
// then "version " and the stub's version with a 0 byte.  The packer looks
// for it before it packs with a stub (targets.h: stubtarget), so that a file
// that is not a viewer stub is never made into a packed "executable"; the
// tools read the version from it (stubversion).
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

inline constexpr std::string_view versionword = "version ";

// The whole mark of a stub of `version` for `target` (literals), as the
// stub holds it.
template <size_t N, size_t V>
consteval std::array<char, prefix.size() + N + versionword.size() + V> of(const char (&target)[N],
                                                                          const char (&version)[V])
{
    std::array<char, prefix.size() + N + versionword.size() + V> mark{};
    size_t at = 0;
    for (char c : prefix) mark[at++] = c;
    for (size_t i = 0; i < N; ++i) mark[at++] = target[i]; // with its 0
    for (char c : versionword) mark[at++] = c;
    for (size_t i = 0; i < V; ++i) mark[at++] = version[i]; // with its 0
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
