// Inside the animation player: the byte budget of the frame being decoded, the
// bounded stream reads of the chunk decoders, the video writers they share and
// the decoders themselves.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "startup/base/reader.h"
#include "startup/base/state.h"

namespace selfshow {

// ------------------------------------------------------------ frame budget
// A decoder never reads beyond its frame: `framerest` counts the bytes of the
// current frame body not consumed yet, cut down to what the payload really
// holds.  A read that wants more throws FrameEnd, which the chunk dispatch
// catches: the frame is drawn as far as its bytes go.
struct FrameEnd {};
extern int32_t framerest;
[[noreturn]] void frameend();

// chunkused is a 32-bit count that wraps, as the PC's does (a palette chunk
// sets it to whatever size its header claims).
inline void countused(uint32_t n)
{
    vs.chunkused = static_cast<int32_t>(static_cast<uint32_t>(vs.chunkused) + n);
}

// Valid bytes of streambuf, and those left from bufpos on.
inline uint32_t bufvalid()
{
    return static_cast<uint32_t>(std::clamp<int32_t>(vs.buflen, 0, static_cast<int32_t>(streambufsize)));
}
inline uint32_t bufavail()
{
    uint32_t valid = bufvalid();
    return vs.bufpos < valid ? valid - vs.bufpos : 0;
}

// Refills streambuf when its block is used up (FrameEnd when the refill
// brings nothing valid).
void nextblock();

inline uint8_t takebyte()
{
    if (framerest <= 0) frameend();
    if (vs.bufpos >= bufvalid()) nextblock();
    --framerest;
    countused(1);
    return vs.streambuf[vs.bufpos++];
}

inline uint16_t takeword()
{
    if (framerest >= 2 && static_cast<uint32_t>(vs.bufpos) + 2 <= bufvalid()) {
        uint16_t value = static_cast<uint16_t>(vs.streambuf[vs.bufpos] | (vs.streambuf[vs.bufpos + 1] << 8));
        vs.bufpos += 2;
        framerest -= 2;
        countused(2);
        return value;
    }
    uint8_t low = takebyte();
    uint8_t high = takebyte();
    return static_cast<uint16_t>(low | (high << 8));
}

// n contiguous bytes: a pointer into streambuf when they lie in it, otherwise
// they are gathered into scratch (which must hold n bytes).
const uint8_t* takebytes(uint32_t n, uint8_t* scratch);
// Copies n bytes of any length; the part before a FrameEnd is delivered.
void takeinto(uint8_t* destination, uint32_t n);
// Passes over n bytes, never beyond the frame.
void skipahead(uint32_t n);

// Hands n bytes of the stream to sink(done, bytes, count) piece by piece,
// straight out of streambuf; the pieces before a FrameEnd are delivered.
template <class Sink>
void takeout(uint32_t n, Sink&& sink)
{
    uint32_t done = 0;
    while (done < n) {
        if (framerest <= 0) frameend();
        if (vs.bufpos >= bufvalid()) nextblock();
        uint32_t k = std::min({n - done, bufavail(), static_cast<uint32_t>(framerest)});
        sink(done, vs.streambuf + vs.bufpos, k);
        vs.bufpos = static_cast<uint16_t>(vs.bufpos + k);
        framerest -= static_cast<int32_t>(k);
        countused(k);
        done += k;
    }
}

// The inner loops of the decoders read through an Input: a window on
// streambuf from bufpos on, as far as the block and the frame budget allow.
// A read inside the window is a pointer step; one that needs more goes
// through takebyte, takeword, takebytes or takeinto above (a refill, or
// FrameEnd), with the bytes read so far accounted first and the window opened
// again after.  A decoder opens its Input at the start of its chunk and
// closes it (accounts what it read) at the end.  The slow reads take and give
// back the Input by value, so that a decoder keeps it in registers.
struct Input {
    const uint8_t* p;
    const uint8_t* end;
    const uint8_t* start;
};

inline Input openinput()
{
    Input in;
    in.start = in.p = vs.streambuf + vs.bufpos;
    in.end = in.p + std::min(bufavail(), static_cast<uint32_t>(std::max(framerest, 0)));
    return in;
}

inline void closeinput(Input& in)
{
    const auto n = static_cast<uint32_t>(in.p - in.start);
    vs.bufpos = static_cast<uint16_t>(vs.bufpos + n);
    framerest -= static_cast<int32_t>(n);
    countused(n);
    in.start = in.p;
}

template <class T>
struct InputAnd {
    Input in;
    T value;
};
InputAnd<uint8_t> inbyteslow(Input in);
InputAnd<uint16_t> inwordslow(Input in);
InputAnd<const uint8_t*> inbytesslow(Input in, uint32_t n, uint8_t* scratch);
Input inintoslow(Input in, uint8_t* destination, uint32_t n);

// Reads are checked against the window's end unless the caller has made
// sure that the whole packet lies in it: then they are `Unchecked`.
using Checked = std::true_type;
using Unchecked = std::false_type;

// Whether a packet of up to `size` bytes lies in the window.
inline bool wholepacket(const Input& in, uint32_t size) { return static_cast<uint32_t>(in.end - in.p) >= size; }

// Packets of run-length and delta chunks: at most two bytes (a skip, a
// count), then a value or up to 128 literal bytes or pixels.
constexpr uint32_t packetbytes(uint32_t pixelbytes) { return 2 + 128 * pixelbytes; }

template <class C = Checked>
inline uint8_t inbyte(Input& in, C = {})
{
    if (!C::value || in.p < in.end) return *in.p++;
    const auto r = inbyteslow(in);
    in = r.in;
    return r.value;
}

template <class C = Checked>
inline uint16_t inword(Input& in, C = {})
{
    if (!C::value || in.end - in.p >= 2) {
        auto value = static_cast<uint16_t>(in.p[0] | (in.p[1] << 8));
        in.p += 2;
        return value;
    }
    const auto r = inwordslow(in);
    in = r.in;
    return r.value;
}

// As takebytes: a pointer to n contiguous bytes, in streambuf or in scratch.
template <class C = Checked>
inline const uint8_t* inbytes(Input& in, uint32_t n, uint8_t* scratch, C = {})
{
    if (!C::value || static_cast<uint32_t>(in.end - in.p) >= n) {
        const uint8_t* here = in.p;
        in.p += n;
        return here;
    }
    const auto r = inbytesslow(in, n, scratch);
    in = r.in;
    return r.value;
}

// As takeinto: n bytes copied; the part before a FrameEnd is delivered.
template <class C = Checked>
inline void ininto(Input& in, uint8_t* destination, uint32_t n, C = {})
{
    if (!C::value || static_cast<uint32_t>(in.end - in.p) >= n) {
        std::memcpy(destination, in.p, n);
        in.p += n;
        return;
    }
    in = inintoslow(in, destination, n);
}

// The n bytes of a pixel: where they lie in the window, or gathered into
// `pixel` as ininto gathers them.
template <class C = Checked>
inline const uint8_t* inpixel(Input& in, uint8_t* pixel, uint32_t n, C = {})
{
    if (!C::value || static_cast<uint32_t>(in.end - in.p) >= n) {
        const uint8_t* here = in.p;
        in.p += n;
        return here;
    }
    in = inintoslow(in, pixel, n);
    return pixel;
}

// Position of the stream in the frame cache, counted from its first byte.
inline uint32_t cacheposition() { return static_cast<uint32_t>(vs.cacheblock) * streambufsize + vs.bufpos; }

// ------------------------------------------------------------ video writers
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

// count pixels of `size` bytes each, all equal to pixel, into out.
inline void spreadpixel(uint8_t* out, const uint8_t* pixel, uint32_t size, uint32_t count)
{
    switch (size) {
    case 1: fillrun(out, pixel[0], count); return;
    case 2: fillbytes(out, (pixel[0] | (pixel[1] << 8)) * 0x0001000100010001ull, 2 * count); return;
    case 4: {
        uint32_t word;
        std::memcpy(&word, pixel, 4);
        fillpattern(out, word * 0x0000000100000001ull, 4 * count);
        return;
    }
    default:
        for (uint32_t i = 0; i < count; ++i, out += size) std::memcpy(out, pixel, size);
        return;
    }
}

// VESA modes: a 32-bit video offset split into bank and window offset; runs
// that pass a bank boundary go on in the next bank.  The window is taken
// (takevesawindow) before each chunk of a VESA mode and again whenever the
// bank changes, not for every line.
extern uint8_t* vesawindow;
void takevesawindow();
void selectbank(uint16_t bank);
void vesaput(uint32_t address, const uint8_t* source, uint32_t n);

// One screen row of a VESA mode: its bank is selected once, and the runs that
// stay in that bank are copied straight into the window.  Handed around by
// value, so that the decoders keep it in registers.
struct VesaLine {
    uint32_t start;
    uint16_t bank;
    uint8_t* base;
    uint32_t room;  // bytes from the row's start to the end of its bank
};
VesaLine openline(uint32_t address);
inline bool staysinbank(const VesaLine& line, uint32_t x, uint32_t n)
{
    return x + n <= line.room && vs.curbank == line.bank;
}
inline void lineput(const VesaLine& line, uint32_t x, const uint8_t* source, uint32_t n)
{
    if (staysinbank(line, x, n))
        copyrun(line.base + x, source, n);
    else
        vesaput(line.start + x, source, n);
}
void linefillacross(VesaLine line, uint32_t x, uint8_t value, uint32_t n);
inline void linefill(const VesaLine& line, uint32_t x, uint8_t value, uint32_t n)
{
    if (staysinbank(line, x, n))
        fillrun(line.base + x, value, n);
    else
        linefillacross(line, x, value, n);
}
// count pixels of `size` bytes, all equal to pixel, from byte x of the line
// (count * size at most maxrun).
void linepixelsacross(VesaLine line, uint32_t x, const uint8_t* pixel, uint32_t size, uint32_t count);
inline void linepixels(const VesaLine& line, uint32_t x, const uint8_t* pixel, uint32_t size, uint32_t count)
{
    if (staysinbank(line, x, size * count))
        spreadpixel(line.base + x, pixel, size, count);
    else
        linepixelsacross(line, x, pixel, size, count);
}

// The BIOS modes 13h, 0Dh and 11h: offsets wrap inside the 64 KB window.
void linearput(uint16_t offset, const uint8_t* source, uint32_t n);
void linearfill(uint16_t offset, uint8_t value, uint32_t n);
// The same into the window as handed out at the start of a chunk (the
// linear layouts keep it in one place).
void wrappedput(uint8_t* window, uint16_t offset, const uint8_t* source, uint32_t n);
void wrappedfill(uint8_t* window, uint16_t offset, uint8_t value, uint32_t n);
inline void windowput(uint8_t* window, uint16_t offset, const uint8_t* source, uint32_t n)
{
    if (offset + n <= 65536)
        copyrun(window + offset, source, n);
    else
        wrappedput(window, offset, source, n);
}
inline void windowfill(uint8_t* window, uint16_t offset, uint8_t value, uint32_t n)
{
    if (offset + n <= 65536)
        fillrun(window + offset, value, n);
    else
        wrappedfill(window, offset, value, n);
}

// The planar 320x480 mode, one row at rowstart: screen pixels a..b set to v,
// and a run of n screen pixels from x showing source bytes 0, 2, 4, ...
void planarfill(uint16_t rowstart, uint32_t a, uint32_t b, uint8_t v);
void planarrun(uint16_t rowstart, uint32_t x, uint32_t n, const uint8_t* source);

// Source pixels of 3 bytes into screen pixels of 4, the fourth byte 0.
void widenpixels(uint8_t* out, const uint8_t* source, uint32_t count);

// ------------------------------------------------------------ decoders
// The chunk decoders; the stream stands at the chunk body.
void decodepalette();

void brunvesa();
void brunmono();
void brunlinear(uint16_t pitch, bool zeroreadsbyte);
void brunplanar();
void dtabrun(bool countpackets);
void copyvesa();
void copylinear();

void lclinear(uint16_t pitch);
void lcplanar();
void deltavesa();
void deltalinear();
void deltaplanar();
void dtalc();

// The chunks of the current frame (the frame header is in framehdr).
void decodechunks();

// Timing and keys.
bool clocktest();
void setupclock();
void setupdelay();
void beforeframe();
void afterframe();

// Before playback ends with a message: the frame cache and the frame's row
// buffer are given back, the exit handler is detached, text mode 3 is set.
void leaveplayback();
// leaveplayback, the message and a line end, exit code 0.
[[noreturn]] void endplayback(const std::string& message);
// The frame's row buffer, taken for the chunks of each frame.
void takerowbuf();
void releaserowbuf();

} // namespace selfshow
