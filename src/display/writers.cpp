// The writers of the screen (writers.h): the bank window of the VESA modes,
// the 64 KB window of the BIOS modes and the planes of the planar mode.
#include "display/writers.h"

#include <algorithm>

#include "display/vesa.h"
#include "platform/pc.h"

namespace selfshow {

// ------------------------------------------------------------ runs

void fillpattern(uint8_t* out, uint64_t pattern, uint32_t n)
{
    if (n > 256 && pattern == (pattern & 0xFF) * 0x0101010101010101ull) {
        std::memset(out, static_cast<uint8_t>(pattern), n);
        return;
    }
    const uint64_t twice[2] = {pattern, pattern};
    uint32_t i = 0;
    for (; i + 16 <= n; i += 16) std::memcpy(out + i, twice, 16);
    out += i;
    n -= i;
    if (n >= 8) {
        std::memcpy(out, &pattern, 8);
        out += 8;
        n -= 8;
    }
    if (n >= 4) {
        const auto low = static_cast<uint32_t>(pattern);
        std::memcpy(out, &low, 4);
        out += 4;
        n -= 4;
    }
    for (; n > 0; --n, pattern >>= 8) *out++ = static_cast<uint8_t>(pattern);
}

void widenpixels(uint8_t* out, const uint8_t* source, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        out[4 * i] = source[3 * i];
        out[4 * i + 1] = source[3 * i + 1];
        out[4 * i + 2] = source[3 * i + 2];
        out[4 * i + 3] = 0;
    }
}

// ------------------------------------------------------------ VESA modes

void takewindow() { vs.window = pc::videowindow(); }

void selectbank(uint16_t bank)
{
    if (bank != vs.curbank) {
        vs.wantbank = bank;
        setbank();
        takewindow();
    }
}

void vesaput(uint32_t address, const uint8_t* source, uint32_t n)
{
    while (n > 0) {
        // The window shows the bank selected last.
        selectbank(static_cast<uint16_t>(address >> 16));
        uint32_t offset = address & 0xFFFF;
        uint32_t k = std::min(n, 65536 - offset);
        std::memcpy(vs.window + offset, source, k);
        address += k;
        source += k;
        n -= k;
    }
}

VesaLine openline(uint32_t address)
{
    VesaLine line;
    line.start = address;
    line.bank = static_cast<uint16_t>(address >> 16);
    selectbank(line.bank);
    line.base = vs.window + (address & 0xFFFF);
    line.room = 65536 - (address & 0xFFFF);
    return line;
}

void linefillacross(VesaLine line, uint32_t x, uint8_t value, uint32_t n)
{
    uint8_t run[maxrun];
    while (n > 0) {
        uint32_t k = std::min(n, maxrun);
        std::memset(run, value, k);
        vesaput(line.start + x, run, k);
        x += k;
        n -= k;
    }
}

void linepixelsacross(VesaLine line, uint32_t x, const uint8_t* pixel, uint32_t size, uint32_t count)
{
    uint8_t run[maxrun];
    spreadpixel(run, pixel, size, count);
    vesaput(line.start + x, run, size * count);
}

// ------------------------------------------------------------ BIOS modes

void wrappedput(uint8_t* window, uint16_t offset, const uint8_t* source, uint32_t n)
{
    while (n > 0) {
        uint32_t k = std::min<uint32_t>(n, 65536u - offset);
        std::memcpy(window + offset, source, k);
        offset = static_cast<uint16_t>(offset + k);
        source += k;
        n -= k;
    }
}

void wrappedfill(uint8_t* window, uint16_t offset, uint8_t value, uint32_t n)
{
    while (n > 0) {
        uint32_t k = std::min<uint32_t>(n, 65536u - offset);
        std::memset(window + offset, value, k);
        offset = static_cast<uint16_t>(offset + k);
        n -= k;
    }
}

void clippedput(uint8_t* window, uint32_t offset, const uint8_t* source, uint32_t n)
{
    if (offset < 65536) std::memcpy(window + offset, source, std::min(n, 65536 - offset));
}

// ------------------------------------------------------------ planar mode

namespace {

constexpr uint16_t sequencer = 0x3C4;
constexpr uint16_t sequencerdata = 0x3C5;
constexpr uint8_t mapmaskindex = 0x02;

void mapmask(uint8_t mask)
{
    pc::portout(sequencer, mapmaskindex);
    pc::portout(sequencerdata, mask);
}

} // namespace

void setplanetables(uint16_t x0, uint16_t x1)
{
    vs.firstbyte = static_cast<uint16_t>(x0 / 4);
    vs.firstplane = static_cast<uint16_t>(x0 % 4);
    vs.lastbyte = static_cast<uint16_t>(x1 / 4);
    vs.lastplane = static_cast<uint16_t>(x1 % 4);
    for (int p = 0; p < 4; ++p) {
        int first = vs.firstbyte + (p < vs.firstplane ? 1 : 0);
        int last = vs.lastbyte - (p > vs.lastplane ? 1 : 0);
        int count = x1 < x0 ? 0 : last - first + 1; // an empty run has nothing in any plane
        vs.planefirst[p] = static_cast<int16_t>(first);
        vs.planelast[p] = static_cast<int16_t>(last);
        vs.planecount[p] = static_cast<int16_t>(count);
        vs.planesrc[p] = static_cast<int16_t>(2 * ((p - vs.firstplane + 4) % 4));
    }
}

void planarscatter(uint16_t rowstart, const uint8_t* source)
{
    pc::portout(sequencer, mapmaskindex);
    for (int p = 0; p < 4; ++p) {
        if (vs.planecount[p] <= 0) continue;
        pc::portout(sequencerdata, static_cast<uint8_t>(1 << p));
        pc::videowrite(static_cast<uint16_t>(rowstart + vs.planefirst[p]), source + vs.planesrc[p],
                       static_cast<uint32_t>(vs.planecount[p]), 8);
    }
}

void planarfill(uint16_t rowstart, uint32_t a, uint32_t b, uint8_t v)
{
    static constexpr uint8_t startmask[4] = {0x0F, 0x0E, 0x0C, 0x08};
    static constexpr uint8_t endmask[4] = {0x01, 0x03, 0x07, 0x0F};
    // Screen columns are 16-bit; a fill is never taken past column 65535.
    if (b < a || a > 0xFFFF) return;
    b = std::min<uint32_t>(b, 0xFFFF);
    uint32_t ca = a / 4, cb = b / 4;
    uint8_t first = startmask[a % 4], last = endmask[b % 4];
    if (ca == cb) {
        mapmask(first & last);
        pc::videofill(static_cast<uint16_t>(rowstart + ca), v, 1);
        return;
    }
    uint32_t middle = ca;
    if (first != 0x0F) {
        mapmask(first);
        pc::videofill(static_cast<uint16_t>(rowstart + ca), v, 1);
        middle = ca + 1;
    }
    if (cb > middle) {
        mapmask(0x0F);
        pc::videofill(static_cast<uint16_t>(rowstart + middle), v, cb - middle);
    }
    mapmask(last);
    pc::videofill(static_cast<uint16_t>(rowstart + cb), v, 1);
}

void planarrun(uint16_t rowstart, uint32_t x, uint32_t n, const uint8_t* source)
{
    // Screen columns are 16-bit; a run is never taken past column 65535.
    if (n == 0 || x > 0xFFFF) return;
    n = std::min(n, 0x10000 - x);
    setplanetables(static_cast<uint16_t>(x), static_cast<uint16_t>(x + n - 1));
    planarscatter(rowstart, source);
}

} // namespace selfshow
