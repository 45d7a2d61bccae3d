// The frame loop: frames from the file or from the frame cache, the ring
// frame, the loop count, and the end of playback.
#include "anim/frameloop.h"

#include <string>

#include "anim/anim.h"
#include "base/bytes.h"
#include "base/clock.h"
#include "base/console.h"
#include "base/errors.h"
#include "platform/pc.h"
#include "rowstore/rowstore.h"

namespace selfshow {

namespace {

// The frame header from the n bytes read of it; a short read leaves the bytes
// it did not deliver as they were.
void takeheader(const uint8_t* bytes, uint32_t n)
{
    std::memcpy(vs.rawframehdr, bytes, std::min<uint32_t>(n, sizeof vs.rawframehdr));
    const uint8_t* h = vs.rawframehdr;
    vs.framehdr.size = static_cast<int32_t>(le32(h));
    vs.framehdr.magic = le16(h + 4);
    vs.framehdr.chunks = static_cast<int16_t>(le16(h + 6));
    std::memcpy(vs.framehdr.reserved, h + 8, 8);
}

// Body bytes of the current frame that the payload really holds.
int32_t bodybytes(int64_t available)
{
    int64_t body = static_cast<int64_t>(vs.framehdr.size) - 16;
    return static_cast<int32_t>(std::clamp<int64_t>(std::min(body, available), 0, INT32_MAX));
}

// A frame read from the file at `position`: its header, then the start of
// its body in one block read; the frame road goes on from there.
void readframe(uint32_t position)
{
    if (filepositionnow() != position) fileseekto(position);
    vs.road = Road::frame;
    vs.framepos = position;
    uint8_t bytes[16];
    uint16_t got = fileblockread(bytes, 16);
    takeheader(bytes, got);
    vs.bufbase = 16;
    vs.buflen = vs.framehdr.size < 16 ? 0 : std::min(vs.framehdr.size - 16, static_cast<int32_t>(streambufsize));
    vs.readcount = vs.buflen > 0 ? fileblockread(vs.streambuf, static_cast<uint16_t>(vs.buflen)) : 0;
    vs.bufpos = 0;
    vs.framerest = bodybytes(static_cast<int64_t>(vs.payloadsize) - position - 16);
}

// The next frame from the frame cache: it follows the bytes the frame before
// left in the stream.
void readcachedframe()
{
    const int64_t cached = static_cast<int64_t>(vs.payloadsize) - vs.loopstart;
    vs.framerest = static_cast<int32_t>(std::clamp<int64_t>(cached - cacheposition(), 0, 16));
    uint8_t bytes[16];
    uint32_t got = static_cast<uint32_t>(vs.framerest);
    takeinto(bytes, got);
    takeheader(bytes, got);
    vs.framerest = bodybytes(cached - cacheposition());
}

// The frame cache: the payload from the loop start on, in blocks of
// streambuf, when extended memory holds it.
void buildcache()
{
    vs.loopstartknown = 1;
    vs.buflen = static_cast<int32_t>(streambufsize);
    vs.loopstart = vs.framepos + static_cast<uint32_t>(vs.framehdr.size);
    if (vs.flihdr.magic != flimagic && vs.flihdr.oframe2 != 0) vs.loopstart = vs.flihdr.oframe2;
    vs.cacheinuse = 0;
    if (vs.noxms || vs.loopstart >= vs.payloadsize) return;
    uint32_t rest = vs.payloadsize - vs.loopstart;
    uint32_t blocks = rest / streambufsize + (rest % streambufsize != 0 ? 1 : 0);
    if (blocks > 0xFFFF) return;
    vs.cacheblocks = static_cast<uint16_t>(blocks);
    vs.framecache = createblocks(vs.cacheblocks, static_cast<uint16_t>(streambufsize), storeerrorhook);
    if (vs.framecache == 0) return;
    vs.cacheinuse = 1;
    fileseekto(vs.loopstart);
    for (uint16_t k = 0; k < vs.cacheblocks; ++k) {
        fileblockread(vs.streambuf, static_cast<uint16_t>(streambufsize));
        putblock(vs.framecache, k, vs.streambuf);
    }
}

// Brings the header of frame `frameindex` into framehdr and the start of its
// body into streambuf.
void bringframe()
{
    if (vs.frameindex == 0) {
        readframe(vs.firstframe);
        return;
    }
    // The cache is built the first time frame 1 comes up (in the first pass,
    // unless the header counts no frames at all).
    if (vs.frameindex == 1 && !vs.loopstartknown) buildcache();
    if (vs.cacheinuse) {
        if (vs.frameindex == 1) {
            // Each pass through the cache starts at its first block.
            vs.road = Road::cache;
            getblock(vs.framecache, 0, vs.streambuf);
            vs.cacheblock = 0;
            vs.bufpos = 0;
        }
        readcachedframe();
        return;
    }
    uint32_t next = vs.frameindex == 1 ? vs.loopstart : vs.framepos + static_cast<uint32_t>(vs.framehdr.size);
    readframe(next);
}

[[noreturn]] void framedump()
{
    leaveplayback();
    writeln("ERROR: Magic Number for frame " + std::to_string(vs.frameindex) + " (of " +
            std::to_string(vs.flihdr.frames) + ") header is not $f1fa, but $" + hex4(vs.framehdr.magic) + ".");
    pc::write("header=");
    hexdump(vs.rawframehdr, 16);
    writeln("");
    writeln("size=" + std::to_string(vs.framehdr.size));
    writeln("magic=" + hex4(vs.framehdr.magic));
    writeln("chunks=" + std::to_string(static_cast<uint16_t>(vs.framehdr.chunks)));
    pc::halt(0);
}

} // namespace

void takerowbuf()
{
    vs.rowbufsize = static_cast<uint16_t>(vs.imagewidth() * vs.screenbpp);
    vs.rowbuf = vs.rowbufsize > 0 ? static_cast<uint8_t*>(pc::getmem(vs.rowbufsize)) : nullptr;
}

void releaserowbuf()
{
    if (vs.rowbuf) pc::freemem(vs.rowbuf, vs.rowbufsize);
    vs.rowbuf = nullptr;
}

void leaveplayback()
{
    releaserowbuf();
    if (vs.cacheinuse) releasestore(vs.framecache);
    vs.cacheinuse = 0;
    deactivateexithandler();
    pc::textmode3();
}

void endplayback(const std::string& message)
{
    leaveplayback();
    writeln(message);
    pc::halt(0);
}

void playanimation()
{
    setupclock();
    vs.frameindex = 0;
    vs.stopflag = 0;
    if (vs.flihdr.magic == flimagic) vs.flihdr.oframe1 = 128;
    vs.flihdr.oframe1 += vs.payloadoffset;
    vs.firstframe = vs.flihdr.oframe1;
    vs.payloadsize = payloadfilesize();
    vs.loopstartknown = 0;
    std::memset(vs.rawframehdr, 0, sizeof vs.rawframehdr); // a frame beyond the file reads as zeros
    setupdelay();
    vs.loopsdone = 0;
    vs.starttime = msnow();
    vs.cacheinuse = 0;

    const int32_t frames = vs.flihdr.frames;
    while (!vs.stopflag) {
        beforeframe();
        bringframe();
        vs.framebytes = 16;
        if (vs.framehdr.magic != framemagic && vs.framehdr.magic != unpacedframemagic) framedump();
        if (vs.frameindex == 0) vs.flihdr.oframe2 = vs.firstframe + static_cast<uint32_t>(vs.framehdr.size);
        takerowbuf();
        decodechunks();
        releaserowbuf();
        pc::present();
        afterframe();

        vs.frameindex = static_cast<int16_t>(vs.frameindex + 1);
        if (vs.frameindex == frames && vs.framedelay == singlestepdelay) vs.stopflag = 1;
        if (vs.frameindex == frames && static_cast<uint32_t>(vs.loopsdone) == static_cast<uint32_t>(vs.loopcount) - 1u)
            vs.stopflag = 1;
        // With a single frame a later pass is the ring frame alone, and the
        // loop count ends playback after it.
        if (frames == 1 && vs.frameindex == 2 &&
            static_cast<uint32_t>(vs.loopsdone) == static_cast<uint32_t>(vs.loopcount) - 2u)
            vs.stopflag = 1;
        if (vs.frameindex > frames) {
            vs.frameindex = 1;
            ++vs.loopsdone;
        }
    }
}

} // namespace selfshow
