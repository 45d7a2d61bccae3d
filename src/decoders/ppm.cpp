// PPM pictures of type P6: a short text header, then rows of red, green,
// blue bytes.  The rows are stored as read and turned into blue, green, red
// order by ppmtobgr once the display mode is set.
#include "decoders/ppm.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "base/console.h"
#include "base/reader.h"
#include "base/state.h"
#include "base/text.h"
#include "platform/pc.h"
#include "rowstore/rowstore.h"

namespace selfshow {

namespace {

constexpr int maxtoken = 10;

bool separator(uint8_t c) { return c == ' ' || c == '\n'; }

[[noreturn]] void invalid() { fatalerror("Invalid PPM file."); }

// A token is the first byte after the previous separator, whatever it is,
// and every byte up to the next space or line feed.
std::string readtoken()
{
    std::string token(1, static_cast<char>(readtextbyte()));
    for (;;) {
        uint8_t c = readtextbyte();
        if (separator(c)) return token;
        token.push_back(static_cast<char>(c));
        if (token.size() > maxtoken) invalid();
    }
}

// A size of the header: a whole number of 0 to 65535.
uint16_t size(const std::string& token)
{
    std::optional<int32_t> v = parseinteger(token);
    if (!v || *v < 0 || *v > 0xFFFF) invalid();
    return static_cast<uint16_t>(*v);
}

} // namespace

void decodeppm()
{
    if (!separator(readtextbyte())) invalid();
    std::string widthtoken = readtoken();
    std::string heighttoken = readtoken();
    readtoken(); // the largest sample value: samples are bytes
    const uint16_t w = size(widthtoken);
    const uint16_t h = size(heighttoken);

    vs.imagewidth() = w;
    vs.imageheight() = h;
    vs.imagedepth() = 24;
    vs.imagebpp = 3;
    vs.imagerowbytes = static_cast<uint32_t>(w) * 3;
    const uint32_t rowbytes = vs.imagerowbytes;
    if (rowbytes > maxrowlength)
        fatalerror("PPM image too wide: rows of " + std::to_string(rowbytes) + " bytes do not fit (at most " +
                   std::to_string(maxrowlength) + ").");
    vs.imagerows = w != 0 && h != 0 ? createrows(static_cast<uint16_t>(rowbytes), h, storeerrorhook) : 0;
    if (vs.imagerows == 0)
        fatalerror("Can't alloc memory.  (approx. " + std::to_string(static_cast<uint32_t>(h) * rowbytes) +
                   " bytes required, only " + std::to_string(pc::memavail()) + " available.)");

    const uint16_t rowlength = storedrowlength(static_cast<uint16_t>(rowbytes));
    auto* decoderow = static_cast<uint8_t*>(pc::getmem(rowlength));
    std::memset(decoderow, 0, rowlength);
    for (uint32_t r = 0; r < h; ++r) {
        // A row may need several blocks when it is longer than one.
        const uint32_t done = readdelivered(decoderow, rowbytes);
        if (done < rowbytes) {
            // The data ends inside this row: what was there is kept, the rest is black.
            if (done > 0) {
                std::memset(decoderow + done, 0, rowlength - done);
                putrow(vs.imagerows, static_cast<uint16_t>(r), decoderow);
            }
            break;
        }
        putrow(vs.imagerows, static_cast<uint16_t>(r), decoderow);
    }
    pc::freemem(decoderow, rowlength);
}

void ppmtobgr()
{
    const uint32_t w = vs.imagewidth();
    const uint16_t rowlength = storedrowlength(static_cast<uint16_t>(w * 3));
    auto* source = static_cast<uint8_t*>(pc::getmem(rowlength));
    auto* target = static_cast<uint8_t*>(pc::getmem(rowlength));
    std::memset(target, 0, rowlength);
    for (uint32_t r = 0; r < vs.imageheight(); ++r) {
        getrow(vs.imagerows, static_cast<uint16_t>(r), source);
        const uint8_t* s = source;
        uint8_t* d = target;
        for (uint32_t k = 0; k < w; ++k, s += 3, d += 3) {
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
        }
        putrow(vs.imagerows, static_cast<uint16_t>(r), target);
    }
    pc::freemem(target, rowlength);
    pc::freemem(source, rowlength);
}

} // namespace selfshow
