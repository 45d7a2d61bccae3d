// The FLIC encoder (flic.h): headers, chunk bodies and the choice of chunk per frame.
#include "tools/prepare/writers/flic.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace flic {

namespace {

// Little-endian, as with all four helpers here: the low byte goes first. Bits above the sixteenth
// are dropped, so a negative count cast to unsigned comes out as its two's complement word.
void put16(Bytes& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(Bytes& out, uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Overwrites bytes that are already there and does not grow the vector: at + 1 must be inside out.
// It fills in counts and sizes known only after what follows them has been written.
void set16(Bytes& out, size_t at, uint32_t v)
{
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}

void set32(Bytes& out, size_t at, uint32_t v)
{
    set16(out, at, v & 0xFFFF);
    set16(out, at + 2, v >> 16);
}

// The unit of a packet: U bytes, known to the compiler for the sizes the
// packets have, so that each compare is one or two moves (a call to memcmp
// for each unit would cost more than the compare); U = 0: `bytes` bytes.
template <uint32_t U> struct Unit {
    // Fixed by the template argument for U = 1 to 3; Unit<0> gets its value from withunit at run
    // time.
    uint32_t bytes = U;
    bool same(const uint8_t* a, const uint8_t* b) const
    {
        if constexpr (U == 1) {
            return a[0] == b[0];
        } else if constexpr (U == 2) {
            return a[0] == b[0] && a[1] == b[1];
        } else if constexpr (U == 3) {
            return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
        } else {
            return std::memcmp(a, b, bytes) == 0;
        }
    }
};

// f(unit) with the unit of `bytes` bytes.
template <typename F> auto withunit(uint32_t bytes, F&& f)
{
    // f is instantiated once for each case, so the size is tested once per picture and not in the
    // inner loops. All four instances must return the same type.
    switch (bytes) {
    case 1: return f(Unit<1>{});
    case 2: return f(Unit<2>{});
    case 3: return f(Unit<3>{});
    default: return f(Unit<0>{bytes});
    }
}

// Run-length packets over n units: runs of equal units as (count, unit),
// the rest as (-count, units).  Returns the packet count.
template <typename U> uint32_t runpackets(const uint8_t* row, uint32_t n, U u, Bytes& out)
{
    const uint32_t unit = u.bytes;
    uint32_t packets = 0;
    uint32_t i = 0;
    // A run costs one count byte plus one unit. Two equal single bytes gain nothing that way, so
    // bytes need three; with wider units two equal ones already save.
    const uint32_t minrun = unit == 1 ? 3 : 2;
    while (i < n) {
        // The count is a signed byte, which ends a run at 127. A longer one goes on as the next
        // packet.
        uint32_t r = 1;
        while (i + r < n && r < 127 && u.same(row + (i + r) * unit, row + i * unit)) ++r;
        if (r >= minrun) {
            out.push_back(static_cast<uint8_t>(r));
            out.insert(out.end(), row + i * unit, row + (i + 1) * unit);
            i += r;
        } else {
            // Literals are gathered until a run worth its own packet begins, or until 128, the
            // most a negative byte can hold. For the bytes A B B B the scan stops at the first B
            // with len 1: out gets FF A, then the outer loop adds 03 B.
            uint32_t start = i, len = 0;
            while (i < n && len < 128) {
                uint32_t rr = 1;
                while (i + rr < n && rr < minrun && u.same(row + (i + rr) * unit, row + i * unit)) ++rr;
                if (rr >= minrun && len > 0) break;
                ++i;
                ++len;
            }
            out.push_back(static_cast<uint8_t>(-static_cast<int32_t>(len)));
            out.insert(out.end(), row + start * unit, row + (start + len) * unit);
        }
        ++packets;
    }
    return packets;
}

// Literal packets only: at most 128 units each.
uint32_t literalpackets(const uint8_t* row, uint32_t n, uint32_t unit, Bytes& out)
{
    // 300 units give packets of 128, 128 and 44, so the count is n / 128 rounded up, whatever the
    // data.
    uint32_t packets = 0;
    for (uint32_t i = 0; i < n; i += 128) {
        uint32_t len = std::min<uint32_t>(128, n - i);
        out.push_back(static_cast<uint8_t>(-static_cast<int32_t>(len)));
        out.insert(out.end(), row + i * unit, row + (i + len) * unit);
        ++packets;
    }
    return packets;
}

// Each row: its packet count, then its packets (written in place, and over
// again as literals alone where runs would need more than 255).
Bytes runframe(const Picture& p, uint32_t unit)
{
    Bytes out;
    out.reserve(static_cast<size_t>(p.width) * p.height * p.bpp / 2);
    // Units per row: with unit 1 this is the row's bytes, with unit equal to bpp its pixels.
    const uint32_t n = static_cast<uint32_t>(p.width) * p.bpp / unit;
    withunit(unit, [&](auto u) {
        for (uint32_t y = 0; y < p.height; ++y) {
            const uint8_t* row = p.at(0, y);
            const size_t at = out.size();
            // Holds the place of the packet count, filled in below once the row is encoded.
            out.push_back(0);
            uint32_t packets = runpackets(row, n, u, out);
            if (packets > 255) {
                // Drops the packets but keeps the count byte at the row's start.
                out.resize(at + 1);
                packets = literalpackets(row, n, unit, out);
            }
            // Even literals alone fit only up to 255 * 128 = 32640 units; from 32641 the count no
            // longer fits its byte.
            if (packets > 255) throw std::invalid_argument("row too wide for run-length packets");
            out[at] = static_cast<uint8_t>(packets);
        }
    });
    return out;
}

// Delta packets of one row over units (a byte, a pixel pair, a pixel): a
// skip byte in units times `skipscale`, then a count (> 0 literal units, < 0
// one unit repeated).  Returns the packet count, or -1 when none changed
// (then nothing is written).
struct DeltaForm {
    uint32_t unit;      // bytes per unit
    uint32_t skipscale; // skip byte counts units * skipscale
    uint32_t maxfill;   // longest repeat
};

// With mergeall everything from the first to the last changed unit becomes one stretch written as
// literals, which trades size for few packets. Otherwise changed stretches are written apart, with
// repeats where they pay.
template <typename U>
int32_t deltapackets(const uint8_t* before, const uint8_t* after, uint32_t n, const DeltaForm& f, U u, Bytes& out,
                     bool mergeall)
{
    const uint32_t unit = u.bytes;
    auto changed = [&](uint32_t i) { return !u.same(before + i * unit, after + i * unit); };
    auto same = [&](uint32_t i, uint32_t j) { return u.same(after + i * unit, after + j * unit); };
    uint32_t firstchange = n;
    for (uint32_t i = 0; i < n; ++i) {
        if (changed(i)) {
            firstchange = i;
            break;
        }
    }
    if (firstchange == n) return -1;
    uint32_t lastchange = firstchange;
    // Ends at firstchange at the latest, since that unit is known to have changed.
    for (uint32_t i = n; i-- > firstchange;) {
        if (changed(i)) {
            lastchange = i;
            break;
        }
    }
    // The largest skip in units whose scaled value still fits a byte: 255 for scale 1, 127 for
    // scale 2 (written as 254).
    const uint32_t maxskip = 255 / f.skipscale;
    int32_t packets = 0;
    uint32_t i = 0;
    while (i <= lastchange) {
        // i is the first unit not yet covered, j the next one to write. The search for j needs no
        // bound, because i <= lastchange and the unit at lastchange has changed.
        uint32_t j = i;
        if (mergeall) {
            j = std::max(i, firstchange);
        } else {
            while (!changed(j)) ++j;
        }
        uint32_t skip = j - i;
        // Skips too long for one byte are split over packets with count 0, and these count as
        // packets too. With scale 1 a skip of 600 becomes 255, 255, and 90 left for the first
        // packet with data.
        while (skip > maxskip) {
            out.push_back(static_cast<uint8_t>(maxskip * f.skipscale));
            out.push_back(0);
            ++packets;
            skip -= maxskip;
        }
        // The changed stretch from j, going on over short unchanged gaps.
        uint32_t e = j;
        if (mergeall) {
            e = lastchange + 1;
        } else {
            // Gaps of one or two units are written out with the rest, as a new packet would cost a
            // skip and a count byte. With units 0, 1 and 4 changed, the stretch is 0 to 4; with 0,
            // 1 and 5 it ends after 1 and the next packet skips 3. Units in a gap are equal in
            // both pictures, so writing them alters nothing.
            while (e <= lastchange) {
                if (changed(e)) {
                    ++e;
                    continue;
                }
                uint32_t g = e;
                while (g <= lastchange && !changed(g)) ++g;
                if (g > lastchange || g - e > 2) break;
                e = g;
            }
        }
        bool firstpacket = true;
        uint32_t k = j;
        // Cuts the stretch from j to e into packets. Only the first carries the skip; the others
        // follow on directly and have skip 0.
        while (k < e) {
            uint32_t r = 1;
            while (k + r < e && r < f.maxfill && same(k + r, k)) ++r;
            out.push_back(static_cast<uint8_t>(firstpacket ? skip * f.skipscale : 0));
            firstpacket = false;
            // Repeats start at three equal units, and the count is negated, so 128 still fits as
            // -128. A merged row takes no repeats, as these would break its literals into more
            // packets.
            if (r >= 3 && !mergeall) {
                out.push_back(static_cast<uint8_t>(-static_cast<int32_t>(r)));
                out.insert(out.end(), after + k * unit, after + (k + 1) * unit);
                k += r;
            } else {
                uint32_t len = 0, start = k;
                // Positive counts mean literals here, the reverse of runpackets, so the limit is
                // 127 and not 128.
                while (k < e && len < 127) {
                    uint32_t rr = 1;
                    while (k + rr < e && rr < 3 && same(k + rr, k)) ++rr;
                    // Leaves three or more equal units to the outer loop, which writes them as a
                    // repeat.
                    if (rr >= 3 && len > 0 && !mergeall) break;
                    ++k;
                    ++len;
                }
                out.push_back(static_cast<uint8_t>(len));
                out.insert(out.end(), after + start * unit, after + (start + len) * unit);
            }
            ++packets;
        }
        i = e;
    }
    return packets;
}

// The packets of one row, and over again merged into one stretch where
// they would be more than 255.
template <typename U>
int32_t rowpackets(const uint8_t* before, const uint8_t* after, uint32_t n, const DeltaForm& f, U u, Bytes& out,
                   bool lowbytecount)
{
    // Marks where this row starts, so that a second try removes only its own packets and not the
    // rows or the line word before it.
    const size_t at = out.size();
    int32_t count = deltapackets(before, after, n, f, u, out, false);
    if (count > 255 || (!lowbytecount && count > 32767)) {
        out.resize(at);
        count = deltapackets(before, after, n, f, u, out, true);
    }
    return count;
}

// Must come before rows are compared, as the encoders read both pictures with the sizes of the
// second.
void checksize(const Picture& a, const Picture& b)
{
    if (a.width != b.width || a.height != b.height || a.bpp != b.bpp)
        throw std::invalid_argument("pictures of different sizes");
}

// DELTA_FLC and DTA_LC: line words, line skips, packets.
Bytes wordlines(const Picture& before, const Picture& after, const DeltaForm& f, bool lowbytecount)
{
    checksize(before, after);
    const uint32_t n = static_cast<uint32_t>(after.width) * after.bpp / f.unit;
    Bytes out;
    // Place for the line count, set at the end. Two equal pictures give just this word, 0.
    put16(out, 0);
    uint32_t lines = 0, pendingskip = 0;
    withunit(f.unit, [&](auto u) {
        for (uint32_t y = 0; y < after.height; ++y) {
            // Equal rows are only counted. Those after the last changed row are never written, as
            // a skip is put out only when a changed row follows.
            if (std::memcmp(before.at(0, y), after.at(0, y), static_cast<size_t>(n) * f.unit) == 0) {
                ++pendingskip;
                continue;
            }
            // Skipped lines go out as negative words of at most 1000 lines: 2500 becomes -1000,
            // -1000, -500.
            while (pendingskip > 0) {
                uint32_t k = std::min<uint32_t>(pendingskip, 1000);
                put16(out, static_cast<uint16_t>(-static_cast<int32_t>(k)));
                pendingskip -= k;
            }
            // The line's word, once its packets are counted.
            const size_t at = out.size();
            put16(out, 0);
            const int32_t count = rowpackets(before.at(0, y), after.at(0, y), n, f, u, out, lowbytecount);
            set16(out, at, static_cast<uint32_t>(count));
            // Counts lines with packets only; skip words are not part of the total.
            ++lines;
        }
    });
    set16(out, 0, lines);
    return out;
}

} // namespace

Picture blank(uint16_t width, uint16_t height, uint32_t bpp)
{
    Picture p;
    p.width = width;
    p.height = height;
    p.bpp = bpp;
    p.pixels.assign(static_cast<size_t>(width) * height * bpp, 0);
    return p;
}

// The size field covers the six header bytes, the body and the pad byte: a body of 7 gives 13, or
// 14 with pad set.
Bytes chunk(uint16_t type, const Bytes& body, bool pad)
{
    Bytes out;
    uint32_t size = 6 + static_cast<uint32_t>(body.size());
    bool odd = pad && (size & 1);
    put32(out, size + (odd ? 1 : 0));
    put16(out, type);
    out.insert(out.end(), body.begin(), body.end());
    if (odd) out.push_back(0);
    return out;
}

Bytes palettebody(const std::vector<ColourPacket>& packets)
{
    Bytes out;
    put16(out, static_cast<uint32_t>(packets.size()));
    for (const ColourPacket& p : packets) {
        out.push_back(p.skip);
        // 256 colours do not fit the byte and are written as 0.
        out.push_back(static_cast<uint8_t>(p.colours.size() == 256 ? 0 : p.colours.size()));
        for (const auto& c : p.colours) out.insert(out.end(), c.begin(), c.end());
    }
    return out;
}

// One packet with skip 0, so the colours fill the palette from entry 0.
Bytes palettebody(const std::vector<std::array<uint8_t, 3>>& colours)
{
    return palettebody(std::vector<ColourPacket>{ColourPacket{0, colours}});
}

// Works on bytes even where a pixel has several, unlike dtabrun, whose unit is the whole pixel.
Bytes brun(const Picture& p) { return runframe(p, 1); }

Bytes dtabrun(const Picture& p) { return runframe(p, p.bpp); }

// A lower bound for the size of dtabrun, found without encoding: a count byte per row, and each
// stretch of equal pixels must show its pixel at least once. For AAABB with 3-byte pixels this
// gives 1 + 2 * 3 = 7, while the encoded row takes 9, as the packets' count bytes are left out
// here.
size_t runbytesatleast(const Picture& p)
{
    const uint32_t unit = p.bpp, n = p.width;
    size_t stretches = 0;
    withunit(unit, [&](auto u) {
        for (uint32_t y = 0; y < p.height; ++y) {
            const uint8_t* row = p.at(0, y);
            // The first pixel opens a stretch; each pixel that differs from its left neighbour
            // opens another.
            stretches += n > 0;
            for (uint32_t x = 1; x < n; ++x) stretches += !u.same(row + x * unit, row + (x - 1) * unit);
        }
    });
    return p.height + stretches * unit;
}

Bytes copy(const Picture& p, uint32_t screenbpp)
{
    if (screenbpp == 0) screenbpp = p.bpp;
    Bytes out;
    for (uint32_t y = 0; y < p.height; ++y) {
        for (uint32_t x = 0; x < p.width; ++x) {
            const uint8_t* px = p.at(x, y);
            // A wider screen pixel is filled up with zero bytes; a narrower one loses the pixel's
            // last bytes.
            for (uint32_t b = 0; b < screenbpp; ++b) out.push_back(b < p.bpp ? px[b] : 0);
        }
    }
    return out;
}

Bytes lc(const Picture& before, const Picture& after)
{
    checksize(before, after);
    const uint32_t n = static_cast<uint32_t>(after.width) * after.bpp;
    const DeltaForm f{1, 1, 128};
    int32_t first = -1, last = -1;
    // Rows are encoded into buffers of their own, because the first line and the line count stand
    // ahead of them and are known only after the last row.
    std::vector<Bytes> lines(after.height);
    std::vector<int32_t> counts(after.height, -1);
    for (uint32_t y = 0; y < after.height; ++y) {
        counts[y] = rowpackets(before.at(0, y), after.at(0, y), n, f, Unit<1>{}, lines[y], true);
        if (counts[y] >= 0) {
            if (first < 0) first = static_cast<int32_t>(y);
            last = static_cast<int32_t>(y);
        }
    }
    Bytes out;
    if (first < 0) {
        put16(out, 0);
        put16(out, 0);
        return out;
    }
    put16(out, static_cast<uint32_t>(first));
    put16(out, static_cast<uint32_t>(last - first + 1));
    for (auto y = static_cast<size_t>(first); y <= static_cast<size_t>(last); ++y) {
        if (counts[y] > 255) throw std::invalid_argument("row needs too many LC packets");
        // An unchanged row between changed ones has count -1 and is written as a lone 0. With rows
        // 3 and 5 changed the head says 3, 3 and row 4 is that single byte.
        out.push_back(static_cast<uint8_t>(std::max(counts[y], 0)));
        out.insert(out.end(), lines[y].begin(), lines[y].end());
    }
    return out;
}

// A picture one column wider, the new column 0.
static Picture padded(const Picture& p)
{
    Picture q = blank(static_cast<uint16_t>(p.width + 1), p.height, p.bpp);
    // Copies width bytes a row, which is a whole row only at one byte per pixel; deltaflc makes
    // sure of that.
    for (uint32_t y = 0; y < p.height; ++y) std::memcpy(q.at(0, y), p.at(0, y), p.width);
    return q;
}

Bytes deltaflc(const Picture& before, const Picture& after)
{
    if (after.bpp != 1) throw std::invalid_argument("DELTA_FLC needs 8-bit pictures");
    // Units are pixel pairs, so at width 5 only two pairs would be compared and the last pixel
    // lost. The added column is 0 in both pictures and causes no change itself.
    if (after.width % 2 != 0) {
        // Done before padding too, since padded relies on both pictures being 8-bit.
        checksize(before, after);
        return wordlines(padded(before), padded(after), DeltaForm{2, 2, 128}, true);
    }
    return wordlines(before, after, DeltaForm{2, 2, 128}, true);
}

Bytes dtalc(const Picture& before, const Picture& after)
{
    return wordlines(before, after, DeltaForm{after.bpp, 1, 128}, false);
}

// A size of 0 or more goes into the header as given, whatever the real length; a negative one
// stands for the true size, header included.
Bytes frame(const std::vector<Bytes>& chunks, uint16_t magic, int64_t size)
{
    Bytes out(16, 0);
    for (const Bytes& c : chunks) out.insert(out.end(), c.begin(), c.end());
    set32(out, 0, size >= 0 ? static_cast<uint32_t>(size) : static_cast<uint32_t>(out.size()));
    set16(out, 4, magic);
    set16(out, 6, static_cast<uint32_t>(chunks.size()));
    return out;
}

Bytes file(const Animation& a)
{
    Bytes out(128, 0);
    set16(out, 4, a.magic);
    set16(out, 6, a.frames);
    set16(out, 8, a.width);
    set16(out, 10, a.height);
    set16(out, 12, a.depth);
    // The speed takes 16 bits under the FLI magic and 32 bits under any other.
    if (a.magic == selfshow::flimagic)
        set16(out, 16, a.speed & 0xFFFF);
    else
        set32(out, 16, a.speed);
    // The records start after the 128 header bytes and the bytes in between.
    uint32_t first = 128 + static_cast<uint32_t>(a.between.size());
    set32(out, 80, a.oframe1 != 0 ? a.oframe1 : first);
    // Offset of the second record. With nothing in between and a first record of 500 bytes, the
    // two offsets are 128 and 628.
    set32(out, 84, first + (a.records.empty() ? 0 : static_cast<uint32_t>(a.records[0].size())));
    // Laid out in place, the whole size known: no vector growth over large files.
    size_t total = first;
    for (const Bytes& r : a.records) total += r.size();
    out.resize(total);
    std::copy(a.between.begin(), a.between.end(), out.begin() + 128);
    size_t at = first;
    for (const Bytes& r : a.records) {
        std::copy(r.begin(), r.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
        at += r.size();
    }
    // The size field covers the whole file, header and in-between bytes included.
    set32(out, 0, static_cast<uint32_t>(out.size()));
    return out;
}

Bytes animation(const std::vector<Picture>& pictures, const Recipe& r) { return file(build(pictures, r)); }

// Record 0 holds the palette, if there is one, and the first picture in full; each later record
// turns one picture into the next. A last record leads back to the first picture, so there is one
// record more than pictures.
Animation build(const std::vector<Picture>& pictures, const Recipe& r)
{
    if (pictures.empty()) throw std::invalid_argument("no pictures");
    const Picture& first = pictures.front();
    auto fullchunk = [&](const Picture& p) {
        switch (r.full) {
        case Full::copy: return chunk(COPY, copy(p, r.copybpp), r.pad);
        case Full::dtabrun: return chunk(DTA_BRUN, dtabrun(p), r.pad);
        case Full::brun: break;
        }
        return chunk(BRUN, brun(p), r.pad);
    };
    auto deltachunk = [&](const Picture& a, const Picture& b) {
        switch (r.delta) {
        case Delta::deltaflc: return chunk(DELTA_FLC, deltaflc(a, b), r.pad);
        case Delta::dtalc: return chunk(DTA_LC, dtalc(a, b), r.pad);
        // The previous picture plays no part here: each frame stands alone.
        case Delta::full: return fullchunk(b);
        case Delta::lc: break;
        }
        return chunk(LC, lc(a, b), r.pad);
    };
    Animation a;
    a.magic = r.magic;
    // At depth 1 a picture's width counts bytes of eight pixels, while the header wants pixels: 40
    // becomes 320.
    a.width = static_cast<uint16_t>(r.depth == 1 ? first.width * 8 : first.width);
    a.height = first.height;
    a.depth = r.depth;
    a.speed = r.speed;
    a.frames = static_cast<uint16_t>(pictures.size());
    std::vector<Bytes> chunks;
    if (!r.palette.empty()) {
        // A copy, since the recipe is const and the shift below changes the values: 8-bit levels
        // become 6-bit ones, 255 to 63.
        std::vector<std::array<uint8_t, 3>> colours = r.palette;
        if (r.palette64)
            for (auto& c : colours)
                for (auto& v : c) v = static_cast<uint8_t>(v >> 2);
        chunks.push_back(chunk(r.palette64 ? COLOR_64 : COLOR_256, palettebody(colours), r.pad));
    }
    chunks.push_back(fullchunk(first));
    a.records.push_back(frame(chunks));
    for (size_t k = 1; k < pictures.size(); ++k) a.records.push_back(frame({deltachunk(pictures[k - 1], pictures[k])}));
    // The ring frame, from the last picture to the first. It is not part of a.frames. With a
    // single picture it compares that picture with itself.
    a.records.push_back(frame({deltachunk(pictures.back(), first)}));
    return a;
}

} // namespace flic
