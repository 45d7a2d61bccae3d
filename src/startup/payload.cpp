// Finding the payload in the program's own file through its trailer, the
// format tests, the decoder of each format, the display and the timer report.
#include "startup/payload.h"
#include "base/bytes.h"

#include <cstring>

#include "anim/frameloop.h"
#include "base/clock.h"
#include "base/console.h"
#include "base/errors.h"
#include "base/reader.h"
#include "base/state.h"
#include "base/text.h"
#include "decoders/png.h"
#include "decoders/ppm.h"
#include "decoders/tga.h"
#include "display/modeselect.h"
#include "display/still.h"
#include "platform/pc.h"
#include "rowstore/rowstore.h"

namespace selfshow {

namespace {

// Reads up to n bytes at the payload's start; a short read is no error.
uint16_t readatpayload(void* destination, uint16_t n)
{
    fileseekto(vs.payloadoffset);
    return fileblockread(destination, n);
}

FliHeader parseflihdr(const uint8_t* b)
{
    FliHeader h{};
    h.size = le32(b);
    h.magic = le16(b + 4);
    h.frames = le16(b + 6);
    h.width = le16(b + 8);
    h.height = le16(b + 10);
    h.depth = le16(b + 12);
    h.flags = le16(b + 14);
    h.speed = le16(b + 16);
    h.oframe1 = le32(b + 80);
    h.oframe2 = le32(b + 84);
    return h;
}

[[noreturn]] void unabletoread(const std::string& shownpath)
{
    writeln("Error: Unable to read \"" + shownpath + "\".  Either this is not PNG file");
    writeln("       or it has been corrupted.");
    pc::halt(0);
}

// Opens the program's own file and finds the payload through the trailer.
// Failures here are run-time failures of their DOS error number.
void openpayload(const std::string& path)
{
    uint16_t error = pc::fileopen(path, 0x40, vs.payloadfile);
    if (error != 0) pc::runerror(static_cast<uint8_t>(error));
    vs.payloadopen = 1;
    uint32_t size = payloadfilesize();
    uint8_t trailer[4] = {};
    fileseekto(size >= 4 ? size - 4 : 0);
    if (fileblockread(trailer, 4) != 4) pc::runerror(pc::errDiskRead);
    vs.payloadoffset = le32(trailer);
    fileseekto(vs.payloadoffset);
}

void closepayload()
{
    if (vs.payloadopen) pc::fileclose(vs.payloadfile);
    vs.payloadopen = 0;
}

// Each decoder goes on reading where its format test stopped.
void decodepayload(const uint8_t* header, const std::string& shownpath)
{
    switch (vs.format) {
    case PayloadFormat::fli: break;
    case PayloadFormat::png:
        fileseekto(vs.payloadoffset + static_cast<uint32_t>(pngsignature.size()));
        decodepng();
        break;
    case PayloadFormat::ppm:
        // The PPM header is read as text from the first block on.
        vs.buflen = static_cast<int32_t>(streambufsize);
        vs.readcount = readatpayload(vs.streambuf, static_cast<uint16_t>(streambufsize));
        vs.bufpos = 2;
        decodeppm();
        break;
    case PayloadFormat::tga:
        fileseekto(vs.payloadoffset + static_cast<uint32_t>(tgaheadersize));
        vs.buflen = static_cast<int32_t>(streambufsize);
        decodetga(parsetgaheader(header));
        break;
    case PayloadFormat::none: unabletoread(shownpath);
    }
}

// The picture or the animation on the screen, until a key or the loop count
// ends it; the display time goes to vs.timer.
void display()
{
    selectmode();
    activateexithandler();
    if (vs.format == PayloadFormat::ppm) ppmtobgr();

    if (vs.format == PayloadFormat::fli) {
        playanimation();
    } else {
        vs.starttime = msnow();
        showstill();
        releasestore(vs.imagerows);
    }
    vs.timer = msnow() - vs.starttime;
}

} // namespace

void showpayload()
{
    const std::string path = pc::paramstr(0);
    const std::string shownpath = upcase(path);
    openpayload(path);

    // A trailer that points past the payload's own end finds nothing.
    if (static_cast<uint64_t>(vs.payloadoffset) + 4 > payloadfilesize()) unabletoread(shownpath);

    // The four format tests, in their order, on the first 128 bytes (fewer
    // when the payload is shorter).  Every payload's first 128 bytes are
    // taken as an animation header; a still decoder overwrites the picture's
    // width, height and depth.
    uint8_t header[128] = {};
    uint16_t delivered = readatpayload(header, sizeof header);
    vs.flihdr = parseflihdr(header);
    vs.format = detectformat(header, delivered);
    decodepayload(header, shownpath);
    display();

    if (vs.cacheinuse) releasestore(vs.framecache);
    vs.cacheinuse = 0;
    closepayload();
    if (vs.timerflag) {
        pc::textmode3();
        writeln("timer=" + std::to_string(vs.timer));
        pc::readline();
    }
    deactivateexithandler();
}

} // namespace selfshow
