// Inside the animation player: the chunk decoders, the chunk dispatch, the
// frame timing and the end of playback.  The decoders read through the frame
// reads of base/reader.h and write through display/writers.h.
#pragma once

#include <cstdint>
#include <string>

#include "base/reader.h"
#include "base/state.h"
#include "display/writers.h"
#include "platform/pc.h"

namespace selfshow {

// Packets of run-length and delta chunks: at most two bytes (a skip, a
// count), then a value or up to 128 literal bytes or pixels.
constexpr uint32_t packetbytes(uint32_t pixelbytes) { return 2 + 128 * pixelbytes; }

// The length of a run from its signed count byte.
inline uint32_t runlength(int8_t n) { return static_cast<uint32_t>(n < 0 ? -static_cast<int32_t>(n) : n); }

// Video offset of the picture's first row in a VESA mode.
inline uint32_t firstline() { return static_cast<uint32_t>(vs.yoffset) * vs.scanlinebytes + vs.xoffset; }

// The type of the chunk whose header is in chunkhdr.
inline ChunkType chunktype() { return static_cast<ChunkType>(vs.chunkhdr.type); }

// Runs decoder.template operator()<Runs>() with the run writers the host
// allows: MaskedRuns where it has AVX-512 (compiled for it here, the whole
// decoder with its runs inlined), PlainRuns elsewhere.
#if SELFSHOW_MASKEDRUNS
template <class D> [[SELFSHOW_MASKEDTARGET, gnu::flatten]] void withmaskedruns(const D& decoder)
{
    decoder.template operator()<MaskedRuns>();
}
#endif
template <class D> void withruns(const D& decoder)
{
#if SELFSHOW_MASKEDRUNS
    if (pc::hostcpu().maskedstores) {
        withmaskedruns(decoder);
        return;
    }
#endif
    decoder.template operator()<PlainRuns>();
}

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
