// Palette chunks: COLOR_256 (8-bit components) and COLOR_64 (6-bit).
//
// The body goes into chunkbuf; a body longer than chunkbuf has its first
// 2000 bytes decoded and the rest passed over, and colours past entry 255 are
// dropped.
#include "anim/anim.h"
#include "base/bytes.h"
#include "display/vga.h"

namespace selfshow {

void decodepalette()
{
    const int32_t size = vs.chunkhdr.size;
    const bool eightbit = chunktype() == ChunkType::COLOR_256;
    const uint32_t body = size > 6 ? static_cast<uint32_t>(size - 6) : 0;
    uint32_t got = std::min<uint32_t>({body, chunkbufsize, static_cast<uint32_t>(std::max(vs.framerest, 0))});
    takeinto(vs.chunkbuf, got);
    skipahead(body - got);

    const uint8_t* bytes = vs.chunkbuf;
    int32_t packets = got >= 2 ? static_cast<int16_t>(le16(bytes)) : 0;
    uint32_t position = 2;
    uint32_t e = 0;
    for (int32_t p = 0; p < packets && position + 2 <= got && e < 768; ++p) {
        e += 3u * bytes[position];
        uint32_t count = bytes[position + 1];
        position += 2;
        uint32_t n = 3 * (count == 0 ? 256 : count);
        n = std::min({n, got - position, e < 768 ? 768 - e : 0});
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t value = bytes[position + i];
            if (eightbit) value = static_cast<uint8_t>(value >> 2);
            vs.basepalette[e + i] = value;
            vs.palette[e + i] = value;
        }
        position += 3 * (count == 0 ? 256 : count);
        e += n;
    }
    loaddac(vs.basepalette);
    vs.chunkused = size;
}

} // namespace selfshow
