// Targa pictures: image types 1, 2, 3 (uncompressed) and 10, 11 (run-length
// encoded) at 8, 16, 24 and 32 bits.  Rows are stored top row first, with the
// pixel bytes as the file holds them.
#include "decoders/tga.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/bytes.h"
#include "base/console.h"
#include "base/formats.h"
#include "base/reader.h"
#include "base/state.h"
#include "platform/pc.h"
#include "rowstore/rowstore.h"

namespace selfshow {

namespace {

constexpr uint32_t readpiece = 16384; // long rows are read in pieces of this size

void setpaletteentry(uint32_t i, uint8_t red, uint8_t green, uint8_t blue)
{
    uint8_t* base = vs.basepalette + 3 * i;
    uint8_t* work = vs.palette + 3 * i;
    base[0] = work[0] = red;
    base[1] = work[1] = green;
    base[2] = work[2] = blue;
}

void readpalette(const TgaHeader& h)
{
    if (h.cmaptype == 1) {
        if (h.cmapentrysize != 24) {
            writeln("Error: Color map entry length = " + std::to_string(h.cmapentrysize) + ".");
            pc::halt(0);
        }
        uint32_t end = static_cast<uint32_t>(h.cmapfirst) + h.cmaplength;
        for (uint32_t i = h.cmapfirst; i < end; ++i) {
            uint8_t bgr[3];
            readblock(bgr, 3);
            if (i < 256) // entries beyond the palette are read and dropped
                setpaletteentry(i, bgr[2] / 4, bgr[1] / 4, bgr[0] / 4);
        }
    } else if (h.imagetype == 3 || h.imagetype == 11) {
        std::memcpy(vs.basepalette, greyramp.data(), greyramp.size());
        std::memcpy(vs.palette, greyramp.data(), greyramp.size());
    }
}

void readlong(uint8_t* destination, uint32_t n)
{
    while (n > 0) {
        uint32_t piece = std::min(n, readpiece);
        readblock(destination, static_cast<uint16_t>(piece));
        destination += piece;
        n -= piece;
    }
}

// Packets until the row is full; pixels of a packet beyond the row's end are
// dropped, and the next row starts with a new packet byte.
void readpackedrow(uint8_t* row, uint32_t total, uint32_t bpp)
{
    uint32_t filled = 0;
    while (filled < total) {
        uint8_t h = readbyte();
        uint32_t n = (h & 0x7Fu) + 1;
        uint32_t fit = std::min(n, (total - filled) / bpp);
        uint8_t* out = row + filled;
        if (h & 0x80) {
            uint8_t pixel[4];
            readblock(pixel, static_cast<uint16_t>(bpp));
            if (bpp == 1) {
                std::memset(out, pixel[0], fit);
            } else {
                for (uint32_t k = 0; k < fit; ++k, out += bpp) std::memcpy(out, pixel, bpp);
            }
        } else {
            readblock(out, static_cast<uint16_t>(fit * bpp));
            if (n > fit) skipbytes(static_cast<uint16_t>((n - fit) * bpp));
        }
        filled += fit * bpp;
    }
}

} // namespace

TgaHeader parsetgaheader(const uint8_t b[18])
{
    auto w = [&](int i) { return le16(b + i); };
    return TgaHeader{b[0], b[1], b[2], w(3), w(5), b[7], w(8), w(10), w(12), w(14), b[16], b[17]};
}

void decodetga(const TgaHeader& h)
{
    if (const uint16_t error = startfileroad(); error != 0) pc::runerror(static_cast<uint8_t>(error));
    vs.bufpos = h.idlength; // the identification field lies in the first block
    readpalette(h);

    const uint32_t bpp = h.pixeldepth / 8u;
    vs.imagewidth() = h.width;
    vs.imageheight() = h.height;
    vs.imagedepth() = h.pixeldepth == 16 ? 15 : h.pixeldepth;
    vs.imagebpp = static_cast<uint16_t>(bpp);
    vs.imagerowbytes = h.width * bpp;
    const uint32_t rowbytes = vs.imagerowbytes;
    if (rowbytes > maxrowlength)
        fatalerror("Targa image too wide: rows of " + std::to_string(rowbytes) + " bytes do not fit (at most " +
                   std::to_string(maxrowlength) + ").");
    const uint16_t rowlength = storedrowlength(static_cast<uint16_t>(rowbytes));

    vs.imagerows = h.width != 0 && h.height != 0 ? createrows(rowlength, h.height, storeerrorhook) : 0;
    if (vs.imagerows == 0)
        fatalerror("Can't alloc memory.  (approx. " + std::to_string(static_cast<uint32_t>(h.height) * rowlength) +
                   " bytes required, only " + std::to_string(pc::memavail()) + " available.)");

    auto* decoderow = static_cast<uint8_t*>(pc::getmem(rowlength));
    std::memset(decoderow, 0, rowlength);
    const bool flip = (h.descriptor & 0x20) == 0;
    const bool packed = h.imagetype == 10 || h.imagetype == 11;
    for (uint32_t y = 0; y < h.height; ++y) {
        if (packed)
            readpackedrow(decoderow, rowbytes, bpp);
        else
            readlong(decoderow, rowbytes);
        putrow(vs.imagerows, static_cast<uint16_t>(flip ? h.height - 1 - y : y), decoderow);
    }
    pc::freemem(decoderow, rowlength);
}

} // namespace selfshow
