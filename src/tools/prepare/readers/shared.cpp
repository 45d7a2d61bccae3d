// What several readers share: the EXIF orientation, straight alpha from
// premultiplied, and standard error kept from a library's own messages.
#include "tools/prepare/readers/readers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define SELFSHOW_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SELFSHOW_SANITIZED 1
#endif
#endif

namespace tools::convert {
namespace {

uint32_t get16(const uint8_t* p, bool big)
{
    return big ? static_cast<uint32_t>(p[0] << 8 | p[1]) : static_cast<uint32_t>(p[1] << 8 | p[0]);
}
uint32_t get32(const uint8_t* p, bool big)
{
    return big ? get16(p, true) << 16 | get16(p + 2, true) : get16(p + 2, false) << 16 | get16(p, false);
}

} // namespace

int exiforientation(const uint8_t* p, size_t n)
{
    if (n >= 6 && std::memcmp(p, "Exif\0\0", 6) == 0) {
        p += 6;
        n -= 6;
    }
    if (n < 8) return 1;
    const bool big = p[0] == 'M' && p[1] == 'M';
    if (!big && !(p[0] == 'I' && p[1] == 'I')) return 1;
    const uint32_t ifd = get32(p + 4, big);
    if (ifd > n - 2) return 1;
    const uint32_t entries = get16(p + ifd, big);
    for (uint32_t i = 0; i < entries; i++) {
        const size_t at = static_cast<size_t>(ifd) + 2 + 12 * static_cast<size_t>(i);
        if (at + 12 > n) break;
        if (get16(p + at, big) == 0x112 && get16(p + at + 2, big) == 3) {
            const uint32_t v = get16(p + at + 8, big);
            return v >= 1 && v <= 8 ? static_cast<int>(v) : 1;
        }
    }
    return 1;
}

Hushed::Hushed()
{
#ifndef SELFSHOW_SANITIZED
    std::fflush(stderr);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    saved = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (saved >= 0) ::dup2(null, 2);
    ::close(null);
#endif
}

Hushed::~Hushed()
{
    if (saved < 0) return;
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
}

} // namespace tools::convert

// What the libraries keep that a sanitizer build is not to report as leaks:
// fontconfig (drawing an SVG's text) keeps what it learns of the fonts until
// the process ends; libheif 1.15's AV1 decoder leaves the data of a frame
// that fails to decode (a few dozen bytes a damaged file) with dav1d.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:libdav1d.so\n";
}

namespace tools::convert {

void unpremultiply(Still& s)
{
    if (s.kind != Still::Kind::rgba) return;
    const size_t pixels = static_cast<size_t>(s.width) * s.height;
    if (s.depth == 16) {
        for (size_t i = 0; i < pixels; i++) {
            uint16_t v[4];
            std::memcpy(v, &s.pixels[8 * i], 8);
            if (v[3] == 0 || v[3] == 65535) continue;
            for (int k = 0; k < 3; k++)
                v[k] = static_cast<uint16_t>(std::min<uint32_t>(65535, (v[k] * 65535u + v[3] / 2) / v[3]));
            std::memcpy(&s.pixels[8 * i], v, 8);
        }
        return;
    }
    for (size_t i = 0; i < pixels; i++) {
        uint8_t* p = &s.pixels[4 * i];
        if (p[3] == 0 || p[3] == 255) continue;
        for (int k = 0; k < 3; k++)
            p[k] = static_cast<uint8_t>(std::min<uint32_t>(255, (p[k] * 255u + p[3] / 2) / p[3]));
    }
}

} // namespace tools::convert
