// The payload reader: the file calls, the refill of each road, and the reads
// that are not inline (reader.h describes the roads and the kinds of read).
#include "base/reader.h"

#include "platform/pc.h"
#include "rowstore/rowstore.h"

namespace selfshow {

// ------------------------------------------------------------ the file

uint16_t fileblockread(void* destination, uint16_t n)
{
    uint16_t delivered = 0;
    const uint16_t error = pc::fileread(vs.payloadfile, destination, n, delivered);
    if (error != 0) pc::runerror(static_cast<uint8_t>(error));
    return delivered;
}

void fileseekto(uint32_t position)
{
    const uint16_t error = pc::fileseek(vs.payloadfile, position);
    if (error != 0) pc::runerror(static_cast<uint8_t>(error));
}

uint32_t filepositionnow()
{
    uint32_t position = 0;
    const uint16_t error = pc::filepos(vs.payloadfile, position);
    if (error != 0) pc::runerror(static_cast<uint8_t>(error));
    return position;
}

uint32_t payloadfilesize()
{
    uint32_t size = 0;
    const uint16_t error = pc::filesize(vs.payloadfile, size);
    if (error != 0) pc::runerror(static_cast<uint8_t>(error));
    return size;
}

// ------------------------------------------------------------ the roads

namespace {

// The next block of the file; past the end of the file a picture reads as
// zeros, also in the part of a short last block that the read did not
// deliver.  Returns the DOS error of the read.
uint16_t readfileblock()
{
    const uint32_t want = bufvalid();
    uint16_t delivered = 0;
    const uint16_t error = pc::fileread(vs.payloadfile, vs.streambuf, static_cast<uint16_t>(want), delivered);
    vs.readcount = delivered;
    if (delivered < want) std::memset(vs.streambuf + delivered, 0, want - delivered);
    return error;
}

void nextfileblock()
{
    if (const uint16_t error = readfileblock(); error != 0) pc::runerror(static_cast<uint8_t>(error));
}

// The block never runs past the end of the frame; at the end the current
// block is delivered again.
void nextframeblock()
{
    const int64_t size = vs.framehdr.size;
    if (static_cast<int64_t>(vs.bufbase) + vs.buflen > size)
        vs.buflen = static_cast<int32_t>(std::max<int64_t>(0, size - vs.bufbase));
    if (static_cast<int64_t>(vs.bufbase) + vs.buflen != size) {
        vs.readcount = fileblockread(vs.streambuf, static_cast<uint16_t>(bufvalid()));
        vs.bufbase += static_cast<uint32_t>(vs.buflen);
    }
}

void nextcacheblock()
{
    ++vs.cacheblock;
    getblock(vs.framecache, vs.cacheblock, vs.streambuf);
}

} // namespace

uint16_t startfileroad()
{
    vs.road = Road::file;
    const uint16_t error = readfileblock();
    vs.bufpos = 0;
    return error;
}

void refill()
{
    switch (vs.road) {
    case Road::file: nextfileblock(); break;
    case Road::frame: nextframeblock(); break;
    case Road::cache: nextcacheblock(); break;
    }
    vs.bufpos = 0;
}

// ------------------------------------------------------------ picture reads

namespace {

// The next byte: refills lazily when the block is used up; a block with no
// valid bytes delivers zeros.
inline uint8_t nextbyte()
{
    if (vs.bufpos >= bufvalid()) refill();
    if (vs.bufpos >= bufvalid()) return 0;
    return vs.streambuf[vs.bufpos++];
}

// Copies n bytes from bufpos on, refilling as often as the request needs.
void copyacross(uint8_t* destination, uint32_t n)
{
    uint32_t take = std::min(bufavail(), n);
    if (take > 0) std::memcpy(destination, vs.streambuf + vs.bufpos, take);
    uint32_t rest = n - take;
    refill();
    while (rest > 0) {
        const uint32_t valid = bufvalid();
        if (valid == 0) {
            std::memset(destination + (n - rest), 0, rest);
            break;
        }
        take = std::min(rest, valid);
        std::memcpy(destination + (n - rest), vs.streambuf, take);
        rest -= take;
        if (rest == 0) {
            vs.bufpos = static_cast<uint16_t>(take);
            return;
        }
        refill();
    }
    vs.bufpos = 0;
}

} // namespace

uint8_t readbyte()
{
    countused(1);
    return nextbyte();
}

void readblock(void* destination, uint32_t n)
{
    auto* out = static_cast<uint8_t*>(destination);
    if (static_cast<uint64_t>(vs.bufpos) + n < bufvalid()) {
        std::memcpy(out, vs.streambuf + vs.bufpos, n);
        vs.bufpos = static_cast<uint16_t>(vs.bufpos + n);
    } else {
        copyacross(out, n);
    }
    countused(n);
}

void skipbytes(uint32_t n)
{
    if (vs.bufpos >= bufvalid()) refill();
    if (static_cast<uint64_t>(vs.bufpos) + n <= bufvalid()) {
        vs.bufpos = static_cast<uint16_t>(vs.bufpos + n);
    } else {
        uint32_t rest = n - (bufvalid() - vs.bufpos);
        refill();
        // A skip over several blocks refills once per block; it ends lazily,
        // as a read that ends on a block boundary does not refill.
        while (rest > bufvalid() && bufvalid() > 0) {
            rest -= bufvalid();
            refill();
        }
        vs.bufpos = static_cast<uint16_t>(std::min(rest, bufvalid()));
    }
    countused(n);
}

// ------------------------------------------------------------ text reads

namespace {

// True when bytes of the last file read are left, reading the next block
// when they are used up.
bool textleft()
{
    if (vs.bufpos >= vs.readcount) {
        vs.readcount = fileblockread(vs.streambuf, static_cast<uint16_t>(bufvalid()));
        vs.bufpos = 0;
    }
    return vs.readcount != 0;
}

} // namespace

uint8_t readtextbyte()
{
    if (!textleft()) return 0;
    return vs.streambuf[vs.bufpos++];
}

uint32_t readdelivered(uint8_t* destination, uint32_t n)
{
    uint32_t done = 0;
    while (done < n && textleft()) {
        const uint32_t piece = std::min<uint32_t>(n - done, static_cast<uint32_t>(vs.readcount - vs.bufpos));
        std::memcpy(destination + done, vs.streambuf + vs.bufpos, piece);
        vs.bufpos = static_cast<uint16_t>(vs.bufpos + piece);
        done += piece;
    }
    return done;
}

// ------------------------------------------------------------ frame reads

void frameend() { throw FrameEnd{}; }

void nextblock()
{
    refill();
    if (bufvalid() == 0) frameend();
}

const uint8_t* takebytes(uint32_t n, uint8_t* scratch)
{
    if (vs.framerest >= 0 && static_cast<uint32_t>(vs.framerest) >= n && bufavail() >= n) {
        const uint8_t* here = vs.streambuf + vs.bufpos;
        vs.bufpos = static_cast<uint16_t>(vs.bufpos + n);
        vs.framerest -= static_cast<int32_t>(n);
        countused(n);
        return here;
    }
    if (vs.framerest < 0 || static_cast<uint32_t>(vs.framerest) < n) frameend();
    takeinto(scratch, n);
    return scratch;
}

void takeinto(uint8_t* destination, uint32_t n)
{
    takeout(n, [destination](uint32_t done, const uint8_t* bytes, uint32_t k) {
        std::memcpy(destination + done, bytes, k);
    });
}

void skipahead(uint32_t n)
{
    uint32_t left = std::min(n, static_cast<uint32_t>(std::max(vs.framerest, 0)));
    while (left > 0) {
        if (vs.bufpos >= bufvalid()) {
            refill();
            if (bufvalid() == 0) return;
        }
        const uint32_t k = std::min(left, bufavail());
        vs.bufpos = static_cast<uint16_t>(vs.bufpos + k);
        vs.framerest -= static_cast<int32_t>(k);
        countused(k);
        left -= k;
    }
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

} // namespace selfshow
