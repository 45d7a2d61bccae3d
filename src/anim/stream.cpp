// The bounded stream reads of the chunk decoders.
#include "anim/anim.h"

namespace selfshow {

int32_t framerest = 0;

void frameend() { throw FrameEnd{}; }

void nextblock()
{
    refill();
    if (bufvalid() == 0) frameend();
}

const uint8_t* takebytes(uint32_t n, uint8_t* scratch)
{
    if (framerest >= 0 && static_cast<uint32_t>(framerest) >= n && bufavail() >= n) {
        const uint8_t* here = vs.streambuf + vs.bufpos;
        vs.bufpos = static_cast<uint16_t>(vs.bufpos + n);
        framerest -= static_cast<int32_t>(n);
        countused(n);
        return here;
    }
    // A run cut short by the end of the frame is not drawn.
    if (framerest < 0 || static_cast<uint32_t>(framerest) < n) frameend();
    takeinto(scratch, n);
    return scratch;
}

void takeinto(uint8_t* destination, uint32_t n)
{
    takeout(n, [destination](uint32_t done, const uint8_t* bytes, uint32_t k) {
        std::memcpy(destination + done, bytes, k);
    });
}

InputAnd<uint8_t> inbyteslow(Input in)
{
    closeinput(in);
    const uint8_t value = takebyte();
    return {openinput(), value};
}

InputAnd<uint16_t> inwordslow(Input in)
{
    closeinput(in);
    const uint16_t value = takeword();
    return {openinput(), value};
}

InputAnd<const uint8_t*> inbytesslow(Input in, uint32_t n, uint8_t* scratch)
{
    closeinput(in);
    const uint8_t* bytes = takebytes(n, scratch);
    return {openinput(), bytes};
}

Input inintoslow(Input in, uint8_t* destination, uint32_t n)
{
    closeinput(in);
    takeinto(destination, n);
    return openinput();
}

void skipahead(uint32_t n)
{
    uint32_t left = std::min(n, static_cast<uint32_t>(std::max(framerest, 0)));
    while (left > 0) {
        if (vs.bufpos >= bufvalid()) {
            refill();
            if (bufvalid() == 0) return;
        }
        uint32_t k = std::min(left, bufavail());
        vs.bufpos = static_cast<uint16_t>(vs.bufpos + k);
        framerest -= static_cast<int32_t>(k);
        countused(k);
        left -= k;
    }
}

} // namespace selfshow
