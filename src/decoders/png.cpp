// PNG pictures: the chunk reader with its CRC-32, and the conductor that runs
// the inflate over the IDAT data, reports the outcome and converts the rows.
#include "decoders/png.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/console.h"
#include "base/formats.h"
#include "base/reader.h"
#include "base/state.h"
#include "decoders/inflate/crc32.h"
#include "decoders/inflate/inflate.h"
#include "decoders/pngint.h"
#include "platform/pc.h"
#include "rowstore/rowstore.h"

namespace selfshow {

namespace {

using namespace png;

constexpr uint32_t outbufsize = 8193;

uint32_t bigendian32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
        (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

bool isidat(const Decoder& d) { return pngchunkrole(d.chunk.type) == PngChunkRole::imagedata; }

std::string typetext(const Decoder& d) { return std::string(d.chunk.type, 4); }

uint32_t buflen() { return static_cast<uint32_t>(vs.buflen); }

// ------------------------------------------------------------ chunk reader

void feedcrc(Decoder& d, const void* bytes, uint32_t n)
{
    d.chunk.crc = crc32update(d.chunk.crc, static_cast<const uint8_t*>(bytes), n, d.crcmethod);
}

// Passes over count data bytes, feeding them into the CRC in place.
void skipchunkdata(Decoder& d, uint32_t count)
{
    passbytes(
        count, [&d](const uint8_t* bytes, uint32_t n) { feedcrc(d, bytes, n); },
        [&d](uint32_t zeros) { d.chunk.crc = crc32zeros(d.chunk.crc, zeros); });
}

void readchunkheader(Decoder& d)
{
    uint8_t header[8];
    readblock(header, 8);
    d.chunk.length = bigendian32(header);
    std::memcpy(d.chunk.type, header + 4, 4);
    d.chunk.crc = 0xFFFFFFFFu;
    feedcrc(d, d.chunk.type, 4);
}

[[noreturn]] void crcmismatch(const Decoder& d, uint32_t actual, uint32_t expected)
{
    writeln("Error: CRC doesn't match for " + typetext(d) + " chunk.");
    writeln("       Actual=" + hex8(actual));
    writeln("       Expected=" + hex8(expected));
    pc::halt(0);
}

void checkchunkcrc(Decoder& d)
{
    uint8_t bytes[4];
    readblock(bytes, 4);
    d.chunk.storedcrc = bigendian32(bytes);
    if (d.chunk.storedcrc != ~d.chunk.crc) crcmismatch(d, d.chunk.storedcrc, ~d.chunk.crc);
}

// The data of the chunk into `to` (length bytes), then its CRC.
void readchunkdata(Decoder& d, void* to, uint32_t length)
{
    readblock(to, length);
    feedcrc(d, to, length);
    checkchunkcrc(d);
}

void skipchunk(Decoder& d)
{
    skipchunkdata(d, d.chunk.length);
    checkchunkcrc(d);
}

void readheader(Decoder& d)
{
    if (d.chunk.length != 13) fatalerror("IHDR chunk size is " + std::to_string(d.chunk.length));
    uint8_t b[13];
    readchunkdata(d, b, 13);
    HeadChunk& h = d.head;
    h.width = bigendian32(b);
    h.height = bigendian32(b + 4);
    h.bitdepth = b[8];
    h.colortype = b[9];
    h.compression = b[10];
    h.filtermethod = b[11];
    h.interlace = b[12];
    vs.imagewidth() = static_cast<uint16_t>(h.width);
    vs.imageheight() = static_cast<uint16_t>(h.height);
}

void readgamma(Decoder& d)
{
    if (d.chunk.length != 4) {
        writeln("Error: gAMA chunksize is not 4.");
        pc::halt(0);
    }
    uint8_t b[4];
    readchunkdata(d, b, 4);
    d.gamavalue = bigendian32(b);
    d.filegamma = d.gamavalue / 100000.0;
}

void readpalette(Decoder& d)
{
    const uint32_t length = d.chunk.length;
    if (length > 768) fatalerror("PLTE chunk is > 768-bytes long... it's " + std::to_string(length));
    readchunkdata(d, vs.basepalette, length);
    for (uint32_t i = 0; i < length; ++i) vs.basepalette[i] >>= 2;
}

// A private chunk is reported and passed over; a public one ends the run.
void unknownchunk(Decoder& d)
{
    if (isprivatepngchunk(d.chunk.type)) {
        writeln("Unrecognized private chunk: " + typetext(d));
        skipchunk(d);
        return;
    }
    writeln("Unrecognized public chunk: " + typetext(d));
    writeln("chunk size =" + std::to_string(d.chunk.length));
    pc::readline();
    pc::halt(0);
}

// The chunks before the image data, up to the header of the first IDAT.
void readchunks(Decoder& d)
{
    for (;;) {
        readchunkheader(d);
        switch (pngchunkrole(d.chunk.type)) {
        case PngChunkRole::header: readheader(d); break;
        case PngChunkRole::imagedata: return;
        case PngChunkRole::palette: readpalette(d); break;
        case PngChunkRole::gamma: readgamma(d); break;
        case PngChunkRole::skipped: skipchunk(d); break;
        case PngChunkRole::unknown: unknownchunk(d); break;
        }
    }
}

// ------------------------------------------------------------- IDAT data

// Moves IDAT data into the IDAT buffer until it is full or the IDAT chunks
// end, checking the CRC of every chunk whose last byte has come in.
void fillidatbuffer(Decoder& d)
{
    IdatState& idat = d.idat;
    while (idat.fill < buflen() && isidat(d)) {
        const uint32_t n = std::min(idat.left, buflen() - idat.fill);
        readblock(idat.buf + idat.fill, n);
        feedcrc(d, idat.buf + idat.fill, n);
        idat.fill += n;
        idat.left -= n;
        if (idat.left == 0) {
            checkchunkcrc(d);
            readchunkheader(d);
            idat.left = d.chunk.length;
        } else if (vs.readcount == 0) {
            // The file ends inside this chunk: the rest of its data and
            // its CRC read as zeros, so its CRC report is known now.
            const uint32_t expected = ~crc32zeros(d.chunk.crc, idat.left);
            if (expected != 0) crcmismatch(d, 0, expected);
        }
    }
}

bool moreidat(inflate::Stream& s)
{
    auto& d = *static_cast<Decoder*>(s.user);
    d.idat.fill = 0;
    fillidatbuffer(d);
    s.in = d.idat.buf;
    s.inend = d.idat.buf + d.idat.fill;
    return d.idat.fill > 0;
}

size_t takerows(inflate::Stream& s, const uint8_t* data, size_t count)
{
    return processrows(*static_cast<Decoder*>(s.user), data, count);
}

size_t handrowsover(inflate::Stream& s, const uint8_t* data, size_t count)
{
    return handrows(*static_cast<Decoder*>(s.user)->rowthread, data, count);
}

void* takeheap(uint32_t size) { return pc::trygetmem(size); }

void giveheap(void* block, uint32_t size) { pc::freemem(block, size); }

// ------------------------------------------------------------- the steps

[[noreturn]] void reportstatus(uint16_t status)
{
    switch (status) {
    case 3: writeln("Path not found"); break;
    case 15: writeln("Invalid drive"); break;
    case 101: writeln("Disk full"); break;
    case 152: writeln("Drive not ready"); break;
    case 8: writeln("Insufficient memory"); break;
    case 9964: writeln("Bad ZIP file format"); break;
    default: writeln("I/O error " + std::to_string(status)); break;
    }
    pc::halt(1);
}

// The first block, read here so that its I/O result can be reported.
void readfirstblock()
{
    const uint16_t status = startfileroad();
    if (status != 0) reportstatus(status);
}

// The image description in the viewer state, from the colour type and depth.
void describeimage(const Decoder& d)
{
    const uint8_t type = d.head.colortype;
    const uint8_t depth = d.head.bitdepth;
    switch (type) {
    case 3:
        vs.imagedepth() = 8;
        vs.screenbpp = 1;
        break;
    case 0:
        vs.imagedepth() = depth == 16 ? 16 : 8;
        vs.screenbpp = depth == 16 ? 2 : 1;
        std::memcpy(vs.basepalette, greyramp.data(), greyramp.size());
        std::memcpy(vs.palette, greyramp.data(), greyramp.size());
        break;
    case 2:
        vs.imagedepth() = 24;
        vs.screenbpp = 3;
        break;
    case 6:
        vs.imagedepth() = 32;
        vs.screenbpp = 3;
        break;
    default:
        writeln("headchunk.colortype=" + std::to_string(type));
        pc::readline();
        pc::halt(0);
    }
    // Depths with no layout of their own: 0, 3, 5-7, grey of any depth but
    // 1, 2, 4, 8 and 16, and true colour of fewer than 8 bits.  The other
    // unusual depths are decoded with 8-bit rows and refused afterwards.
    const bool packed = depth == 1 || depth == 2 || depth == 4;
    const bool refused = depth == 0 || (depth < 8 && !packed) || (type == 0 && depth > 8 && depth != 16) ||
        ((type == 2 || type == 6) && depth < 8);
    if (refused) fatalerror("Invalid bit depth: " + std::to_string(depth));
    switch (vs.imagedepth()) {
    case 8: vs.imagebpp = 1; break;
    case 16: vs.imagebpp = 2; break;
    case 24: vs.imagebpp = 3; break;
    default: vs.imagebpp = 4; break;
    }
}

// The row store of the image, with rows of imagerowbytes made even.
void createimagestore(Decoder& d)
{
    const uint32_t height = d.head.height;
    const uint64_t rowbytes = static_cast<uint64_t>(vs.imagebpp) * d.head.width;
    vs.imagerowbytes = static_cast<uint32_t>(rowbytes);
    const uint64_t record = rowbytes + (rowbytes & 1);
    const bool fits = record != 0 && record <= maxrowlength && height != 0 && height <= 0xFFFF;
    if (fits) vs.imagerows = createrows(static_cast<uint16_t>(record), static_cast<uint16_t>(height), storeerrorhook);
    if (!fits || vs.imagerows == 0) {
        writeln("Error: Can't alloc memory for " + std::to_string(record) + " bytes * " + std::to_string(height) +
                " rows.");
        pc::halt(0);
    }
    d.recordsize = static_cast<uint32_t>(record);
}

uint8_t* takecleared(uint32_t size)
{
    auto* block = static_cast<uint8_t*>(pc::getmem(size));
    std::memset(block, 0, size);
    return block;
}

// The row layout and the row buffers: a scanline may be longer than a stored
// row (16-bit samples), never shorter.  Returns the longest scanline.
uint32_t takerowbuffers(Decoder& d)
{
    const uint32_t scanline = setuprowlayout(d);
    d.rowbuffersize = std::max(d.recordsize, scanline + (scanline & 1));
    d.rows.currow = takecleared(d.rowbuffersize);
    d.rows.prevrow = takecleared(d.rowbuffersize);
    d.rows.unpackrow = takecleared(d.recordsize);
    return scanline;
}

// The image data through the inflate into the rows; the decode status.
uint16_t inflateimage(Decoder& d, uint32_t scanline)
{
    // A buffer of 8193 bytes is taken from the heap, and its lack reported,
    // although the inflate keeps its output in a buffer of its own: what the
    // heap has left, and so the messages of a tight heap, depend on it.
    void* outbuf = pc::trygetmem(outbufsize);
    if (!outbuf) return inflate::outofmemory;
    setupconversion(d);
    // (joined before this returns, and when the decode ends early)
    RowThreadHandle rowthread = rowthreadfits(d) ? startrowthread(d) : nullptr;
    d.rowthread = rowthread.get();
    inflate::Stream s;
    s.more = moreidat;
    s.take = rowthread ? handrowsover : takerows;
    s.plaincopies = !pc::hostcpu().shuffle;
    s.keep = static_cast<size_t>(scanline) + 1;
    s.takemem = takeheap;
    s.givemem = giveheap;
    s.user = &d;
    d.idat.left = d.chunk.length;
    d.idat.fill = 0;
    fillidatbuffer(d);
    s.in = d.idat.buf;
    s.inend = d.idat.buf + d.idat.fill;
    const uint16_t status = inflate::inflatezlib(s);
    if (rowthread) finishrows(*rowthread);
    d.rowthread = nullptr;
    if (d.head.bitdepth < 8) d.head.bitdepth = 8; // the rows hold a byte per sample
    pc::freemem(outbuf, outbufsize);
    return status;
}

void releasebuffers(Decoder& d)
{
    pc::freemem(d.idat.buf, buflen());
    pc::freemem(d.rows.currow, d.rowbuffersize);
    pc::freemem(d.rows.prevrow, d.rowbuffersize);
    pc::freemem(d.rows.unpackrow, d.recordsize);
    d.idat.buf = d.rows.currow = d.rows.prevrow = d.rows.unpackrow = nullptr;
}

// The palette's gamma, the final checks of the header, and 16-bit grey
// reduced to bytes.  True colour and grey were converted row by row.
void finishimage(Decoder& d)
{
    const HeadChunk& h = d.head;
    if (vs.screenbpp == 1 && h.colortype != 0) gammapalette(d);
    if (h.filtermethod > 0) fatalerror("Invalid filter type: " + std::to_string(h.filtermethod));
    if (h.bitdepth != 8 && h.bitdepth != 16) fatalerror("Invalid bit depth: " + std::to_string(h.bitdepth));
    if (h.bitdepth == 16 && h.colortype == 0) reducegrey16(d);
}

} // namespace

void decodepng()
{
    Decoder d;
    d.crcmethod = fastestcrc();
    vs.buflen = std::clamp<int32_t>(vs.buflen, 1, static_cast<int32_t>(streambufsize));
    readfirstblock();
    d.idat.buf = static_cast<uint8_t*>(pc::getmem(buflen()));
    readchunks(d);
    describeimage(d);
    createimagestore(d);
    const uint32_t scanline = takerowbuffers(d);
    const uint16_t decodestatus = inflateimage(d, scanline);
    if (decodestatus != 0) reportstatus(decodestatus);
    releasebuffers(d);
    finishimage(d);
}

} // namespace selfshow
