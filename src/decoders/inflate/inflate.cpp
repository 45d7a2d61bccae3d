// Inflate: stored, fixed and dynamic deflate blocks inside a zlib stream.
//
// The bit reader holds up to 64 bits and is refilled eight bytes at a time
// while at least eight input bytes are left, so one refill serves a whole
// length/distance pair.  Codes are decoded through a root table indexed by the
// next 11 (literal/length) or 8 (distance) bits, with sub-tables for longer
// codes.  Output goes straight into one buffer behind 32 KB of history.
#include "decoders/inflate/inflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace selfshow::inflate {

static_assert(std::endian::native == std::endian::little, "the bit reader loads little-endian words");

namespace {

constexpr uint32_t chunk = 256 * 1024;  // output between two hand-overs
constexpr uint32_t slack = 320;         // a match of 258 bytes plus the overshoot of block copies
constexpr uint32_t windowblock = windowsize + 1;
constexpr uint32_t fixedlengthsbytes = 288 * 2;
constexpr uint32_t dynamiclengthsbytes = (286 + 30) * 2;

// A table entry: bits 0-5 the bits it consumes (for a length or distance its
// code and its extra bits together, so one shift takes both), bits 8-11 the
// code bits alone (for a link: the index bits of the sub-table), flags, and
// in bits 16-31 the literal, the base value or the sub-table's first entry.
// The symbol templates carry the count of extra bits in bits 8-11 until the
// table is built.
enum : uint32_t {
    epair = 1u << 6,
    elink = 1u << 12,
    eliteral = 1u << 13,
    eend = 1u << 14,
    einvalid = 1u << 15,
};
// A literal entry of the root table whose bits are followed, within the
// table's index bits, by the whole code of a second literal holds both: the
// second in bits 24-31, epair set, and bits 0-5 counting the bits of both
// codes (bits 8-11 keep the first code's own length).  The decoder then
// writes two bytes for one lookup (buildtable makes the pairs).

constexpr uint32_t litrootbits = 11;
constexpr uint32_t distrootbits = 8;
constexpr uint32_t clrootbits = 7;
// Each sub-table holds at least one code and at most 2^(15 - root bits) entries.
constexpr uint32_t litentries = (1u << litrootbits) + 288 * (1u << (15 - litrootbits));
constexpr uint32_t distentries = (1u << distrootbits) + 32 * (1u << (15 - distrootbits));
constexpr uint32_t clentries = 1u << clrootbits;

constexpr uint16_t lengthbase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                     31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t lengthextra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t distbase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                   33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                   1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t distextra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                   6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t clorder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// What each symbol's entry holds besides its code length.
constexpr std::array<uint32_t, 288> littemplates = [] {
    std::array<uint32_t, 288> t{};
    for (uint32_t s = 0; s < 256; ++s)
        t[s] = eliteral | (s << 16);
    t[256] = eend;
    for (uint32_t s = 257; s < 286; ++s)
        t[s] = (uint32_t(lengthbase[s - 257]) << 16) | (uint32_t(lengthextra[s - 257]) << 8);
    t[286] = t[287] = einvalid;     // in the fixed code only; never valid
    return t;
}();
constexpr std::array<uint32_t, 32> disttemplates = [] {
    std::array<uint32_t, 32> t{};
    for (uint32_t s = 0; s < 30; ++s)
        t[s] = (uint32_t(distbase[s]) << 16) | (uint32_t(distextra[s]) << 8);
    t[30] = t[31] = einvalid;
    return t;
}();
constexpr std::array<uint32_t, 19> cltemplates = [] {
    std::array<uint32_t, 19> t{};
    for (uint32_t s = 0; s < 19; ++s)
        t[s] = s << 16;
    return t;
}();

struct CodeTables {
    uint32_t lit[litentries];
    uint32_t dist[distentries];
    uint32_t litbits;
    uint32_t distbits;
};

CodeTables dynamic;
CodeTables fixed;
bool fixedbuilt = false;
uint32_t cltable[clentries];
std::vector<uint8_t> outputbuffer;

enum class Built { complete, incomplete, oversubscribed, empty };

constexpr std::array<uint8_t, 256> reversedbytes = [] {
    std::array<uint8_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i)
        for (uint32_t b = 0; b < 8; ++b)
            if (i & (1u << b))
                t[i] = uint8_t(t[i] | (0x80u >> b));
    return t;
}();

// The low `length` bits of code (at most 16) in reverse order.
uint32_t reversebits(uint32_t code, uint32_t length)
{
    const uint32_t r16 = (uint32_t(reversedbytes[code & 0xFF]) << 8) | reversedbytes[(code >> 8) & 0xFF];
    return r16 >> (16 - length);
}

inline uint32_t makeentry(uint32_t templ, uint32_t codebits)
{
    const uint32_t extra = (templ >> 8) & 15;
    return (templ & ~0xF00u) | (codebits << 8) | (codebits + extra);
}

// Builds the decoding table of a canonical Huffman code from its code lengths
// (0-15).  An incomplete code is built with invalid entries in its free
// slots; a single code of one bit counts as complete.
Built buildtable(const uint8_t* lengths, uint32_t n, const uint32_t* templates, uint32_t* table,
                 uint32_t capacity, uint32_t rootbits, uint32_t& tablebits, bool pairs = false)
{
    uint32_t count[16] = {};
    for (uint32_t i = 0; i < n; ++i)
        ++count[lengths[i]];
    count[0] = 0;
    uint32_t maxlength = 15;
    while (maxlength > 0 && count[maxlength] == 0)
        --maxlength;
    if (maxlength == 0)
        return Built::empty;

    int32_t left = 1;
    for (uint32_t l = 1; l <= 15; ++l) {
        left = (left << 1) - int32_t(count[l]);
        if (left < 0)
            return Built::oversubscribed;
    }
    const Built result = (left > 0 && maxlength != 1) ? Built::incomplete : Built::complete;

    uint16_t offset[17] = {};
    for (uint32_t l = 1; l < 16; ++l)
        offset[l + 1] = uint16_t(offset[l] + count[l]);
    uint16_t sorted[288];
    for (uint32_t i = 0; i < n; ++i)
        if (lengths[i] != 0)
            sorted[offset[lengths[i]]++] = uint16_t(i);

    const uint32_t tb = std::min(rootbits, maxlength);
    tablebits = tb;
    const uint32_t tablesize = 1u << tb;
    if (left != 0)      // a complete code fills every entry itself
        std::fill(table, table + tablesize, einvalid);

    // The literals with room for a second code in the root index bits.
    struct Short {
        uint32_t reversed, length, entry;
    };
    Short shorts[256];
    uint32_t nshort = 0;

    uint32_t remaining[16];
    std::copy(count, count + 16, remaining);
    uint32_t code = 0;              // canonical code, first bit sent in the high bit
    uint32_t index = 0;
    uint32_t next = tablesize;      // first free entry for sub-tables
    uint32_t prefix = ~0u, subfirst = 0, subbits = 0;
    for (uint32_t l = 1; l <= maxlength; ++l, code <<= 1) {
        for (uint32_t k = 0; k < count[l]; ++k, ++code) {
            const uint32_t symbol = sorted[index++];
            const uint32_t reversed = reversebits(code, l);
            if (l <= tb) {
                const uint32_t entry = makeentry(templates[symbol], l);
                for (uint32_t i = reversed; i < tablesize; i += 1u << l)
                    table[i] = entry;
                if (pairs && l < tb && (entry & eliteral))
                    shorts[nshort++] = {reversed, l, entry};
            } else {
                const uint32_t p = reversed & (tablesize - 1);
                if (p != prefix) {
                    // The smallest sub-table that the codes under this prefix fill.
                    uint32_t bits = l - tb;
                    uint32_t length = l;
                    int32_t free = 1 << bits;
                    for (;;) {
                        free -= int32_t(remaining[length]);
                        if (free <= 0 || length == maxlength)
                            break;
                        ++length;
                        ++bits;
                        free <<= 1;
                    }
                    if (next + (1u << bits) > capacity)
                        return Built::oversubscribed;   // cannot happen for a valid length set
                    std::fill(table + next, table + next + (1u << bits), einvalid);
                    table[p] = elink | (bits << 8) | (next << 16) | tb;
                    prefix = p;
                    subfirst = next;
                    subbits = bits;
                    next += 1u << bits;
                }
                const uint32_t entry = makeentry(templates[symbol], l - tb);
                for (uint32_t i = reversed >> tb; i < (1u << subbits); i += 1u << (l - tb))
                    table[subfirst + i] = entry;
            }
            --remaining[l];
        }
    }
    // Each entry of a short literal whose index bits go on with the whole
    // code of a literal (the entry at those bits) becomes a pair.
    for (uint32_t k = 0; k < nshort; ++k) {
        const Short& first = shorts[k];
        const uint32_t room = tb - first.length;
        const uint32_t paired = (first.entry & ~(63u | 0xFF000000u)) | epair;
        for (uint32_t j = 0; j < (1u << room); ++j) {
            const uint32_t next = table[j];
            const uint32_t second = (next >> 8) & 15;
            const bool pair = (next & (eliteral | elink)) == eliteral && second <= room;
            table[first.reversed | (j << first.length)] =
                pair ? paired | (first.length + second) | ((next & 0x00FF0000u) << 8) : first.entry;
        }
    }
    return result;
}

inline uint64_t load64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline uint32_t lowbits(uint64_t v, uint32_t n)
{
    return uint32_t(v & ((uint64_t(1) << n) - 1));
}

// Brings the bit buffer to at least 56 bits, byte by byte, asking for more
// input when the current piece is used up.  After the end of the data zero
// bytes stand in; false when bits of those have been consumed already.
bool slowfill(Stream& s)
{
    while (s.bitsleft < 56) {
        if (s.in != s.inend) {
            s.bitbuf |= uint64_t(*s.in++) << s.bitsleft;
            s.bitsleft += 8;
            continue;
        }
        if (!s.ended) {
            if (s.more && s.more(s) && s.in != s.inend)
                continue;
            s.ended = true;
            s.in = s.inend;
        }
        if (s.phantom > s.bitsleft)
            return false;
        s.phantom += 8;
        s.bitsleft += 8;
    }
    return true;
}

inline bool fill(Stream& s)
{
    if (s.inend - s.in >= 8) {
        s.bitbuf |= load64(s.in) << s.bitsleft;
        s.in += (63 - s.bitsleft) >> 3;
        s.bitsleft |= 56;
        return true;
    }
    return slowfill(s);
}

inline void consume(Stream& s, uint32_t n)
{
    s.bitbuf >>= n;
    s.bitsleft -= n;
}

// Hands the pending output on and moves the history (and what take() left)
// to the front of the buffer.
void makeroom(Stream& s)
{
    const size_t pending = size_t(s.out - s.taken);
    if (pending > 0 && s.take) {
        const size_t n = s.take(s, s.taken, pending);
        s.taken += std::min(n, pending);
    } else {
        s.taken = s.out;
    }
    if (size_t(s.out - s.taken) > s.keep)
        s.taken = s.out - s.keep;
    uint8_t* from = std::min(s.out - windowsize, s.taken);
    if (from != s.buf) {
        const size_t kept = size_t(s.out - from);
        std::memmove(s.buf, from, kept);
        s.taken = s.buf + (s.taken - from);
        s.out = s.buf + kept;
    }
}

inline void copymatch(uint8_t* out, uint32_t dist, uint32_t length)
{
    const uint8_t* src = out - dist;
    uint8_t* const end = out + length;
    // Most matches are shorter than 32 bytes: the first 32 (16 for a near
    // source) are copied without a test, into the slack when the match is
    // shorter.
    if (dist >= 16) {
        std::memcpy(out, src, 16);
        std::memcpy(out + 16, src + 16, 16);
        out += 32;
        src += 32;
        while (out < end) {
            std::memcpy(out, src, 16);
            out += 16;
            src += 16;
        }
    } else if (dist >= 8) {
        std::memcpy(out, src, 8);
        std::memcpy(out + 8, src + 8, 8);
        out += 16;
        src += 16;
        while (out < end) {
            std::memcpy(out, src, 8);
            out += 8;
            src += 8;
        }
    } else if (dist == 1) {
        std::memset(out, *src, length);
    } else {
        // Lay the pattern down byte by byte until a whole multiple of it,
        // at least 8 bytes long, lies behind the write position.
        uint32_t period = dist;
        while (period < 8)
            period += dist;
        uint8_t* const headend = out + std::min(period - dist, length);
        while (out < headend)
            *out++ = *src++;
        while (out < end) {
            std::memcpy(out, out - period, 8);
            out += 8;
        }
    }
}

// The literal of an entry, and the second one of a pair: two bytes are
// written either way (the buffer has slack), one or two kept.
inline void putliterals(uint8_t*& out, uint32_t e)
{
    const auto two = uint16_t(e >> 16);
    std::memcpy(out, &two, 2);
    out += 1 + ((e >> 6) & 1);
}

// The symbols of one Huffman block, up to its end code.  False for an invalid
// code or when the data ran out.
bool decodecodes(Stream& s, const uint32_t* lt, uint32_t litbits, const uint32_t* dt, uint32_t distbits)
{
    uint64_t bitbuf = s.bitbuf;
    uint32_t bitsleft = s.bitsleft;
    const uint8_t* in = s.in;
    const uint8_t* inend = s.inend;
    uint8_t* out = s.out;
    const uint8_t* const outlimit = s.outlimit;
    const uint32_t litmask = (1u << litbits) - 1;
    const uint32_t distmask = (1u << distbits) - 1;
    bool ok = false;

    // The entry of the next symbol is looked up as soon as its bits are
    // there, before the refill: after a refill of eight bytes all 64 bits of
    // the buffer are stream bits, so even after a whole match (48 bits at most)
    // the next 11 are right; after a byte-wise refill it is looked up again.
    uint32_t e = lt[bitbuf & litmask];
    for (;;) {
        if (out >= outlimit) {
            s.out = out;
            makeroom(s);
            out = s.out;
        }
        if (inend - in >= 8) {
            bitbuf |= load64(in) << bitsleft;
            in += (63 - bitsleft) >> 3;
            bitsleft |= 56;
        } else {
            s.bitbuf = bitbuf;
            s.bitsleft = bitsleft;
            s.in = in;
            const bool filled = slowfill(s);
            bitbuf = s.bitbuf;
            bitsleft = s.bitsleft;
            in = s.in;
            inend = s.inend;
            if (!filled)
                break;
            e = lt[bitbuf & litmask];
        }

        if (e & elink) {
            bitbuf >>= e & 63;
            bitsleft -= e & 63;
            e = lt[(e >> 16) + lowbits(bitbuf, (e >> 8) & 15)];
        }
        const uint64_t saved = bitbuf;
        bitbuf >>= e & 63;
        bitsleft -= e & 63;
        if (e & eliteral) {
            putliterals(out, e);
            // Up to two more literals (or pairs) from the root table without
            // a refill: at most 3 x 15 bits after one.
            e = lt[bitbuf & litmask];
            if (e & eliteral) {
                bitbuf >>= e & 63;
                bitsleft -= e & 63;
                putliterals(out, e);
                e = lt[bitbuf & litmask];
                if (e & eliteral) {
                    bitbuf >>= e & 63;
                    bitsleft -= e & 63;
                    putliterals(out, e);
                    e = lt[bitbuf & litmask];
                }
            }
            continue;
        }
        if (e & (eend | einvalid)) {
            ok = (e & eend) != 0;
            break;
        }

        // The extra bits come from a copy of the buffer, beside the shift.
        const uint32_t length = (e >> 16) + (lowbits(saved, e & 63) >> ((e >> 8) & 15));

        uint32_t d = dt[bitbuf & distmask];
        if (d & elink) {
            bitbuf >>= d & 63;
            bitsleft -= d & 63;
            d = dt[(d >> 16) + lowbits(bitbuf, (d >> 8) & 15)];
        }
        const uint64_t distsaved = bitbuf;
        bitbuf >>= d & 63;
        bitsleft -= d & 63;
        if (d & einvalid)
            break;
        const uint32_t dist = (d >> 16) + (lowbits(distsaved, d & 63) >> ((d >> 8) & 15));
        e = lt[bitbuf & litmask];

        copymatch(out, dist, length);
        out += length;
    }

    s.bitbuf = bitbuf;
    s.bitsleft = bitsleft;
    s.in = in;
    s.out = out;
    return ok;
}

bool storedblock(Stream& s)
{
    consume(s, s.bitsleft & 7);
    if (s.bitsleft < 32 && !fill(s))
        return false;
    uint32_t length = uint32_t(s.bitbuf) & 0xFFFF;
    const uint32_t complement = uint32_t(s.bitbuf >> 16) & 0xFFFF;
    consume(s, 32);
    if (length != (~complement & 0xFFFF) || s.phantom > s.bitsleft)
        return false;

    // First the whole bytes still in the bit buffer ...
    while (length > 0 && s.bitsleft >= 8) {
        if (s.bitsleft - 8 < s.phantom)
            return false;
        if (s.out >= s.outlimit)
            makeroom(s);
        *s.out++ = uint8_t(s.bitbuf);
        consume(s, 8);
        --length;
    }
    if (length == 0)
        return true;
    // ... then straight from the input; the bits read ahead of it go.
    s.bitbuf = 0;
    while (length > 0) {
        if (s.in == s.inend) {
            if (s.ended || !s.more || !s.more(s) || s.in == s.inend) {
                s.ended = true;
                s.in = s.inend;
                return false;
            }
        }
        if (s.out >= s.outlimit)
            makeroom(s);
        const size_t n = std::min({size_t(length), size_t(s.inend - s.in), size_t(s.outlimit - s.out)});
        std::memcpy(s.out, s.in, n);
        s.out += n;
        s.in += n;
        length -= uint32_t(n);
    }
    return true;
}

void buildfixed()
{
    uint8_t lengths[288];
    std::fill(lengths, lengths + 144, 8);
    std::fill(lengths + 144, lengths + 256, 9);
    std::fill(lengths + 256, lengths + 280, 7);
    std::fill(lengths + 280, lengths + 288, 8);
    buildtable(lengths, 288, littemplates.data(), fixed.lit, litentries, litrootbits, fixed.litbits, true);
    // 30 codes of 5 bits: the two free codes decode as invalid.
    std::fill(lengths, lengths + 30, 5);
    buildtable(lengths, 30, disttemplates.data(), fixed.dist, distentries, distrootbits, fixed.distbits);
    fixedbuilt = true;
}

uint8_t* takelengths(Stream& s, uint32_t size, uint8_t* host)
{
    return s.takemem ? static_cast<uint8_t*>(s.takemem(size)) : host;
}

void givelengths(Stream& s, uint8_t* block, uint32_t size)
{
    if (s.takemem && s.givemem)
        s.givemem(block, size);
}

bool fixedblock(Stream& s, uint16_t& status)
{
    uint8_t host[fixedlengthsbytes];
    uint8_t* lengths = takelengths(s, fixedlengthsbytes, host);
    if (!lengths) {
        status = outofmemory;
        return false;
    }
    if (!fixedbuilt)
        buildfixed();
    const bool ok = decodecodes(s, fixed.lit, fixed.litbits, fixed.dist, fixed.distbits);
    givelengths(s, lengths, fixedlengthsbytes);
    return ok;
}

// The code lengths of a dynamic block and its two tables.
bool readcodes(Stream& s, uint8_t* lengths)
{
    if (!fill(s))
        return false;
    const uint32_t hlit = (uint32_t(s.bitbuf) & 31) + 257;
    const uint32_t hdist = (uint32_t(s.bitbuf >> 5) & 31) + 1;
    const uint32_t hclen = (uint32_t(s.bitbuf >> 10) & 15) + 4;
    consume(s, 14);
    if (hlit > 286 || hdist > 30)
        return false;

    uint8_t cllengths[19] = {};
    for (uint32_t i = 0; i < hclen; ++i) {
        if (s.bitsleft < 3 && !fill(s))
            return false;
        cllengths[clorder[i]] = uint8_t(s.bitbuf & 7);
        consume(s, 3);
    }
    uint32_t clbits = 0;
    if (buildtable(cllengths, 19, cltemplates.data(), cltable, clentries, clrootbits, clbits) != Built::complete)
        return false;

    const uint32_t total = hlit + hdist;
    uint32_t i = 0;
    uint8_t previous = 0;
    while (i < total) {
        if (s.bitsleft < 14 && !fill(s))
            return false;
        const uint32_t e = cltable[lowbits(s.bitbuf, clbits)];
        if (e & einvalid)
            return false;
        consume(s, e & 63);
        const uint32_t symbol = e >> 16;
        if (symbol < 16) {
            lengths[i++] = previous = uint8_t(symbol);
            continue;
        }
        uint32_t repeat;
        uint8_t value = 0;
        if (symbol == 16) {
            repeat = 3 + (uint32_t(s.bitbuf) & 3);
            consume(s, 2);
            value = previous;
        } else if (symbol == 17) {
            repeat = 3 + (uint32_t(s.bitbuf) & 7);
            consume(s, 3);
            previous = 0;
        } else {
            repeat = 11 + (uint32_t(s.bitbuf) & 127);
            consume(s, 7);
            previous = 0;
        }
        if (i + repeat > total)
            return false;
        std::memset(lengths + i, value, repeat);
        i += repeat;
    }

    if (buildtable(lengths, hlit, littemplates.data(), dynamic.lit, litentries, litrootbits,
                   dynamic.litbits, true) != Built::complete)
        return false;
    const Built d = buildtable(lengths + hlit, hdist, disttemplates.data(), dynamic.dist, distentries,
                               distrootbits, dynamic.distbits);
    if (d == Built::empty) {
        // No distance code: fine for a block of literals only.
        dynamic.dist[0] = dynamic.dist[1] = einvalid;
        dynamic.distbits = 1;
    } else if (d != Built::complete) {
        return false;
    }
    return true;
}

bool dynamicblock(Stream& s, uint16_t& status)
{
    uint8_t host[dynamiclengthsbytes];
    uint8_t* lengths = takelengths(s, dynamiclengthsbytes, host);
    if (!lengths) {
        status = outofmemory;
        return false;
    }
    const bool ok = readcodes(s, lengths) &&
                    decodecodes(s, dynamic.lit, dynamic.litbits, dynamic.dist, dynamic.distbits);
    givelengths(s, lengths, dynamiclengthsbytes);
    return ok;
}

// The four check bytes are passed over, not compared; as with every other
// byte, the input moves on to its next piece as soon as the last one is used.
void passcheckbytes(Stream& s)
{
    consume(s, s.bitsleft & 7);
    uint32_t want = 4;
    while (want > 0 && s.bitsleft >= 8 && s.bitsleft - 8 >= s.phantom) {
        consume(s, 8);
        --want;
    }
    const bool readahead = s.bitsleft >= s.phantom + 8;   // real bytes still in the bit buffer
    while (want > 0 && !s.ended) {
        if (s.in == s.inend) {
            if (!s.more || !s.more(s) || s.in == s.inend) {
                s.ended = true;
                s.in = s.inend;
                break;
            }
        }
        const size_t n = std::min(size_t(want), size_t(s.inend - s.in));
        s.in += n;
        want -= uint32_t(n);
    }
    if (!readahead && !s.ended && s.in == s.inend) {
        if (!s.more || !s.more(s) || s.in == s.inend)
            s.ended = true;
    }
}

} // namespace

uint16_t inflatezlib(Stream& s)
{
    const size_t size = windowsize + s.keep + chunk + slack;
    if (outputbuffer.size() < size)
        outputbuffer.resize(size);
    s.buf = outputbuffer.data();
    std::memset(s.buf, 0, windowsize);      // a distance before the first byte reads zeros
    s.out = s.taken = s.buf + windowsize;
    s.outlimit = s.buf + windowsize + s.keep + chunk;
    s.bitbuf = 0;
    s.bitsleft = 0;
    s.phantom = 0;
    s.ended = false;

    // The two header bytes are not examined.
    fill(s);
    consume(s, 16);

    void* window = nullptr;
    if (s.takemem) {
        window = s.takemem(windowblock);
        if (!window)
            return outofmemory;
    }

    uint16_t status = good;
    bool last = false;
    do {
        if (!fill(s)) {
            status = badstream;
            break;
        }
        last = (s.bitbuf & 1) != 0;
        const uint32_t type = uint32_t(s.bitbuf >> 1) & 3;
        consume(s, 3);
        bool ok = false;
        switch (type) {
        case 0: ok = storedblock(s); break;
        case 1: ok = fixedblock(s, status); break;
        case 2: ok = dynamicblock(s, status); break;
        default: break;
        }
        if (ok && s.phantom > s.bitsleft)
            ok = false;     // the block needed bits after the end of the data
        if (!ok) {
            if (status == good)
                status = badstream;
            break;
        }
    } while (!last);

    if (status == good && s.out != s.taken && s.take)
        s.take(s, s.taken, size_t(s.out - s.taken));
    passcheckbytes(s);
    if (window && s.givemem)
        s.givemem(window, windowblock);
    return status;
}

namespace {

struct BufferInput {
    const uint8_t* data;
    size_t size;
    size_t pos;
    size_t piece;
    std::vector<uint8_t>* output;
};

bool buffermore(Stream& s)
{
    auto* b = static_cast<BufferInput*>(s.user);
    if (b->pos >= b->size)
        return false;
    const size_t n = b->piece ? std::min(b->piece, b->size - b->pos) : b->size - b->pos;
    s.in = b->data + b->pos;
    s.inend = s.in + n;
    b->pos += n;
    return true;
}

size_t buffertake(Stream& s, const uint8_t* data, size_t count)
{
    auto* b = static_cast<BufferInput*>(s.user);
    b->output->insert(b->output->end(), data, data + count);
    return count;
}

} // namespace

uint16_t inflatebuffer(const uint8_t* data, size_t size, std::vector<uint8_t>& output, size_t piece)
{
    BufferInput b{data, size, 0, piece, &output};
    Stream s;
    s.more = buffermore;
    s.take = buffertake;
    s.user = &b;
    return inflatezlib(s);
}

} // namespace selfshow::inflate
