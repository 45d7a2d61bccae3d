// The payload reader: one 32768-byte block buffer, `streambuf`, filled along
// one of three roads, and every read of the decoders built on it.
//
// The road (vs.road) is set by whoever starts it (startfileroad, the frame
// loop):
//   file   a still picture: blocks of buflen bytes from the payload file; a
//          block the file no longer fills reads as zeros;
//   frame  an animation frame read from the file: a block never runs past the
//          end of the frame, and at its end the current block comes again;
//   cache  the frame cache in extended memory, one block after the other.
//
// Three kinds of read share the buffer:
//   - picture reads (readbyte, readblock, skipbytes, passbytes): bytes where
//     the buffer holds none valid read as zeros;
//   - text reads (readtextbyte, readdelivered): exactly the bytes the file
//     delivered, straight from the file (the PPM header and rows);
//   - frame reads (take*, and the Input window of the decoders' inner loops):
//     bounded by the frame budget `framerest`; one that wants more throws
//     FrameEnd.
// Every read is kept inside the valid bytes of streambuf, so a malformed
// payload can make a decoder read wrong bytes but never bytes outside it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "base/state.h"

namespace selfshow {

// ------------------------------------------------------------ the file
// A failed read or seek is the run-time failure of its DOS error number.
uint16_t fileblockread(void* destination, uint16_t n); // returns the bytes delivered
void fileseekto(uint32_t position);
uint32_t filepositionnow();
uint32_t payloadfilesize();

// ------------------------------------------------------------ the buffer
// Starts the file road of a still picture with its first block: buflen bytes
// from where the file stands, what the file does not fill reading as zeros.
// Returns the DOS error number of the read (0: none) for the decoder to
// report as it reports it.
uint16_t startfileroad();
// The next block along the road; bufpos goes to its start.
void refill();

// chunkused counts every byte read in 32 bits and wraps, as the PC's counter
// does (a palette chunk sets it to whatever size its header claims).
inline void countused(uint32_t n) { vs.chunkused = static_cast<int32_t>(static_cast<uint32_t>(vs.chunkused) + n); }

// The valid bytes of streambuf, kept inside the buffer whatever buflen says,
// and those left from bufpos on.
inline uint32_t bufvalid()
{
    return static_cast<uint32_t>(std::clamp<int32_t>(vs.buflen, 0, static_cast<int32_t>(streambufsize)));
}
inline uint32_t bufavail()
{
    const uint32_t valid = bufvalid();
    return vs.bufpos < valid ? valid - vs.bufpos : 0;
}

// Position of the stream in the frame cache, counted from its first byte.
inline uint32_t cacheposition() { return static_cast<uint32_t>(vs.cacheblock) * streambufsize + vs.bufpos; }

// ------------------------------------------------------------ picture reads
// A byte; the block is refilled when it is used up (lazily: a read that ends
// on the block's end does not refill).
uint8_t readbyte();
// n bytes of any length.  A read that ends on the block's end refills at
// once.
void readblock(void* destination, uint32_t n);
// Passes over n bytes, lazily as readbyte.
void skipbytes(uint32_t n);

// Passes over n bytes as readblock reads them, handing each piece to
// sink(bytes, k) where it lies in streambuf; on the file road, whole blocks
// past the end of the file (which read as zeros) go to zeros(k) unread.
template <class Sink, class Zeros> void passbytes(uint32_t n, Sink&& sink, Zeros&& zeros)
{
    countused(n);
    if (static_cast<uint64_t>(vs.bufpos) + n < bufvalid()) {
        sink(vs.streambuf + vs.bufpos, n);
        vs.bufpos = static_cast<uint16_t>(vs.bufpos + n);
        return;
    }
    for (;;) {
        const uint32_t avail = bufavail();
        sink(vs.streambuf + vs.bufpos, avail);
        n -= avail;
        refill();
        const uint32_t valid = bufvalid();
        if (valid == 0) return;
        if (n > valid && vs.road == Road::file && vs.readcount == 0) {
            const uint32_t last = (n - 1) % valid + 1;
            zeros(n - last);
            n = last;
        }
        if (n <= valid) {
            sink(vs.streambuf, n);
            vs.bufpos = static_cast<uint16_t>(n);
            return;
        }
    }
}

// ------------------------------------------------------------ text reads
// A byte as the file delivered it; 0 once the file has no more.
uint8_t readtextbyte();
// Up to n bytes as the file delivers them; fewer only where the file ends.
// Returns how many were delivered.
uint32_t readdelivered(uint8_t* destination, uint32_t n);

// ------------------------------------------------------------ frame reads
// A decoder never reads beyond its frame: vs.framerest counts the bytes of
// the current frame body not consumed yet, cut down to what the payload
// really holds.  A read that wants more throws FrameEnd, which the chunk
// dispatch catches: the frame is drawn as far as its bytes go.
struct FrameEnd {};
[[noreturn]] void frameend();

// Refills streambuf when its block is used up (FrameEnd when the refill
// brings nothing valid).
void nextblock();

inline uint8_t takebyte()
{
    if (vs.framerest <= 0) frameend();
    if (vs.bufpos >= bufvalid()) nextblock();
    --vs.framerest;
    countused(1);
    return vs.streambuf[vs.bufpos++];
}

inline uint16_t takeword()
{
    if (vs.framerest >= 2 && static_cast<uint32_t>(vs.bufpos) + 2 <= bufvalid()) {
        const auto value = static_cast<uint16_t>(vs.streambuf[vs.bufpos] | (vs.streambuf[vs.bufpos + 1] << 8));
        vs.bufpos = static_cast<uint16_t>(vs.bufpos + 2);
        vs.framerest -= 2;
        countused(2);
        return value;
    }
    const uint8_t low = takebyte();
    const uint8_t high = takebyte();
    return static_cast<uint16_t>(low | (high << 8));
}

// n contiguous bytes: a pointer into streambuf when they lie in it, otherwise
// they are gathered into scratch (which must hold n bytes).  A run cut short
// by the end of the frame is not delivered.
const uint8_t* takebytes(uint32_t n, uint8_t* scratch);
// Copies n bytes of any length; the part before a FrameEnd is delivered.
void takeinto(uint8_t* destination, uint32_t n);
// Passes over n bytes, never beyond the frame.
void skipahead(uint32_t n);

// Hands n bytes of the stream to sink(done, bytes, count) piece by piece,
// straight out of streambuf; the pieces before a FrameEnd are delivered.
template <class Sink> void takeout(uint32_t n, Sink&& sink)
{
    uint32_t done = 0;
    while (done < n) {
        if (vs.framerest <= 0) frameend();
        if (vs.bufpos >= bufvalid()) nextblock();
        const uint32_t k = std::min({n - done, bufavail(), static_cast<uint32_t>(vs.framerest)});
        sink(done, vs.streambuf + vs.bufpos, k);
        vs.bufpos = static_cast<uint16_t>(vs.bufpos + k);
        vs.framerest -= static_cast<int32_t>(k);
        countused(k);
        done += k;
    }
}

// ------------------------------------------------------------ the Input window
// The inner loops of the decoders read through an Input: a window on
// streambuf from bufpos on, as far as the block and the frame budget allow.
// A read inside the window is a pointer step; one that needs more goes
// through the frame reads above (a refill, or FrameEnd), with the bytes read
// so far accounted first and the window opened again after.  A decoder opens
// its Input at the start of its chunk and closes it (accounts what it read)
// at the end.  The slow reads take and give back the Input by value, so that
// a decoder keeps it in registers.
struct Input {
    const uint8_t* p;
    const uint8_t* end;
    const uint8_t* start;
};

inline Input openinput()
{
    Input in;
    in.start = in.p = vs.streambuf + vs.bufpos;
    in.end = in.p + std::min(bufavail(), static_cast<uint32_t>(std::max(vs.framerest, 0)));
    return in;
}

inline void closeinput(Input& in)
{
    const auto n = static_cast<uint32_t>(in.p - in.start);
    vs.bufpos = static_cast<uint16_t>(vs.bufpos + n);
    vs.framerest -= static_cast<int32_t>(n);
    countused(n);
    in.start = in.p;
}

template <class T> struct InputAnd {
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

template <class C = Checked> inline uint8_t inbyte(Input& in, C = {})
{
    if (!C::value || in.p < in.end) return *in.p++;
    const auto r = inbyteslow(in);
    in = r.in;
    return r.value;
}

template <class C = Checked> inline uint16_t inword(Input& in, C = {})
{
    if (!C::value || in.end - in.p >= 2) {
        const auto value = static_cast<uint16_t>(in.p[0] | (in.p[1] << 8));
        in.p += 2;
        return value;
    }
    const auto r = inwordslow(in);
    in = r.in;
    return r.value;
}

// As takebytes: a pointer to n contiguous bytes, in streambuf or in scratch.
template <class C = Checked> inline const uint8_t* inbytes(Input& in, uint32_t n, uint8_t* scratch, C = {})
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
template <class C = Checked> inline void ininto(Input& in, uint8_t* destination, uint32_t n, C = {})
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
template <class C = Checked> inline const uint8_t* inpixel(Input& in, uint8_t* pixel, uint32_t n, C = {})
{
    if (!C::value || static_cast<uint32_t>(in.end - in.p) >= n) {
        const uint8_t* here = in.p;
        in.p += n;
        return here;
    }
    in = inintoslow(in, pixel, n);
    return pixel;
}

} // namespace selfshow
