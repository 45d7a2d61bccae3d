// The video card: a VGA with a VESA BIOS (VBE 2.0) over banked video memory.
//
// Memory layouts: VESA modes show video memory through window A (64 KB at
// A000h, positioned in granularity units); mode 13h is 64 KB of linear
// memory, and with chain-4 switched off in the sequencer it becomes four
// planes of 64 KB where screen column x of row y is byte y*80 + x/4 of plane
// x&3; modes 0Dh and 11h are packed 1-bit rows.  Writes that reach no memory
// (text mode, a window beyond the card's memory) go to a scratch buffer.
#include <algorithm>
#include <cstring>

#include "platform/machine_impl.h"

namespace pc {

namespace {

struct ModeRegisters {
    uint8_t mode, misc;
    uint8_t seq[5];
    uint8_t crtc[25];
};

// The registers the BIOS programs for each mode it sets.
constexpr ModeRegisters biosregisters[] = {
    {0x03, 0x67, {0x03, 0x00, 0x03, 0x00, 0x02}, {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00,
                                                  0x4F, 0x0D, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x9C, 0x8E,
                                                  0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF}},
    {0x0D, 0x63, {0x03, 0x09, 0x0F, 0x00, 0x06}, {0x2D, 0x27, 0x28, 0x90, 0x2B, 0x80, 0xBF, 0x1F, 0x00,
                                                  0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x9C, 0x8E,
                                                  0x8F, 0x14, 0x00, 0x96, 0xB9, 0xE3, 0xFF}},
    {0x11, 0xE3, {0x03, 0x01, 0x0F, 0x00, 0x06}, {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0x0B, 0x3E, 0x00,
                                                  0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xEA, 0x8C,
                                                  0xDF, 0x28, 0x00, 0xE7, 0x04, 0xC3, 0xFF}},
    {0x13, 0x63, {0x03, 0x01, 0x0F, 0x00, 0x0E}, {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00,
                                                  0x41, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x9C, 0x8E,
                                                  0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF}},
};

// The first 16 colours of the BIOS palette and a grey ramp after them.
constexpr uint8_t defaultcolours[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0x2A}, {0x00, 0x2A, 0x00}, {0x00, 0x2A, 0x2A},
    {0x2A, 0x00, 0x00}, {0x2A, 0x00, 0x2A}, {0x2A, 0x15, 0x00}, {0x2A, 0x2A, 0x2A},
    {0x15, 0x15, 0x15}, {0x15, 0x15, 0x3F}, {0x15, 0x3F, 0x15}, {0x15, 0x3F, 0x3F},
    {0x3F, 0x15, 0x15}, {0x3F, 0x15, 0x3F}, {0x3F, 0x3F, 0x15}, {0x3F, 0x3F, 0x3F},
};
constexpr uint8_t greys[16] = {0x00, 0x05, 0x08, 0x0B, 0x0E, 0x11, 0x14, 0x18,
                               0x1C, 0x20, 0x24, 0x28, 0x2D, 0x32, 0x38, 0x3F};

constexpr uint32_t romlinear = 0xC0000; // C000:0000
constexpr uint16_t romsegment = 0xC000;
constexpr uint32_t bdalinear = 0x400; // 0040:0000

// Vertical retrace: the card refreshes at 70 Hz; retrace is the first part
// of each refresh period.
constexpr uint64_t refreshhz = 70;
constexpr uint64_t retraceus = 700;

void put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* p, uint32_t v)
{
    put16(p, static_cast<uint16_t>(v));
    put16(p + 2, static_cast<uint16_t>(v >> 16));
}

void putfar(uint8_t* p, uint16_t segment, uint16_t offset)
{
    put16(p, offset);
    put16(p + 2, segment);
}

void defaultdac(detail::Card& c)
{
    c.dac.fill(0);
    for (int i = 0; i < 16; ++i)
        for (int k = 0; k < 3; ++k) {
            c.dac[i * 3 + k] = defaultcolours[i][k];
            c.dac[(16 + i) * 3 + k] = greys[i];
        }
}

void loadregisters(detail::Card& c, uint8_t mode)
{
    const ModeRegisters* r = &biosregisters[0];
    for (const auto& m : biosregisters)
        if (m.mode == mode) r = &m;
    c.misc = r->misc;
    c.seq.fill(0);
    c.crtc.fill(0);
    c.gc.fill(0);
    std::copy(std::begin(r->seq), std::end(r->seq), c.seq.begin());
    std::copy(std::begin(r->crtc), std::end(r->crtc), c.crtc.begin());
    c.gc[8] = 0xFF; // bit mask
}

// Copies count bytes (every stride-th of the source) into a 64 KB window from
// offset on, wrapping at its end.
void copywrapped(uint8_t* window, uint16_t offset, const uint8_t* source, uint32_t count, uint32_t stride)
{
    uint32_t o = offset;
    size_t from = 0;
    while (count > 0) {
        uint32_t n = std::min<uint32_t>(count, 65536 - o);
        if (stride == 1) {
            std::memcpy(window + o, source + from, n);
        } else {
            uint8_t* d = window + o;
            const uint8_t* s = source + from;
            for (uint32_t i = 0; i < n; ++i) d[i] = s[static_cast<size_t>(i) * stride];
        }
        count -= n;
        if (count > 0) from += static_cast<size_t>(n) * stride;
        o = (o + n) & 0xFFFF;
    }
}

void fillwrapped(uint8_t* window, uint16_t offset, uint8_t value, uint32_t count)
{
    if (count >= 65536) {
        std::memset(window, value, 65536);
        return;
    }
    uint32_t first = std::min<uint32_t>(count, 65536u - offset);
    std::memset(window + offset, value, first);
    if (count > first) std::memset(window, value, count - first);
}

void writeseq(detail::Card& c, uint8_t index, uint8_t value)
{
    if (index == 4 && c.vesaindex < 0 && c.biosmode == 0x13 && ((c.seq[4] ^ value) & 0x08)) {
        // Chain-4 on or off: the same memory seen the other way (the chained
        // byte at address a lives in plane a & 3 at a / 4).
        uint8_t* planes = c.planes.data();
        uint8_t* linear = c.linear.data();
        if (value & 0x08) {
            for (uint32_t a = 0; a < 65536; ++a) linear[a] = planes[(a & 3) * 65536 + (a >> 2)];
        } else {
            for (uint32_t a = 0; a < 65536; ++a) planes[(a & 3) * 65536 + (a >> 2)] = linear[a];
        }
    }
    c.seq[index & 7] = value;
}

void writecrtc(detail::Card& c, uint8_t index, uint8_t value)
{
    index &= 0x1F;
    if (index <= 7 && (c.crtc[0x11] & 0x80)) {
        // registers 0-7 are write-protected, except the line compare bit of 07h
        if (index == 7) c.crtc[7] = static_cast<uint8_t>((c.crtc[7] & ~0x10) | (value & 0x10));
        return;
    }
    c.crtc[index] = value;
}

} // namespace

// ------------------------------------------------------------- machine side

void Machine::Impl::resetcard()
{
    detail::Card& c = card;
    c.clearvram();
    std::memset(c.scratch.data(), 0, c.scratch.size());
    c.seqindex = c.crtcindex = c.gcindex = 0;
    c.dacwrite = c.dacread = c.daccomponent = 0;
    c.pelmask = 0xFF;
    c.havestatus = false;
    c.laststatus = 0;
    setbiosmode(3);
}

void Machine::Impl::showbeforemodeset()
{
    if (windowwanted) refreshwindow(true);
}

void Machine::Impl::setbiosmode(uint8_t value)
{
    detail::Card& c = card;
    uint8_t mode = value & 0x7F;
    if (mode != 0x03 && mode != 0x0D && mode != 0x11 && mode != 0x13) return;
    showbeforemodeset();
    c.biosmode = mode;
    c.vesaindex = -1;
    c.winpos = 0;
    loadregisters(c, mode);
    defaultdac(c);
    if (!(value & 0x80)) {
        std::memset(c.linear.data(), 0, c.linear.size());
        std::memset(c.planes.data(), 0, c.planes.size());
    }
    bda[0x49] = mode;
    bda[0x4A] = mode == 0x11 ? 80 : mode == 0x03 ? 80 : 40;
    c.dirtyall = true;
}

uint8_t* Machine::Impl::window()
{
    detail::Card& c = card;
    if (c.vesaindex >= 0) {
        uint64_t offset = static_cast<uint64_t>(c.winpos) * c.granularity;
        if (offset >= c.vramsize) return c.scratch.data();
        return c.vram.get() + offset;
    }
    switch (c.biosmode) {
    case 0x13:
        if (c.planar()) {
            // the plane of the lowest map mask bit
            uint8_t mask = c.seq[2] & 0x0F;
            for (int p = 0; p < 4; ++p)
                if (mask & (1 << p)) return c.planes.data() + p * 65536;
            return c.scratch.data();
        }
        return c.linear.data();
    case 0x0D:
    case 0x11: return c.linear.data();
    default: return c.scratch.data();
    }
}

uint8_t Machine::Impl::retracestatus(uint64_t t) const
{
    uint64_t k = t * refreshhz / 1000000;
    uint64_t start = (k * 1000000 + refreshhz - 1) / refreshhz;
    return t < start + retraceus ? 0x09 : 0x00;
}

uint64_t Machine::Impl::nextedge(uint64_t t) const
{
    uint64_t k = t * refreshhz / 1000000;
    uint64_t start = (k * 1000000 + refreshhz - 1) / refreshhz;
    if (t < start + retraceus) return start + retraceus;
    return ((k + 1) * 1000000 + refreshhz - 1) / refreshhz;
}

// ------------------------------------------------------------------ VBE

namespace {

constexpr uint16_t vbeok = 0x004F, vbefailed = 0x014F;

// Function 00h: the controller information block.
uint16_t vbeinfo(const detail::Card& c, uint8_t* buffer)
{
    if (!buffer) return vbefailed;
    std::memset(buffer, 0, 512);
    std::memcpy(buffer, "VESA", 4);
    put16(buffer + 4, 0x0200);
    putfar(buffer + 6, romsegment, 0); // OEM string
    put32(buffer + 10, 0);             // capabilities: a fixed 6-bit DAC
    putfar(buffer + 14, romsegment, c.modelistoffset);
    put16(buffer + 18, static_cast<uint16_t>(std::min<uint32_t>(c.vramsize / 65536, 0xFFFF)));
    put16(buffer + 20, 0x0100); // OEM software revision
    uint16_t at = 0;
    for (int i = 0; i < 4; ++i) { // OEM, vendor, product, revision texts
        if (i > 0) putfar(buffer + 18 + 4 * i, romsegment, at);
        while (c.rom[at]) ++at;
        ++at;
    }
    return vbeok;
}

// Function 01h: the information block of mode CX.
uint16_t vbemodeinfo(const detail::Card& c, uint16_t cx, uint8_t* buffer)
{
    if (!buffer) return vbefailed;
    uint16_t number = cx & 0x3FFF;
    auto it =
        std::find_if(c.modes.begin(), c.modes.end(), [&](const detail::ModeDef& d) { return d.number == number; });
    if (it == c.modes.end()) return vbefailed;
    const detail::ModeDef& d = *it;
    std::memset(buffer, 0, 256);
    uint64_t screenbytes = static_cast<uint64_t>(d.pitch) * d.height;
    bool fits = screenbytes <= c.vramsize;
    put16(buffer + 0, fits ? 0x001B : 0x001A); // supported, extra info, colour, graphics
    buffer[2] = 0x07;                          // window A: exists, readable, writable
    buffer[3] = 0x00;                          // no window B
    put16(buffer + 4, static_cast<uint16_t>(c.granularity / 1024));
    put16(buffer + 6, 64); // window size in KB
    put16(buffer + 8, 0xA000);
    put16(buffer + 10, 0x0000);
    put32(buffer + 12, 0); // no window function
    put16(buffer + 16, d.pitch);
    put16(buffer + 18, d.width);
    put16(buffer + 20, d.height);
    buffer[22] = 8; // character cell
    buffer[23] = 16;
    buffer[24] = 1; // planes
    buffer[25] = static_cast<uint8_t>(d.bits);
    buffer[26] = 1;                   // banks
    buffer[27] = d.bits == 8 ? 4 : 6; // packed pixel, direct colour
    buffer[28] = 0;
    uint64_t pages = screenbytes ? c.vramsize / screenbytes : 0;
    buffer[29] = static_cast<uint8_t>(std::min<uint64_t>(pages ? pages - 1 : 0, 255));
    buffer[30] = 1;
    // colour fields: size and position of red, green, blue, reserved
    static constexpr uint8_t fields[4][8] = {
        {5, 10, 5, 5, 5, 0, 1, 15}, // 15 bits, x555
        {5, 11, 6, 5, 5, 0, 0, 0},  // 16 bits, 565
        {8, 16, 8, 8, 8, 0, 0, 0},  // 24 bits
        {8, 16, 8, 8, 8, 0, 8, 24}, // 32 bits
    };
    int f = d.bits == 15 ? 0 : d.bits == 16 ? 1 : d.bits == 24 ? 2 : d.bits == 32 ? 3 : -1;
    if (f >= 0) std::memcpy(buffer + 31, fields[f], 8);
    return vbeok;
}

// Function 02h: sets mode BX (bit 15: keep video memory; bit 14: the linear
// frame buffer, which this card has not).
uint16_t vbesetmode(Machine::Impl& m, uint16_t bx)
{
    detail::Card& c = m.card;
    if (bx & 0x4000) return vbefailed;
    uint16_t number = bx & 0x3FFF;
    if (number < 0x100) {
        m.setbiosmode(static_cast<uint8_t>(number | ((bx & 0x8000) ? 0x80 : 0)));
        return vbeok;
    }
    for (size_t i = 0; i < c.modes.size(); ++i) {
        if (c.modes[i].number != number) continue;
        m.showbeforemodeset();
        c.vesaindex = static_cast<int>(i);
        c.winpos = 0;
        loadregisters(c, 0x13);
        defaultdac(c);
        c.preparevram(!(bx & 0x8000));
        c.dirtyall = true;
        m.windowwanted = true;
        return vbeok;
    }
    return vbefailed;
}

// Function 05h: window control; only window A, positioned (BH = 0) in
// granularity units.
uint16_t vbewindow(detail::Card& c, uint16_t bx, uint16_t dx)
{
    uint8_t which = static_cast<uint8_t>(bx);
    uint8_t sub = static_cast<uint8_t>(bx >> 8);
    if (which != 0) return vbefailed;
    if (sub == 0) c.winpos = dx;
    return vbeok;
}

} // namespace

uint16_t vbecall(uint8_t function, VbeRegs regs, uint8_t* buffer)
{
    auto& m = current();
    m.touch();
    detail::Card& c = m.card;
    if (!c.vbe) return static_cast<uint16_t>(0x4F00 | function); // no VESA BIOS: AX unchanged
    switch (function) {
    case 0x00: return vbeinfo(c, buffer);
    case 0x01: return vbemodeinfo(c, regs.cx, buffer);
    case 0x02: return vbesetmode(m, regs.bx);
    case 0x03: return vbeok; // the current mode: succeeds, BX is not set
    case 0x05: return vbewindow(c, regs.bx, regs.dx);
    default: return vbefailed;
    }
}

const uint8_t* farpointer(uint32_t segoff, uint32_t& readable)
{
    auto& m = current();
    uint32_t linear = (segoff >> 16) * 16 + (segoff & 0xFFFF);
    const auto& rom = m.card.rom;
    if (linear >= romlinear && linear - romlinear < rom.size()) {
        readable = static_cast<uint32_t>(rom.size() - (linear - romlinear));
        return rom.data() + (linear - romlinear);
    }
    if (linear >= bdalinear && linear - bdalinear < m.bda.size()) {
        readable = static_cast<uint32_t>(m.bda.size() - (linear - bdalinear));
        return m.bda.data() + (linear - bdalinear);
    }
    readable = 0;
    return nullptr;
}

// ---------------------------------------------------------- BIOS and ports

void setbiosmode(uint8_t mode)
{
    auto& m = current();
    m.touch();
    m.setbiosmode(mode);
    if ((mode & 0x7F) != 0x03) m.windowwanted = true;
}

void textmode3() { setbiosmode(3); }

void loaddacblock(const uint8_t* rgb768)
{
    auto& m = current();
    m.touch();
    for (size_t i = 0; i < 768; ++i) m.card.dac[i] = rgb768[i] & 0x3F;
    m.card.dirtyall = true;
}

uint8_t portin(uint16_t port)
{
    auto& m = current();
    detail::Card& c = m.card;
    switch (port) {
    case 0x3DA: {
        m.sync();
        m.refreshwindow(false);
        uint8_t v = m.retracestatus(m.now());
        if (!m.realclock && c.havestatus && v == c.laststatus) {
            // the program polls for a change: the next edge of the retrace
            m.advanceto(m.nextedge(m.now()));
            v = m.retracestatus(m.now());
        }
        c.havestatus = true;
        c.laststatus = v;
        return v;
    }
    case 0x3C4: return c.seqindex;
    case 0x3C5: return c.seq[c.seqindex & 7];
    case 0x3D4: return c.crtcindex;
    case 0x3D5: return c.crtc[c.crtcindex & 0x1F];
    case 0x3CC: return c.misc;
    case 0x3CE: return c.gcindex;
    case 0x3CF: return c.gc[c.gcindex & 0x0F];
    case 0x3C6: return c.pelmask;
    case 0x3C8: return c.dacwrite;
    case 0x3C9: {
        uint8_t v = c.dac[c.dacread * 3 + c.daccomponent];
        if (++c.daccomponent == 3) {
            c.daccomponent = 0;
            ++c.dacread;
        }
        return v;
    }
    default: return 0xFF;
    }
}

void portout(uint16_t port, uint8_t value)
{
    auto& m = current();
    m.touch();
    detail::Card& c = m.card;
    switch (port) {
    case 0x3C4: c.seqindex = value & 7; break;
    case 0x3C5:
        writeseq(c, c.seqindex, value);
        c.dirtyall = true;
        break;
    case 0x3C2: c.misc = value; break;
    case 0x3D4: c.crtcindex = value & 0x1F; break;
    case 0x3D5:
        writecrtc(c, c.crtcindex, value);
        c.dirtyall = true;
        break;
    case 0x3CE: c.gcindex = value & 0x0F; break;
    case 0x3CF: c.gc[c.gcindex] = value; break;
    case 0x3C6: c.pelmask = value; break;
    case 0x3C7:
        c.dacread = value;
        c.daccomponent = 0;
        break;
    case 0x3C8:
        c.dacwrite = value;
        c.daccomponent = 0;
        break;
    case 0x3C9:
        c.dac[c.dacwrite * 3 + c.daccomponent] = value & 0x3F;
        c.dirtyall = true;
        if (++c.daccomponent == 3) {
            c.daccomponent = 0;
            ++c.dacwrite;
        }
        break;
    default: break;
    }
}

void portoutw(uint16_t port, uint16_t value)
{
    portout(port, static_cast<uint8_t>(value));
    portout(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

// ----------------------------------------------------------- video memory

uint8_t* videowindow()
{
    auto& m = current();
    m.touch();
    m.card.markwindow(); // what is written through it shows at the next refresh
    return m.window();
}

void videowrite(uint16_t offset, const uint8_t* source, uint32_t count, uint32_t sourcestride)
{
    auto& m = current();
    m.touch();
    if (count == 0) return;
    detail::Card& c = m.card;
    c.markwindow();
    if (c.planar()) {
        uint8_t mask = c.seq[2] & 0x0F;
        for (int p = 0; p < 4; ++p)
            if (mask & (1 << p)) copywrapped(c.planes.data() + p * 65536, offset, source, count, sourcestride);
        return;
    }
    copywrapped(m.window(), offset, source, count, sourcestride);
}

void videofill(uint16_t offset, uint8_t value, uint32_t count)
{
    auto& m = current();
    m.touch();
    if (count == 0) return;
    detail::Card& c = m.card;
    c.markwindow();
    if (c.planar()) {
        uint8_t mask = c.seq[2] & 0x0F;
        for (int p = 0; p < 4; ++p)
            if (mask & (1 << p)) fillwrapped(c.planes.data() + p * 65536, offset, value, count);
        return;
    }
    fillwrapped(m.window(), offset, value, count);
}

} // namespace pc
