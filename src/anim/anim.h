// Inside the animation player: the byte budget of the frame being decoded, the
// bounded stream reads of the chunk decoders, the video writers they share and
// the decoders themselves.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "startup/reader.h"
#include "startup/state.h"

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

// Position of the stream in the frame cache, counted from its first byte.
inline uint32_t cacheposition() { return static_cast<uint32_t>(vs.cacheblock) * streambufsize + vs.bufpos; }

// ------------------------------------------------------------ video writers
// Largest run a packet can make: 128 pixels of 4 bytes.
constexpr uint32_t maxrun = 512;

// VESA modes: a 32-bit video offset split into bank and window offset; runs
// that pass a bank boundary go on in the next bank.
void selectbank(uint16_t bank);
void vesaput(uint32_t address, const uint8_t* source, uint32_t n);

// One screen row of a VESA mode: its bank is selected once, and the runs that
// stay in that bank are copied straight into the window.
struct VesaLine {
    uint32_t start;
    uint16_t bank;
    uint8_t* base;
    uint32_t room;  // bytes from the row's start to the end of its bank
};
void openline(VesaLine& line, uint32_t address);
inline void lineput(const VesaLine& line, uint32_t x, const uint8_t* source, uint32_t n)
{
    if (x + n <= line.room && vs.curbank == line.bank)
        std::memcpy(line.base + x, source, n);
    else
        vesaput(line.start + x, source, n);
}
void linefill(const VesaLine& line, uint32_t x, uint8_t value, uint32_t n);

// The BIOS modes 13h, 0Dh and 11h: offsets wrap inside the 64 KB window.
void linearput(uint16_t offset, const uint8_t* source, uint32_t n);
void linearfill(uint16_t offset, uint8_t value, uint32_t n);

// The planar 320x480 mode, one row at rowstart: screen pixels a..b set to v,
// and a run of n screen pixels from x showing source bytes 0, 2, 4, ...
void planarfill(uint16_t rowstart, uint32_t a, uint32_t b, uint8_t v);
void planarrun(uint16_t rowstart, uint32_t x, uint32_t n, const uint8_t* source);

// count pixels of `size` bytes each, all equal to pixel, into out.
void spreadpixel(uint8_t* out, const uint8_t* pixel, uint32_t size, uint32_t count);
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
