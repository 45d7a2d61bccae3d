// PNG pictures: the chunk reader with its CRC-32, and the conductor that runs
// the inflate over the IDAT data, reports the outcome and converts the rows.
#include "decoders/png.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "decoders/inflate/crc32.h"
#include "decoders/inflate/inflate.h"
#include "decoders/pngint.h"
#include "platform/pc.h"
#include "rowstore/rowstore.h"
#include "startup/base/console.h"
#include "startup/base/reader.h"
#include "startup/base/state.h"

namespace selfshow {

namespace png {

HeadChunk headchunk;
double filegamma = 0.45;
uint32_t gamavalue = 45000;
uint8_t* currow = nullptr;
uint8_t* prevrow = nullptr;
uint8_t* unpackrow = nullptr;

} // namespace png

namespace {

using namespace png;

constexpr uint32_t outbufsize = 8193;
constexpr uint32_t maxrecord = 65534;

// The chunk being read.
uint32_t chunklength;
char chunktype[4];
uint32_t chunkcrc;
uint32_t storedcrc;

// The IDAT data on its way to the inflate.
uint8_t* idatbuf;
uint32_t idatfill;
uint32_t idatpos;
uint32_t idatleft;

uint16_t decodestatus;
uint8_t* outbuf;
uint32_t rowbuffersize;     // currow and prevrow
uint32_t recordsize;        // unpackrow, a record of the row store

uint32_t bigendian32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

bool istype(const char* name)
{
    return std::memcmp(chunktype, name, 4) == 0;
}

std::string typetext()
{
    return std::string(chunktype, 4);
}

uint32_t buflen()
{
    return uint32_t(vs.buflen);
}

void feedcrc(const void* bytes, uint32_t n)
{
    chunkcrc = crc32update(chunkcrc, static_cast<const uint8_t*>(bytes), n);
}

// Passes over count data bytes, feeding them into the CRC in place.
void skipchunkdata(uint32_t count)
{
    passbytes(count, feedcrc, [](uint32_t zeros) { chunkcrc = crc32zeros(chunkcrc, zeros); });
}

void readchunkheader()
{
    uint8_t header[8];
    readblock(header, 8);
    chunklength = bigendian32(header);
    std::memcpy(chunktype, header + 4, 4);
    chunkcrc = 0xFFFFFFFFu;
    feedcrc(chunktype, 4);
}

[[noreturn]] void crcmismatch(uint32_t actual, uint32_t expected)
{
    writeln("Error: CRC doesn't match for " + typetext() + " chunk.");
    writeln("       Actual=" + hex8(actual));
    writeln("       Expected=" + hex8(expected));
    pc::halt(0);
}

void checkchunkcrc()
{
    uint8_t bytes[4];
    readblock(bytes, 4);
    storedcrc = bigendian32(bytes);
    if (storedcrc != ~chunkcrc)
        crcmismatch(storedcrc, ~chunkcrc);
}

// Moves IDAT data into idatbuf until it is full or the IDAT chunks end,
// checking the CRC of every chunk whose last byte has come in.
void fillidatbuffer()
{
    if (!istype("IDAT"))
        return;
    while (idatfill < buflen() && istype("IDAT")) {
        if (uint64_t(idatfill) + idatleft <= buflen()) {
            readblock(idatbuf + idatfill, idatleft);
            feedcrc(idatbuf + idatfill, idatleft);
            idatfill += idatleft;
            idatleft = 0;
            checkchunkcrc();
            readchunkheader();
            idatleft = chunklength;
        } else {
            const uint32_t n = buflen() - idatfill;
            readblock(idatbuf + idatfill, n);
            feedcrc(idatbuf + idatfill, n);
            idatfill = buflen();
            idatleft -= n;
            if (vs.readcount == 0) {
                // The file ends inside this chunk: the rest of its data and
                // its CRC read as zeros, so its CRC report is known now.
                const uint32_t expected = ~crc32zeros(chunkcrc, idatleft);
                if (expected != 0)
                    crcmismatch(0, expected);
            }
        }
    }
}

bool moreidat(inflate::Stream& s)
{
    idatfill = 0;
    fillidatbuffer();
    idatpos = 0;
    s.in = idatbuf;
    s.inend = idatbuf + idatfill;
    return idatfill > 0;
}

size_t takerows(inflate::Stream&, const uint8_t* data, size_t count)
{
    return processrows(data, count);
}

void* takeheap(uint32_t size)
{
    return pc::trygetmem(size);
}

void giveheap(void* block, uint32_t size)
{
    pc::freemem(block, size);
}

[[noreturn]] void reportstatus()
{
    switch (decodestatus) {
    case 3: writeln("Path not found"); break;
    case 15: writeln("Invalid drive"); break;
    case 101: writeln("Disk full"); break;
    case 152: writeln("Drive not ready"); break;
    case 8: writeln("Insufficient memory"); break;
    case 9964: writeln("Bad ZIP file format"); break;
    default: writeln("I/O error " + std::to_string(decodestatus)); break;
    }
    pc::halt(1);
}

void readheader()
{
    if (chunklength != 13)
        fatalerror("IHDR chunk size is " + std::to_string(chunklength));
    uint8_t b[13];
    readblock(b, 13);
    feedcrc(b, 13);
    checkchunkcrc();
    headchunk.width = bigendian32(b);
    headchunk.height = bigendian32(b + 4);
    headchunk.bitdepth = b[8];
    headchunk.colortype = b[9];
    headchunk.compression = b[10];
    headchunk.filtermethod = b[11];
    headchunk.interlace = b[12];
    vs.imagewidth() = uint16_t(headchunk.width);
    vs.imageheight() = uint16_t(headchunk.height);
}

void readgamma()
{
    if (chunklength != 4) {
        writeln("Error: gAMA chunksize is not 4.");
        pc::halt(0);
    }
    uint8_t b[4];
    readblock(b, 4);
    feedcrc(b, 4);
    checkchunkcrc();
    gamavalue = bigendian32(b);
    filegamma = gamavalue / 100000.0;
}

void readpalette()
{
    if (chunklength > 768)
        fatalerror("PLTE chunk is > 768-bytes long... it's " + std::to_string(chunklength));
    readblock(vs.basepalette, chunklength);
    feedcrc(vs.basepalette, chunklength);
    checkchunkcrc();
    for (uint32_t i = 0; i < chunklength; ++i)
        vs.basepalette[i] >>= 2;
}

// The chunks before the image data, up to the header of the first IDAT.
void readchunks()
{
    for (;;) {
        readchunkheader();
        if (istype("IHDR") || istype("HEAD")) {
            readheader();
        } else if (istype("IDAT")) {
            return;
        } else if (istype("tRNS")) {
            skipchunkdata(chunklength);
            checkchunkcrc();
        } else if (istype("gAMA")) {
            readgamma();
        } else if (istype("tIME") || istype("oFFs") || istype("pHYs") || istype("tEXt") || istype("zTXt")) {
            skipchunkdata(chunklength);
            checkchunkcrc();
        } else if (istype("PLTE")) {
            readpalette();
        } else if (chunktype[1] & 32) {
            writeln("Unrecognized private chunk: " + typetext());
            skipchunkdata(chunklength);
            checkchunkcrc();
        } else {
            writeln("Unrecognized public chunk: " + typetext());
            writeln("chunk size =" + std::to_string(chunklength));
            pc::readline();
            pc::halt(0);
        }
    }
}

void greyramp()
{
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 3; ++k)
            vs.basepalette[3 * i + k] = vs.palette[3 * i + k] = uint8_t(i / 4);
}

// The image description in the viewer state, from the colour type and depth.
void describeimage()
{
    const uint8_t type = headchunk.colortype;
    const uint8_t depth = headchunk.bitdepth;
    switch (type) {
    case 3:
        vs.imagedepth() = 8;
        vs.screenbpp = 1;
        break;
    case 0:
        vs.imagedepth() = depth == 16 ? 16 : 8;
        vs.screenbpp = depth == 16 ? 2 : 1;
        greyramp();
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
    const bool refused = depth == 0 || (depth < 8 && !packed) ||
                         (type == 0 && depth > 8 && depth != 16) || ((type == 2 || type == 6) && depth < 8);
    if (refused)
        fatalerror("Invalid bit depth: " + std::to_string(depth));
    switch (vs.imagedepth()) {
    case 8: vs.imagebpp = 1; break;
    case 16: vs.imagebpp = 2; break;
    case 24: vs.imagebpp = 3; break;
    default: vs.imagebpp = 4; break;
    }
}

void releasebuffers()
{
    pc::freemem(idatbuf, buflen());
    pc::freemem(currow, rowbuffersize);
    pc::freemem(prevrow, rowbuffersize);
    pc::freemem(unpackrow, recordsize);
    idatbuf = currow = prevrow = unpackrow = nullptr;
}

} // namespace

void decodepng()
{
    headchunk = {};
    chunklength = 0;
    std::memset(chunktype, 0, sizeof chunktype);
    idatbuf = outbuf = nullptr;
    currow = prevrow = unpackrow = nullptr;
    vs.buflen = std::clamp<int32_t>(vs.buflen, 1, int32_t(streambufsize));

    // 1. The first block, read here so that its I/O result can be reported.
    decodestatus = startfileroad();
    if (decodestatus != 0)
        reportstatus();

    // 2.-3. The chunks before the image data.
    idatbuf = static_cast<uint8_t*>(pc::getmem(buflen()));
    filegamma = 0.45;
    gamavalue = 45000;
    readchunks();

    // 4.-5. The image description.
    describeimage();
    const uint64_t rowbytes = uint64_t(vs.imagebpp) * headchunk.width;
    vs.imagerowbytes = uint32_t(rowbytes);
    const uint64_t record = rowbytes + (rowbytes & 1);

    // 6. The row store.
    if (record == 0 || record > maxrecord || headchunk.height == 0 || headchunk.height > 0xFFFF ||
        (vs.imagerows = createrows(uint16_t(record), uint16_t(headchunk.height), storeerrorhook)) == 0) {
        writeln("Error: Can't alloc memory for " + std::to_string(record) + " bytes * " +
                std::to_string(headchunk.height) + " rows.");
        pc::halt(0);
    }
    recordsize = uint32_t(record);

    // 7. The row buffers: a scanline may be longer than a stored row
    // (16-bit samples), never shorter.
    const uint32_t scanline = setuprowlayout();
    rowbuffersize = std::max(recordsize, scanline + (scanline & 1));
    currow = static_cast<uint8_t*>(pc::getmem(rowbuffersize));
    prevrow = static_cast<uint8_t*>(pc::getmem(rowbuffersize));
    unpackrow = static_cast<uint8_t*>(pc::getmem(recordsize));
    std::memset(currow, 0, rowbuffersize);
    std::memset(prevrow, 0, rowbuffersize);
    std::memset(unpackrow, 0, recordsize);

    // 8.-11. The image data.
    decodestatus = 0;
    outbuf = static_cast<uint8_t*>(pc::trygetmem(outbufsize));
    if (!outbuf) {
        decodestatus = inflate::outofmemory;
    } else {
        setupconversion();
        inflate::Stream s;
        s.more = moreidat;
        s.take = takerows;
        s.keep = size_t(scanline) + 1;
        s.takemem = takeheap;
        s.givemem = giveheap;
        idatleft = chunklength;
        idatfill = idatpos = 0;
        fillidatbuffer();
        s.in = idatbuf;
        s.inend = idatbuf + idatfill;
        decodestatus = inflate::inflatezlib(s);
        if (headchunk.bitdepth < 8)
            headchunk.bitdepth = 8;
        pc::freemem(outbuf, outbufsize);
        outbuf = nullptr;
    }

    // 12.-13.
    if (decodestatus != 0)
        reportstatus();
    releasebuffers();

    // 14. True colour and grey were converted row by row; the palette now.
    if (vs.screenbpp == 1 && headchunk.colortype != 0)
        gammapalette();

    // 15.-17.
    if (headchunk.filtermethod > 0)
        fatalerror("Invalid filter type: " + std::to_string(headchunk.filtermethod));
    if (headchunk.bitdepth != 8 && headchunk.bitdepth != 16)
        fatalerror("Invalid bit depth: " + std::to_string(headchunk.bitdepth));
    if (headchunk.bitdepth == 16 && headchunk.colortype == 0)
        reducegrey16();
}

} // namespace selfshow
