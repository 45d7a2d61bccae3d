// The payload reader.  `buflen` bounds the valid bytes of `streambuf`; every
// read is kept inside them, so a malformed payload can make a decoder read
// wrong bytes but never bytes outside the buffer.
#include "startup/base/reader.h"

#include <algorithm>
#include <cstring>

#include "platform/pc.h"
#include "rowstore/rowstore.h"
#include "startup/base/state.h"

namespace selfshow {

namespace {

// chunkused counts in 32 bits and wraps, as the PC's counter does.
inline void countused(uint32_t n)
{
    vs.chunkused = static_cast<int32_t>(static_cast<uint32_t>(vs.chunkused) + n);
}

// The number of valid bytes, kept inside the buffer whatever buflen says.
inline uint32_t validbytes()
{
    return static_cast<uint32_t>(std::clamp<int32_t>(vs.buflen, 0, static_cast<int32_t>(streambufsize)));
}

// The next byte for the byte and word reads: refills lazily when the block is
// used up; a block with no valid bytes delivers zeros.
inline uint8_t nextbyte()
{
    if (vs.bufpos >= validbytes()) refill();
    if (vs.bufpos >= validbytes()) return 0;
    return vs.streambuf[vs.bufpos++];
}

// Copies n bytes from bufpos on, refilling as often as the request needs.
void copyacross(uint8_t* destination, uint32_t n)
{
    uint32_t valid = validbytes();
    uint32_t avail = vs.bufpos < valid ? valid - vs.bufpos : 0;
    uint32_t take = std::min(avail, n);
    if (take > 0) std::memcpy(destination, vs.streambuf + vs.bufpos, take);
    uint32_t rest = n - take;
    refill();
    while (rest > 0) {
        valid = validbytes();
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

uint16_t fileblockread(void* destination, uint16_t n)
{
    uint16_t delivered = 0;
    uint16_t error = pc::fileread(vs.payloadfile, destination, n, delivered);
    if (error != 0) pc::runerror(static_cast<uint8_t>(error));
    return delivered;
}

void fileseekto(uint32_t position)
{
    uint16_t error = pc::fileseek(vs.payloadfile, position);
    if (error != 0) pc::runerror(static_cast<uint8_t>(error));
}

uint32_t filepositionnow()
{
    uint32_t position = 0;
    uint16_t error = pc::filepos(vs.payloadfile, position);
    if (error != 0) pc::runerror(static_cast<uint8_t>(error));
    return position;
}

uint32_t payloadfilesize()
{
    uint32_t size = 0;
    uint16_t error = pc::filesize(vs.payloadfile, size);
    if (error != 0) pc::runerror(static_cast<uint8_t>(error));
    return size;
}

void refill()
{
    if (vs.cacheinuse) {
        ++vs.cacheblock;
        getblock(vs.framecache, vs.cacheblock, vs.streambuf);
    } else if (vs.format == PayloadFormat::png || vs.format == PayloadFormat::tga) {
        // Past the end of the file the picture reads as zeros, also in the
        // part of a short last block that the read did not deliver.
        uint16_t want = static_cast<uint16_t>(validbytes());
        vs.readcount = fileblockread(vs.streambuf, want);
        std::memset(vs.streambuf + vs.readcount, 0, want - vs.readcount);
    } else {
        // An animation frame read from the file: the block never runs past the
        // end of the frame; at the end the current block is delivered again.
        int64_t size = vs.framehdr.size;
        if (static_cast<int64_t>(vs.bufbase) + vs.buflen > size)
            vs.buflen = static_cast<int32_t>(std::max<int64_t>(0, size - vs.bufbase));
        if (static_cast<int64_t>(vs.bufbase) + vs.buflen != size) {
            vs.readcount = fileblockread(vs.streambuf, static_cast<uint16_t>(validbytes()));
            vs.bufbase += static_cast<uint32_t>(vs.buflen);
        }
    }
    vs.bufpos = 0;
}

uint8_t readbyte()
{
    countused(1);
    return nextbyte();
}

uint16_t readword()
{
    countused(2);
    if (static_cast<uint32_t>(vs.bufpos) + 1 < validbytes()) {
        uint16_t value = static_cast<uint16_t>(vs.streambuf[vs.bufpos] | (vs.streambuf[vs.bufpos + 1] << 8));
        vs.bufpos += 2;
        return value;
    }
    uint8_t low = nextbyte();
    uint8_t high = nextbyte();
    return static_cast<uint16_t>(low | (high << 8));
}

void readblock(void* destination, uint16_t n)
{
    auto* out = static_cast<uint8_t*>(destination);
    if (static_cast<uint32_t>(vs.bufpos) + n < validbytes()) {
        std::memcpy(out, vs.streambuf + vs.bufpos, n);
        vs.bufpos += n;
    } else {
        copyacross(out, n);
    }
    countused(n);
}

void readblockdirect(void* destination, uint16_t n)
{
    // The caller has made sure the bytes are in the buffer; whatever lies
    // beyond the valid bytes reads as zeros.
    auto* out = static_cast<uint8_t*>(destination);
    uint32_t valid = validbytes();
    uint32_t avail = vs.bufpos < valid ? valid - vs.bufpos : 0;
    uint32_t take = std::min<uint32_t>(avail, n);
    if (take > 0) std::memcpy(out, vs.streambuf + vs.bufpos, take);
    if (take < n) std::memset(out + take, 0, n - take);
    vs.bufpos = static_cast<uint16_t>(vs.bufpos + n);
    countused(n);
}

void skipbytes(uint16_t n)
{
    if (vs.bufpos >= validbytes()) refill();
    uint32_t valid = validbytes();
    if (static_cast<uint32_t>(vs.bufpos) + n <= valid) {
        vs.bufpos += n;
    } else {
        uint32_t rest = n - (valid - vs.bufpos);
        refill();
        // A skip over several blocks refills once per block; it ends lazily,
        // as a read that ends on a block boundary does not refill.
        while (rest > validbytes() && validbytes() > 0) {
            rest -= validbytes();
            refill();
        }
        vs.bufpos = static_cast<uint16_t>(std::min(rest, validbytes()));
    }
    countused(n);
}

uint8_t readtextbyte()
{
    if (vs.bufpos >= vs.readcount) {
        vs.readcount = fileblockread(vs.streambuf, static_cast<uint16_t>(validbytes()));
        vs.bufpos = 0;
    }
    if (vs.readcount == 0) return 0;
    return vs.streambuf[vs.bufpos++];
}

void fillwords(void* destination, uint16_t n, uint16_t value)
{
    auto* out = static_cast<uint8_t*>(destination);
    const uint8_t pair[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    if (pair[0] == pair[1]) {
        std::memset(out, pair[0], 2u * n);
        return;
    }
    for (uint16_t i = 0; i < n; ++i) std::memcpy(out + 2u * i, pair, 2);
}

} // namespace selfshow
