// The writers of the screen, shared by the still pictures and the animation
// decoders: runs of bytes and of pixel patterns, rows of a VESA mode through
// the bank window, the 64 KB window of the BIOS modes, and the planes of the
// planar 320x480 mode.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "base/state.h"

#if defined(__x86_64__) && !defined(__EMSCRIPTEN__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define SELFSHOW_MASKEDRUNS 1
// The functions that move runs with AVX-512's masked moves, called only
// where pc::hostcpu() says the host has them.
#define SELFSHOW_MASKEDTARGET gnu::target("avx2,avx512f,avx512bw,avx512vl,bmi2")
#else
#define SELFSHOW_MASKEDRUNS 0
#endif

namespace selfshow {

// ------------------------------------------------------------ runs
// Largest run a packet can make: 128 pixels of 4 bytes.
constexpr uint32_t maxrun = 512;

// Runs of a packet are short: up to 32 bytes they are moved with two
// overlapping moves of 4, 8 or 16 bytes, the shortest lengths tested first;
// up to 256 in 16-byte steps, the last overlapping the one before.  (A
// bounded memcpy or memset would be inlined as a string instruction, whose
// start-up costs more than such a run.)  Longer runs go to memcpy and memset.
inline void copyrun(uint8_t* out, const uint8_t* source, uint32_t n)
{
    if (n < 8) {
        if (n >= 4) {
            uint32_t a, b;
            std::memcpy(&a, source, 4);
            std::memcpy(&b, source + n - 4, 4);
            std::memcpy(out, &a, 4);
            std::memcpy(out + n - 4, &b, 4);
        } else if (n > 0) {
            const uint8_t first = source[0], middle = source[n / 2], last = source[n - 1];
            out[0] = first;
            out[n / 2] = middle;
            out[n - 1] = last;
        }
    } else if (n <= 16) {
        uint64_t a, b;
        std::memcpy(&a, source, 8);
        std::memcpy(&b, source + n - 8, 8);
        std::memcpy(out, &a, 8);
        std::memcpy(out + n - 8, &b, 8);
    } else if (n <= 32) {
        uint8_t a[16], b[16];
        std::memcpy(a, source, 16);
        std::memcpy(b, source + n - 16, 16);
        std::memcpy(out, a, 16);
        std::memcpy(out + n - 16, b, 16);
    } else if (n <= 256) {
        for (uint32_t i = 0; i + 16 < n; i += 16) std::memcpy(out + i, source + i, 16);
        std::memcpy(out + n - 16, source + n - 16, 16);
    } else {
        std::memcpy(out, source, n);
    }
}

// n bytes from out on, the bytes of `pattern` in turn (a pattern of 1, 2 or
// 4 bytes repeated).  Out of line: long runs are few, and kept apart they
// leave the short ones' code lean.
void fillpattern(uint8_t* out, uint64_t pattern, uint32_t n);

// Up to 32 bytes of such a pattern, n a multiple of its period, with two
// overlapping stores.
inline void fillshort(uint8_t* out, uint64_t pattern, uint32_t n)
{
    if (n < 8) {
        if (n >= 4) {
            const auto word = static_cast<uint32_t>(pattern);
            std::memcpy(out, &word, 4);
            std::memcpy(out + n - 4, &word, 4);
        } else if (n >= 2) {
            const auto pair = static_cast<uint16_t>(pattern);
            std::memcpy(out, &pair, 2);
            std::memcpy(out + n - 2, &pair, 2);
        } else if (n == 1) {
            *out = static_cast<uint8_t>(pattern);
        }
    } else if (n <= 16) {
        std::memcpy(out, &pattern, 8);
        std::memcpy(out + n - 8, &pattern, 8);
    } else {
        const uint64_t twice[2] = {pattern, pattern};
        std::memcpy(out, twice, 16);
        std::memcpy(out + n - 16, twice, 16);
    }
}

// n bytes of such a pattern, n a multiple of its period.
inline void fillbytes(uint8_t* out, uint64_t pattern, uint32_t n)
{
    if (n <= 32)
        fillshort(out, pattern, n);
    else
        fillpattern(out, pattern, n);
}

inline void fillrun(uint8_t* out, uint8_t value, uint32_t n) { fillbytes(out, value * 0x0101010101010101ull, n); }

// How the decoders move a run: PlainRuns as above, with branches on its
// length; MaskedRuns, where the host has AVX-512, one masked load and store
// for any run of up to 32 bytes, and no branch on its length.
struct PlainRuns {
    static void copy(uint8_t* out, const uint8_t* source, uint32_t n) { copyrun(out, source, n); }
    static void fill(uint8_t* out, uint64_t pattern, uint32_t n) { fillbytes(out, pattern, n); }
};

#if SELFSHOW_MASKEDRUNS
struct MaskedRuns {
    [[SELFSHOW_MASKEDTARGET]] static void copy(uint8_t* out, const uint8_t* source, uint32_t n)
    {
        if (n <= 32) {
            // (the masked load reads no byte past the run's: none can fault)
            const __mmask32 k = _bzhi_u32(0xFFFFFFFFu, n);
            _mm256_mask_storeu_epi8(out, k, _mm256_maskz_loadu_epi8(k, source));
        } else {
            copyrun(out, source, n);
        }
    }
    [[SELFSHOW_MASKEDTARGET]] static void fill(uint8_t* out, uint64_t pattern, uint32_t n)
    {
        if (n <= 32)
            _mm256_mask_storeu_epi8(out, _bzhi_u32(0xFFFFFFFFu, n),
                                    _mm256_set1_epi64x(static_cast<long long>(pattern)));
        else
            fillpattern(out, pattern, n);
    }
};
#endif

// count pixels of `size` bytes each, all equal to pixel, into out.
template <class Runs = PlainRuns>
inline void spreadpixel(uint8_t* out, const uint8_t* pixel, uint32_t size, uint32_t count)
{
    switch (size) {
    case 1: Runs::fill(out, pixel[0] * 0x0101010101010101ull, count); return;
    case 2: Runs::fill(out, (pixel[0] | (pixel[1] << 8)) * 0x0001000100010001ull, 2 * count); return;
    case 4: {
        uint32_t word;
        std::memcpy(&word, pixel, 4);
        if constexpr (std::is_same_v<Runs, PlainRuns>)
            fillpattern(out, word * 0x0000000100000001ull, 4 * count); // (runs of 4-byte pixels are long)
        else
            Runs::fill(out, word * 0x0000000100000001ull, 4 * count);
        return;
    }
    default:
        for (uint32_t i = 0; i < count; ++i, out += size) std::memcpy(out, pixel, size);
        return;
    }
}

// Source pixels of 3 bytes into screen pixels of 4, the fourth byte 0.
void widenpixels(uint8_t* out, const uint8_t* source, uint32_t count);

// ------------------------------------------------------------ VESA modes
// A 32-bit video offset is a bank (high 16 bits) and an offset inside the
// window (low 16 bits); runs that pass a bank boundary go on in the next
// bank.  The window is taken (takewindow) before a drawing or a chunk writes
// through it, and again whenever the bank changes.
void takewindow();
// Programs the window to show `bank`, unless it shows it already.
void selectbank(uint16_t bank);
// n bytes from video offset `address` on, across as many banks as they reach.
void vesaput(uint32_t address, const uint8_t* source, uint32_t n);

// One screen row of a VESA mode: its bank is selected once, and the runs that
// stay in that bank are copied straight into the window.  A run that leaves
// the bank goes through the bank switches, and the rest of the row after it
// too (its room becomes 0): so the bank is tested once per row, not per run.
// Kept in the decoders' registers.
struct VesaLine {
    uint32_t start;
    uint16_t bank;
    uint8_t* base;
    uint32_t room; // bytes from the row's start to the end of its bank, while it is shown
};
VesaLine openline(uint32_t address);
inline bool staysinbank(const VesaLine& line, uint32_t x, uint32_t n) { return x + n <= line.room; }
template <class Runs = PlainRuns> inline void lineput(VesaLine& line, uint32_t x, const uint8_t* source, uint32_t n)
{
    if (staysinbank(line, x, n)) {
        Runs::copy(line.base + x, source, n);
    } else {
        vesaput(line.start + x, source, n);
        line.room = 0;
    }
}
void linefillacross(VesaLine line, uint32_t x, uint8_t value, uint32_t n);
inline void linefill(VesaLine& line, uint32_t x, uint8_t value, uint32_t n)
{
    if (staysinbank(line, x, n)) {
        fillrun(line.base + x, value, n);
    } else {
        linefillacross(line, x, value, n);
        line.room = 0;
    }
}
// count pixels of `size` bytes, all equal to pixel, from byte x of the line
// (count * size at most maxrun).
void linepixelsacross(VesaLine line, uint32_t x, const uint8_t* pixel, uint32_t size, uint32_t count);
template <class Runs = PlainRuns>
inline void linepixels(VesaLine& line, uint32_t x, const uint8_t* pixel, uint32_t size, uint32_t count)
{
    if (staysinbank(line, x, size * count)) {
        spreadpixel<Runs>(line.base + x, pixel, size, count);
    } else {
        linepixelsacross(line, x, pixel, size, count);
        line.room = 0;
    }
}

// ------------------------------------------------------------ BIOS modes
// The modes 13h, 0Dh and 11h write through one 64 KB window: the animation
// decoders let offsets wrap inside it, a still picture is cut at its end.
void wrappedput(uint8_t* window, uint16_t offset, const uint8_t* source, uint32_t n);
void wrappedfill(uint8_t* window, uint16_t offset, uint8_t value, uint32_t n);
template <class Runs = PlainRuns>
inline void windowput(uint8_t* window, uint16_t offset, const uint8_t* source, uint32_t n)
{
    if (offset + n <= 65536)
        Runs::copy(window + offset, source, n);
    else
        wrappedput(window, offset, source, n);
}
template <class Runs = PlainRuns> inline void windowfill(uint8_t* window, uint16_t offset, uint8_t value, uint32_t n)
{
    if (offset + n <= 65536)
        Runs::fill(window + offset, value * 0x0101010101010101ull, n);
    else
        wrappedfill(window, offset, value, n);
}
// n bytes at `offset`; what lies past the window's end is not written.
void clippedput(uint8_t* window, uint32_t offset, const uint8_t* source, uint32_t n);

// ------------------------------------------------------------ planar mode
// Plane tables for the screen columns x0..x1 of one row.
void setplanetables(uint16_t x0, uint16_t x1);
// Writes the run of the plane tables at rowstart ((row + yoffset) * 80):
// screen column x shows source byte 2 * (x - x0).
void planarscatter(uint16_t rowstart, const uint8_t* source);
// One row at rowstart: screen pixels a..b set to v, and a run of n screen
// pixels from x showing source bytes 0, 2, 4, ...
void planarfill(uint16_t rowstart, uint32_t a, uint32_t b, uint8_t v);
void planarrun(uint16_t rowstart, uint32_t x, uint32_t n, const uint8_t* source);

} // namespace selfshow
