// The chunks of a frame, each handed to the decoder for its type, the display
// kind and the road (the whole frame body in streambuf, or read through the
// payload reader).
//
// Encoders pad chunks to an even length and decoders may leave bytes of their
// chunk unread: after a chunk that consumed less than its size the stream goes
// on at the chunk's end, and after the last chunk at the frame's end, so that
// the next header is always read where it is.  A chunk whose size runs past
// its frame ends at the frame's end.
#include <string>

#include "anim/anim.h"
#include "base/bytes.h"

namespace selfshow {

namespace {

bool screen320x200() { return vs.screenwidth == 320 && vs.screenheight == 200; }

void skipchunk()
{
    int32_t size = vs.chunkhdr.size;
    skipahead(size > 6 ? static_cast<uint32_t>(size - 6) : 0);
}

[[noreturn]] void unrecognized(int error, int32_t n)
{
    const std::string type = std::to_string(vs.chunkhdr.type);
    const std::string frame = std::to_string(vs.frameindex);
    const std::string chunk = std::to_string(n);
    const std::string frames = std::to_string(vs.flihdr.frames);
    switch (error) {
    case 1:
    case 2:
        endplayback("ERROR: " + std::to_string(error) + " Unrecognized chunk type, " + type + " in frame " + frame +
                    ", (chunk " + chunk + ") of " + frames + ".");
    case 3:
        endplayback("Unrecognized chunk type, " + type + " in frame " + frame + " (chunk " + chunk + ") of " + frames +
                    ".");
    case 4: endplayback("4 Unrecognized chunk type, " + type + " in frame " + frame + " of " + frames + ".");
    default: endplayback("ERROR: Unrecognized chunk type, " + type + ".");
    }
}

using enum ChunkType;

// VESA modes.
void vesachunk(bool memory, int32_t n)
{
    switch (chunktype()) {
    case DELTA_FLC: deltavesa(); return;
    case DTA_LC:
        if (vs.screenbpp >= 2 && vs.screenbpp <= 4) {
            dtalc();
            return;
        }
        break;
    case COLOR_64:
    case COLOR_256: decodepalette(); return;
    case BRUN: brunvesa(); return;
    case DTA_BRUN: dtabrun(!memory); return; // the stream road counts the packets of a line
    case LABEL:
    case PSTAMP: skipchunk(); return;
    case COPY: copyvesa(); return;
    default: break;
    }
    unrecognized(memory ? 1 : 2, n);
}

// BRUN in the 320x200 256-colour mode and the monochrome modes.
bool standardbrun(bool memory, bool mono)
{
    if (!memory)
        brunlinear(vs.screenwidth, true);
    else if (mono)
        brunmono();
    else if (screen320x200())
        brunlinear(320, false);
    else
        return false;
    return true;
}

// The 320x200 256-colour mode and the monochrome modes.
void standardchunk(bool memory, int32_t n)
{
    const bool mono = vs.imagedepth() == 1;
    switch (chunktype()) {
    case LC: lclinear(mono ? vs.screenwidth : 320); return;
    case DELTA_FLC:
        if (screen320x200()) {
            deltalinear();
            return;
        }
        break;
    case COLOR_64:
    case COLOR_256: decodepalette(); return;
    case BRUN:
        if (standardbrun(memory, mono)) return;
        break;
    case LABEL:
        if (memory) {
            skipchunk();
            return;
        }
        break;
    case PSTAMP: skipchunk(); return;
    case COPY: copylinear(); return;
    default: break;
    }
    unrecognized(memory ? 3 : 4, n);
}

// The planar 320x480 mode, always on the stream road.
void planarchunk(int32_t n)
{
    switch (chunktype()) {
    case COLOR_64:
    case COLOR_256: decodepalette(); return;
    case BRUN: brunplanar(); return;
    case LC: lcplanar(); return;
    case DELTA_FLC: deltaplanar(); return;
    case PSTAMP: {
        // Passed over only inside streambuf (a chunk that ends with the valid
        // bytes, as the last chunk of a frame read from the file does, is in it).
        int32_t body = std::max(vs.chunkhdr.size - 6, 0);
        if (static_cast<int64_t>(vs.bufpos) + body <= vs.buflen) {
            skipahead(static_cast<uint32_t>(body));
            return;
        }
        endplayback("Uh-oh");
    }
    default: break;
    }
    unrecognized(5, n);
}

// The 6-byte chunk header into chunkhdr; chunkused starts with it.
void takechunkheader()
{
    uint8_t h[6];
    takeinto(h, 6);
    vs.chunkhdr.size = static_cast<int32_t>(le32(h));
    vs.chunkhdr.type = le16(h + 4);
    vs.chunkused = 6;
}

} // namespace

void decodechunks()
{
    const DisplayKind kind = vs.displaykind;
    const bool memory =
        kind != DisplayKind::planar && static_cast<int64_t>(vs.bufpos) + vs.framehdr.size - 16 < vs.buflen;
    try {
        for (int32_t n = 1; n <= vs.framehdr.chunks; ++n) {
            const int32_t before = vs.framerest;
            if (vs.framerest < 6) frameend();
            takechunkheader();
            if (kind == DisplayKind::vesa) {
                takewindow();
                vesachunk(memory, n);
            } else if (kind == DisplayKind::bios)
                standardchunk(memory, n);
            else
                planarchunk(n);
            // A 32-bit count: a chunk that claims 2 GB wraps it as it would on the PC.
            if (kind != DisplayKind::planar)
                vs.framebytes =
                    static_cast<int32_t>(static_cast<uint32_t>(vs.framebytes) + static_cast<uint32_t>(vs.chunkused));
            const int64_t consumed = static_cast<int64_t>(before) - vs.framerest;
            if (consumed < vs.chunkhdr.size) skipahead(static_cast<uint32_t>(vs.chunkhdr.size - consumed));
        }
    } catch (const FrameEnd&) {
        // The frame's bytes ran out: it is drawn as far as they went.
    }
    if (kind == DisplayKind::bios || vs.road == Road::cache)
        skipahead(static_cast<uint32_t>(std::max(vs.framerest, 0)));
}

} // namespace selfshow
