// Inflate: stored, fixed and dynamic deflate blocks inside a zlib stream.
//
// The bit reader holds up to 64 bits and is refilled eight bytes at a time
// while at least eight input bytes are left, so one refill serves a whole
// length/distance pair.  Codes are decoded through a root table indexed by the
// next 11 (literal/length) or 8 (distance) bits, with sub-tables for longer
// codes.  Output goes straight into one buffer behind 32 KB of history.  The
// tables of the fixed code are built at compile time; those of a dynamic
// block in the stream's own table space.
#include "decoders/inflate/inflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace selfshow::inflate {

static_assert(std::endian::native == std::endian::little, "the bit reader loads little-endian words");

namespace {

constexpr uint32_t chunk = 256 * 1024; // output between two hand-overs
constexpr uint32_t slack = 320;        // a match of 258 bytes plus the overshoot of block copies
constexpr uint32_t windowblock = windowsize + 1;
constexpr uint32_t fixedlengthsbytes = 288 * 2;
constexpr uint32_t dynamiclengthsbytes = (286 + 30) * 2;

// ------------------------------------------------------------ table entries
// A table entry: bits 0-5 the bits it consumes (for a length or distance its
// code and its extra bits together, so one shift takes both), bits 8-11 the
// code bits alone (for a link: the index bits of the sub-table), flags, and
// in bits 16-31 the literal, the base value or the sub-table's first entry.
// The symbol templates carry the count of extra bits in bits 8-11 until the
// table is built.
//
// A literal entry of the root table whose bits are followed, within the
// table's index bits, by the whole code of a second literal holds both: the
// second in bits 24-31, epair set, and bits 0-5 counting the bits of both
// codes (bits 8-11 keep the first code's own length).  The decoder then
// writes two bytes for one lookup (buildtable makes the pairs).
constexpr uint32_t consumedmask = 63; // bits 0-5
constexpr uint32_t pairshift = 6;
constexpr uint32_t fieldshift = 8; // bits 8-11
constexpr uint32_t fieldmask = 15;
constexpr uint32_t valueshift = 16;  // bits 16-31
constexpr uint32_t secondshift = 24; // bits 24-31

enum : uint32_t {
    epair = 1u << pairshift,
    elink = 1u << 12,
    eliteral = 1u << 13,
    eend = 1u << 14,
    einvalid = 1u << 15,
};

// The bits an entry consumes: its code with the extra bits (both codes of a
// pair), or for a link the root code.
constexpr uint32_t consumedbits(uint32_t e) { return e & consumedmask; }
// The bits of a symbol's code alone, below its extra bits.
constexpr uint32_t codebits(uint32_t e) { return (e >> fieldshift) & fieldmask; }
// The index bits of the sub-table that a link points to.
constexpr uint32_t subtablebits(uint32_t e) { return (e >> fieldshift) & fieldmask; }
// The count of extra bits in a symbol template.
constexpr uint32_t extrabits(uint32_t templ) { return (templ >> fieldshift) & fieldmask; }
// The literal (of a pair: both), the base of a length or distance, the
// symbol of a code-length code, or a link's first sub-table entry.
constexpr uint32_t entryvalue(uint32_t e) { return e >> valueshift; }
// The first literal of a literal entry.
constexpr uint32_t literalof(uint32_t e) { return (e >> valueshift) & 0xFF; }
// The bytes a literal entry writes: 1, or 2 for a pair.
constexpr uint32_t literalcount(uint32_t e) { return 1 + ((e >> pairshift) & 1); }

constexpr uint32_t makelink(uint32_t first, uint32_t indexbits, uint32_t rootbits)
{
    return elink | (indexbits << fieldshift) | (first << valueshift) | rootbits;
}

// The entry of a symbol whose code takes `length` bits at this table level.
constexpr uint32_t makeentry(uint32_t templ, uint32_t length)
{
    return (templ & ~(fieldmask << fieldshift)) | (length << fieldshift) | (length + extrabits(templ));
}

constexpr uint32_t litrootbits = 11;
constexpr uint32_t distrootbits = 8;
constexpr uint32_t clrootbits = 7;
// Each sub-table holds at least one code and at most 2^(15 - root bits) entries.
constexpr uint32_t litentries = (1u << litrootbits) + 288 * (1u << (15 - litrootbits));
constexpr uint32_t distentries = (1u << distrootbits) + 32 * (1u << (15 - distrootbits));
constexpr uint32_t clentries = 1u << clrootbits;
// Where a stream's tables lie in its table space.
constexpr uint32_t littableat = 0;
constexpr uint32_t disttableat = litentries;
constexpr uint32_t cltableat = litentries + distentries;
constexpr uint32_t tablespace = litentries + distentries + clentries;

constexpr uint16_t lengthbase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                     31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t lengthextra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t distbase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                   33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                   1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t distextra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                   6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t clorder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

constexpr uint32_t basetemplate(uint32_t base, uint32_t extra) { return (base << valueshift) | (extra << fieldshift); }

// What each symbol's entry holds besides its code length.
constexpr std::array<uint32_t, 288> littemplates = [] {
    std::array<uint32_t, 288> t{};
    for (uint32_t s = 0; s < 256; ++s) t[s] = eliteral | (s << valueshift);
    t[256] = eend;
    for (uint32_t s = 257; s < 286; ++s) t[s] = basetemplate(lengthbase[s - 257], lengthextra[s - 257]);
    t[286] = t[287] = einvalid; // in the fixed code only; never valid
    return t;
}();
constexpr std::array<uint32_t, 32> disttemplates = [] {
    std::array<uint32_t, 32> t{};
    for (uint32_t s = 0; s < 30; ++s) t[s] = basetemplate(distbase[s], distextra[s]);
    t[30] = t[31] = einvalid;
    return t;
}();
constexpr std::array<uint32_t, 19> cltemplates = [] {
    std::array<uint32_t, 19> t{};
    for (uint32_t s = 0; s < 19; ++s) t[s] = s << valueshift;
    return t;
}();

// ------------------------------------------------------------ table builder

enum class Built { complete, incomplete, oversubscribed, empty };

constexpr std::array<uint8_t, 256> reversedbytes = [] {
    std::array<uint8_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i)
        for (uint32_t b = 0; b < 8; ++b)
            if (i & (1u << b)) t[i] = static_cast<uint8_t>(t[i] | (0x80u >> b));
    return t;
}();

// The low `length` bits of code (at most 16) in reverse order.
constexpr uint32_t reversebits(uint32_t code, uint32_t length)
{
    const uint32_t r16 = (static_cast<uint32_t>(reversedbytes[code & 0xFF]) << 8) | reversedbytes[(code >> 8) & 0xFF];
    return r16 >> (16 - length);
}

// The codes of each length in a set of code lengths (0-15).
struct LengthCounts {
    uint32_t count[16];
    uint32_t maxlength;
    int32_t left; // codes of 15 bits still free; 0 for a complete code
};

constexpr Built countlengths(const uint8_t* lengths, uint32_t n, LengthCounts& c)
{
    for (uint32_t& k : c.count) k = 0;
    for (uint32_t i = 0; i < n; ++i) ++c.count[lengths[i]];
    c.count[0] = 0;
    c.maxlength = 15;
    while (c.maxlength > 0 && c.count[c.maxlength] == 0) --c.maxlength;
    if (c.maxlength == 0) return Built::empty;

    c.left = 1;
    for (uint32_t l = 1; l <= 15; ++l) {
        c.left = (c.left << 1) - static_cast<int32_t>(c.count[l]);
        if (c.left < 0) return Built::oversubscribed;
    }
    // A single code of one bit counts as complete.
    return (c.left > 0 && c.maxlength != 1) ? Built::incomplete : Built::complete;
}

// A literal with room for a second code in the root index bits.
struct ShortLiteral {
    uint32_t reversed, length, entry;
};

// The table of one code while its codes are placed, in canonical order.
struct TableBuilder {
    uint32_t* table;
    uint32_t capacity;
    uint32_t rootbits; // index bits of the root table: the root bits or fewer
    const uint32_t* templates;
    bool pairs;             // literal pairs are made
    uint32_t remaining[16]; // codes of each length not placed yet
    uint32_t maxlength;
    uint32_t next;   // first free entry for sub-tables
    uint32_t prefix; // root index of the current sub-table
    uint32_t subfirst, subbits;
    ShortLiteral shorts[256];
    uint32_t nshort;

    // A code of at most rootbits bits: every root entry that begins with it.
    constexpr void putroot(uint32_t symbol, uint32_t reversed, uint32_t length)
    {
        const uint32_t entry = makeentry(templates[symbol], length);
        for (uint32_t i = reversed; i < (1u << rootbits); i += 1u << length) table[i] = entry;
        if (pairs && length < rootbits && (entry & eliteral)) shorts[nshort++] = {reversed, length, entry};
    }

    // The index bits of the smallest sub-table that the codes from `length`
    // bits on fill under one prefix.
    constexpr uint32_t subtablesize(uint32_t length) const
    {
        uint32_t bits = length - rootbits;
        int32_t free = 1 << bits;
        for (;;) {
            free -= static_cast<int32_t>(remaining[length]);
            if (free <= 0 || length == maxlength) break;
            ++length;
            ++bits;
            free <<= 1;
        }
        return bits;
    }

    // A longer code: its entries in the sub-table of its prefix, which the
    // first code of the prefix starts.  False when the table has no room
    // (which cannot happen for a valid set of lengths).
    constexpr bool putsub(uint32_t symbol, uint32_t reversed, uint32_t length)
    {
        const uint32_t p = reversed & ((1u << rootbits) - 1);
        if (p != prefix) {
            const uint32_t bits = subtablesize(length);
            if (next + (1u << bits) > capacity) return false;
            std::fill(table + next, table + next + (1u << bits), einvalid);
            table[p] = makelink(next, bits, rootbits);
            prefix = p;
            subfirst = next;
            subbits = bits;
            next += 1u << bits;
        }
        const uint32_t entry = makeentry(templates[symbol], length - rootbits);
        for (uint32_t i = reversed >> rootbits; i < (1u << subbits); i += 1u << (length - rootbits))
            table[subfirst + i] = entry;
        return true;
    }

    // Each entry of a short literal whose index bits go on with the whole
    // code of a literal (the entry at those bits) becomes a pair.
    constexpr void makepairs()
    {
        for (uint32_t k = 0; k < nshort; ++k) {
            const ShortLiteral& first = shorts[k];
            const uint32_t room = rootbits - first.length;
            const uint32_t paired = (first.entry & ~(consumedmask | (0xFFu << secondshift))) | epair;
            for (uint32_t j = 0; j < (1u << room); ++j) {
                const uint32_t second = table[j];
                const bool pair = (second & (eliteral | elink)) == eliteral && codebits(second) <= room;
                table[first.reversed | (j << first.length)] = pair
                    ? paired | (first.length + codebits(second)) | (literalof(second) << secondshift)
                    : first.entry;
            }
        }
    }
};

// Builds the decoding table of a canonical Huffman code from its code lengths
// (0-15).  An incomplete code is built with invalid entries in its free
// slots; a single code of one bit counts as complete.
constexpr Built buildtable(const uint8_t* lengths, uint32_t n, const uint32_t* templates, uint32_t* table,
                           uint32_t capacity, uint32_t rootbits, uint32_t& tablebits, bool pairs = false)
{
    LengthCounts c;
    const Built result = countlengths(lengths, n, c);
    if (result == Built::empty || result == Built::oversubscribed) return result;

    // The symbols in the order of their canonical codes.
    uint16_t offset[17] = {};
    for (uint32_t l = 1; l < 16; ++l) offset[l + 1] = static_cast<uint16_t>(offset[l] + c.count[l]);
    uint16_t sorted[288];
    for (uint32_t i = 0; i < n; ++i)
        if (lengths[i] != 0) sorted[offset[lengths[i]]++] = static_cast<uint16_t>(i);

    TableBuilder b;
    b.table = table;
    b.capacity = capacity;
    b.rootbits = tablebits = std::min(rootbits, c.maxlength);
    b.templates = templates;
    b.pairs = pairs;
    std::copy(c.count, c.count + 16, b.remaining);
    b.maxlength = c.maxlength;
    b.next = 1u << b.rootbits;
    b.prefix = ~0u;
    b.subfirst = b.subbits = 0;
    b.nshort = 0;
    if (c.left != 0) // a complete code fills every entry itself
        std::fill(table, table + (1u << b.rootbits), einvalid);

    uint32_t code = 0; // canonical code, first bit sent in the high bit
    uint32_t index = 0;
    for (uint32_t l = 1; l <= c.maxlength; ++l, code <<= 1) {
        for (uint32_t k = 0; k < c.count[l]; ++k, ++code) {
            const uint32_t symbol = sorted[index++];
            const uint32_t reversed = reversebits(code, l);
            if (l <= b.rootbits)
                b.putroot(symbol, reversed, l);
            else if (!b.putsub(symbol, reversed, l))
                return Built::oversubscribed;
            --b.remaining[l];
        }
    }
    b.makepairs();
    return result;
}

// One code's decoding table.
struct CodeTable {
    const uint32_t* entries;
    uint32_t bits; // index bits of its root
};

// The tables of the fixed code.  Its codes are 9 bits at most, so the root
// tables hold them all.
struct FixedTables {
    std::array<uint32_t, 1u << 9> lit;
    std::array<uint32_t, 1u << 5> dist;
    uint32_t litbits;
    uint32_t distbits;
};

constexpr FixedTables fixedtables = [] {
    FixedTables t{};
    uint8_t lengths[288] = {};
    std::fill(lengths, lengths + 144, 8);
    std::fill(lengths + 144, lengths + 256, 9);
    std::fill(lengths + 256, lengths + 280, 7);
    std::fill(lengths + 280, lengths + 288, 8);
    buildtable(lengths, 288, littemplates.data(), t.lit.data(), t.lit.size(), litrootbits, t.litbits, true);
    // 30 codes of 5 bits: the two free codes decode as invalid.
    std::fill(lengths, lengths + 30, 5);
    buildtable(lengths, 30, disttemplates.data(), t.dist.data(), t.dist.size(), distrootbits, t.distbits);
    return t;
}();

// ---------------------------------------------------------------- bit reader

inline uint64_t load64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline uint32_t lowbits(uint64_t v, uint32_t n) { return static_cast<uint32_t>(v & ((uint64_t{1} << n) - 1)); }

// Brings the bit buffer to at least 56 bits, byte by byte, asking for more
// input when the current piece is used up.  After the end of the data zero
// bytes stand in; false when bits of those have been consumed already.
bool slowfill(Stream& s)
{
    while (s.bitsleft < 56) {
        if (s.in != s.inend) {
            s.bitbuf |= static_cast<uint64_t>(*s.in++) << s.bitsleft;
            s.bitsleft += 8;
            continue;
        }
        if (!s.ended) {
            if (s.more && s.more(s) && s.in != s.inend) continue;
            s.ended = true;
            s.in = s.inend;
        }
        if (s.phantom > s.bitsleft) return false;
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

// The bit reader's registers while the codes of a block are decoded: locals,
// so that they stay in registers, handed back to the stream around every
// call that works on it.
struct Bits {
    uint64_t buf;
    uint32_t left;
    const uint8_t* in;
    const uint8_t* end;

    explicit Bits(const Stream& s) : buf(s.bitbuf), left(s.bitsleft), in(s.in), end(s.inend) {}
    void store(Stream& s) const
    {
        s.bitbuf = buf;
        s.bitsleft = left;
        s.in = in;
    }
    void drop(uint32_t n)
    {
        buf >>= n;
        left -= n;
    }
    // Eight bytes at once when they are there: then all 64 bits of the
    // buffer are stream bits.
    bool fastfill()
    {
        if (end - in < 8) return false;
        buf |= load64(in) << left;
        in += (63 - left) >> 3;
        left |= 56;
        return true;
    }
    // The entry of the next symbol from its root entry, through the
    // sub-table when the root entry is a link.
    uint32_t resolve(const uint32_t* table, uint32_t e)
    {
        if (e & elink) {
            drop(consumedbits(e));
            e = table[entryvalue(e) + lowbits(buf, subtablebits(e))];
        }
        return e;
    }
};

// The value of a length or distance entry: its base plus the extra bits,
// which follow its code in `bits` (the buffer before the entry's bits were
// dropped).
inline uint32_t withextra(uint32_t e, uint64_t bits)
{
    return entryvalue(e) + (lowbits(bits, consumedbits(e)) >> codebits(e));
}

// ------------------------------------------------------------------- output

// Hands the pending output on and moves the history (and what take() left)
// to the front of the buffer.
void makeroom(Stream& s)
{
    const size_t pending = static_cast<size_t>(s.out - s.taken);
    if (pending > 0 && s.take) {
        const size_t n = s.take(s, s.taken, pending);
        s.taken += std::min(n, pending);
    } else {
        s.taken = s.out;
    }
    if (static_cast<size_t>(s.out - s.taken) > s.keep) s.taken = s.out - s.keep;
    uint8_t* from = std::min(s.out - windowsize, s.taken);
    if (from != s.buf) {
        const size_t kept = static_cast<size_t>(s.out - from);
        std::memmove(s.buf, from, kept);
        s.taken = s.buf + (s.taken - from);
        s.out = s.buf + kept;
    }
}

// A match of `length` bytes from `dist` bytes back, copied in blocks of 16
// (or 8) bytes that may write up to 32 bytes past its end, into the slack.
//
// A block copied from `dist` back holds min(dist, 16) right bytes, so the
// copy steps by that: a source closer than a block still repeats its
// pattern, and each block is loaded from where the one before was stored.
// A source closer than 8 bytes is first made into a word holding its
// pattern; that word is then repeated by a whole number of periods.
struct Patterns {
    uint64_t low[8];    // the first dist bytes of a word
    uint64_t spread[8]; // a multiplier laying them side by side
    uint8_t step[8];    // the whole periods in a word
};

constexpr Patterns patterns = [] {
    Patterns t{};
    for (uint32_t d = 1; d < 8; ++d) {
        t.low[d] = (uint64_t{1} << (8 * d)) - 1;
        for (uint32_t k = 0; k * d < 8; ++k) t.spread[d] |= uint64_t{1} << (8 * d * k);
        t.step[d] = static_cast<uint8_t>(8 / d * d);
    }
    return t;
}();

// N bytes loaded whole, then stored: the two may overlap (a near source).
template <size_t N> inline void moveblock(uint8_t* to, const uint8_t* from)
{
    uint8_t block[N];
    std::memcpy(block, from, N);
    std::memcpy(to, block, N);
}

inline void copymatch(uint8_t* out, uint32_t dist, uint32_t length)
{
    uint8_t* const end = out + length;
    if (dist >= 8) {
        const size_t step = std::min(dist, 16u);
        const uint8_t* src = out - dist;
        moveblock<16>(out, src);
        moveblock<16>(out + step, src + step);
        out += 2 * step;
        src += 2 * step;
        while (out < end) {
            moveblock<16>(out, src);
            out += step;
            src += step;
        }
        return;
    }
    uint64_t word;
    std::memcpy(&word, out - dist, 8);
    word = (word & patterns.low[dist]) * patterns.spread[dist];
    const size_t step = patterns.step[dist];
    std::memcpy(out, &word, 8);
    std::memcpy(out + step, &word, 8);
    out += 2 * step;
    while (out < end) {
        moveblock<8>(out, out - step);
        out += step;
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// With SSSE3 every match is copied the same way, without a branch on its
// distance: the first block is shuffled from the 16 bytes at the source so
// that it holds the source's pattern (the identity for 16 bytes or more),
// and the copy steps by the whole periods in a block.
constexpr bool canshuffle = true;

struct Shuffles {
    alignas(16) uint8_t order[17][16]; // by min(dist, 16)
    uint8_t step[17];
};

constexpr Shuffles shuffles = [] {
    Shuffles t{};
    for (uint32_t d = 1; d <= 16; ++d) {
        for (uint32_t i = 0; i < 16; ++i) t.order[d][i] = static_cast<uint8_t>(i % d);
        t.step[d] = static_cast<uint8_t>(16 / d * d);
    }
    return t;
}();

bool hasssse3() { return __builtin_cpu_supports("ssse3"); }

inline void copymatchshuffled(uint8_t* out, uint32_t dist, uint32_t length)
{
    // (no branch on the distance here: the compiler makes these selections)
    const uint32_t near = dist < 16 ? dist : 16;
    const size_t step = shuffles.step[near];
    const size_t back = dist < 16 ? step : dist;
    uint8_t* const end = out + length;
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out - dist));
    // pshufb (SSSE3), for this function only: the rest of the build is
    // plain x86-64, and hasssse3() chose this copy.
    asm("pshufb %1, %0" : "+x"(block) : "m"(*reinterpret_cast<const __m128i*>(shuffles.order[near])));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
    out += step;
    moveblock<16>(out, out - back);
    out += step;
    while (out < end) {
        moveblock<16>(out, out - back);
        out += step;
    }
}
#else
constexpr bool canshuffle = false;
bool hasssse3() { return false; }
inline void copymatchshuffled(uint8_t* out, uint32_t dist, uint32_t length) { copymatch(out, dist, length); }
#endif

// The literal of an entry, and the second one of a pair: two bytes are
// written either way (the buffer has slack), one or two kept.
inline void putliterals(uint8_t*& out, uint32_t e)
{
    const auto two = static_cast<uint16_t>(entryvalue(e));
    std::memcpy(out, &two, 2);
    out += literalcount(e);
}

// -------------------------------------------------------------- the blocks

// A literal entry written, then up to two more literals (or pairs) from the
// root table without a refill (at most 3 x 15 bits after one); returns the
// root entry after them.
inline uint32_t putliteralrun(uint8_t*& out, uint32_t e, const uint32_t* lt, uint32_t litmask, Bits& b)
{
    putliterals(out, e);
    e = lt[b.buf & litmask];
    if (e & eliteral) {
        b.drop(consumedbits(e));
        putliterals(out, e);
        e = lt[b.buf & litmask];
        if (e & eliteral) {
            b.drop(consumedbits(e));
            putliterals(out, e);
            e = lt[b.buf & litmask];
        }
    }
    return e;
}

// The symbols of one Huffman block, up to its end code.  False for an invalid
// code or when the data ran out.
template <bool shuffled> bool decodecodes(Stream& s, const CodeTable& lit, const CodeTable& dist)
{
    Bits b(s);
    uint8_t* out = s.out;
    const uint8_t* const outlimit = s.outlimit;
    const uint32_t* const lt = lit.entries;
    const uint32_t* const dt = dist.entries;
    const uint32_t litmask = (1u << lit.bits) - 1;
    const uint32_t distmask = (1u << dist.bits) - 1;
    bool ok = false;

    // The entry of the next symbol is looked up as soon as its bits are
    // there, before the refill: after a refill of eight bytes all 64 bits of
    // the buffer are stream bits, so even after a whole match (48 bits at most)
    // the next 11 are right; after a byte-wise refill it is looked up again.
    uint32_t e = lt[b.buf & litmask];
    for (;;) {
        if (out >= outlimit) {
            s.out = out;
            makeroom(s);
            out = s.out;
        }
        if (!b.fastfill()) {
            b.store(s);
            const bool filled = slowfill(s);
            b = Bits(s);
            if (!filled) break;
            e = lt[b.buf & litmask];
        }

        e = b.resolve(lt, e);
        const uint64_t saved = b.buf;
        b.drop(consumedbits(e));
        if (e & eliteral) {
            e = putliteralrun(out, e, lt, litmask, b);
            continue;
        }
        if (e & (eend | einvalid)) {
            ok = (e & eend) != 0;
            break;
        }
        const uint32_t length = withextra(e, saved);

        const uint32_t d = b.resolve(dt, dt[b.buf & distmask]);
        const uint64_t distsaved = b.buf;
        b.drop(consumedbits(d));
        if (d & einvalid) break;
        const uint32_t distance = withextra(d, distsaved);
        e = lt[b.buf & litmask];

        if constexpr (shuffled)
            copymatchshuffled(out, distance, length);
        else
            copymatch(out, distance, length);
        out += length;
    }

    b.store(s);
    s.out = out;
    return ok;
}

bool decodecodes(Stream& s, const CodeTable& lit, const CodeTable& dist)
{
    if constexpr (canshuffle) // (where it cannot, only the plain loop is compiled)
        if (!s.plaincopies && hasssse3()) return decodecodes<true>(s, lit, dist);
    return decodecodes<false>(s, lit, dist);
}

bool storedblock(Stream& s)
{
    consume(s, s.bitsleft & 7);
    if (s.bitsleft < 32 && !fill(s)) return false;
    uint32_t length = static_cast<uint32_t>(s.bitbuf) & 0xFFFF;
    const uint32_t complement = static_cast<uint32_t>(s.bitbuf >> 16) & 0xFFFF;
    consume(s, 32);
    if (length != (~complement & 0xFFFF) || s.phantom > s.bitsleft) return false;

    // First the whole bytes still in the bit buffer ...
    while (length > 0 && s.bitsleft >= 8) {
        if (s.bitsleft - 8 < s.phantom) return false;
        if (s.out >= s.outlimit) makeroom(s);
        *s.out++ = static_cast<uint8_t>(s.bitbuf);
        consume(s, 8);
        --length;
    }
    if (length == 0) return true;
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
        if (s.out >= s.outlimit) makeroom(s);
        const size_t n = std::min({static_cast<size_t>(length), static_cast<size_t>(s.inend - s.in),
                                   static_cast<size_t>(s.outlimit - s.out)});
        std::memcpy(s.out, s.in, n);
        s.out += n;
        s.in += n;
        length -= static_cast<uint32_t>(n);
    }
    return true;
}

uint8_t* takelengths(Stream& s, uint32_t size, uint8_t* host)
{
    return s.takemem ? static_cast<uint8_t*>(s.takemem(size)) : host;
}

void givelengths(Stream& s, uint8_t* block, uint32_t size)
{
    if (s.takemem && s.givemem) s.givemem(block, size);
}

bool fixedblock(Stream& s, uint16_t& status)
{
    // The fixed code's lengths are not needed, but their array is taken from
    // the heap as for a dynamic block.
    uint8_t host[fixedlengthsbytes];
    uint8_t* lengths = takelengths(s, fixedlengthsbytes, host);
    if (!lengths) {
        status = outofmemory;
        return false;
    }
    const bool ok =
        decodecodes(s, {fixedtables.lit.data(), fixedtables.litbits}, {fixedtables.dist.data(), fixedtables.distbits});
    givelengths(s, lengths, fixedlengthsbytes);
    return ok;
}

// The code-length code of a dynamic block: hclen lengths of 3 bits, in their
// order, into its table.
bool readclcode(Stream& s, uint32_t hclen, uint32_t* cltable, uint32_t& clbits)
{
    uint8_t cllengths[19] = {};
    for (uint32_t i = 0; i < hclen; ++i) {
        if (s.bitsleft < 3 && !fill(s)) return false;
        cllengths[clorder[i]] = static_cast<uint8_t>(s.bitbuf & 7);
        consume(s, 3);
    }
    return buildtable(cllengths, 19, cltemplates.data(), cltable, clentries, clrootbits, clbits) == Built::complete;
}

// The `total` code lengths of the literal/length and distance codes, run-length
// coded with the code-length code.
bool readlengths(Stream& s, const CodeTable& cl, uint8_t* lengths, uint32_t total)
{
    uint32_t i = 0;
    uint8_t previous = 0;
    while (i < total) {
        if (s.bitsleft < 14 && !fill(s)) return false;
        const uint32_t e = cl.entries[lowbits(s.bitbuf, cl.bits)];
        if (e & einvalid) return false;
        consume(s, consumedbits(e));
        const uint32_t symbol = entryvalue(e);
        if (symbol < 16) {
            lengths[i++] = previous = static_cast<uint8_t>(symbol);
            continue;
        }
        uint32_t repeat;
        uint8_t value = 0;
        if (symbol == 16) {
            repeat = 3 + (static_cast<uint32_t>(s.bitbuf) & 3);
            consume(s, 2);
            value = previous;
        } else if (symbol == 17) {
            repeat = 3 + (static_cast<uint32_t>(s.bitbuf) & 7);
            consume(s, 3);
            previous = 0;
        } else {
            repeat = 11 + (static_cast<uint32_t>(s.bitbuf) & 127);
            consume(s, 7);
            previous = 0;
        }
        if (i + repeat > total) return false;
        std::memset(lengths + i, value, repeat);
        i += repeat;
    }
    return true;
}

// The header of a dynamic block and its two tables, in the stream's table
// space.
bool readcodes(Stream& s, uint8_t* lengths, CodeTable& lit, CodeTable& dist)
{
    if (!fill(s)) return false;
    const uint32_t hlit = (static_cast<uint32_t>(s.bitbuf) & 31) + 257;
    const uint32_t hdist = (static_cast<uint32_t>(s.bitbuf >> 5) & 31) + 1;
    const uint32_t hclen = (static_cast<uint32_t>(s.bitbuf >> 10) & 15) + 4;
    consume(s, 14);
    if (hlit > 286 || hdist > 30) return false;

    uint32_t* const space = s.tables.data();
    CodeTable cl{space + cltableat, 0};
    if (!readclcode(s, hclen, space + cltableat, cl.bits) || !readlengths(s, cl, lengths, hlit + hdist)) return false;

    uint32_t* const lt = space + littableat;
    uint32_t* const dt = space + disttableat;
    lit.entries = lt;
    dist.entries = dt;
    if (buildtable(lengths, hlit, littemplates.data(), lt, litentries, litrootbits, lit.bits, true) != Built::complete)
        return false;
    const Built d = buildtable(lengths + hlit, hdist, disttemplates.data(), dt, distentries, distrootbits, dist.bits);
    if (d == Built::empty) {
        // No distance code: fine for a block of literals only.
        dt[0] = dt[1] = einvalid;
        dist.bits = 1;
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
    CodeTable lit{}, dist{};
    const bool ok = readcodes(s, lengths, lit, dist) && decodecodes(s, lit, dist);
    givelengths(s, lengths, dynamiclengthsbytes);
    return ok;
}

// The blocks up to the last one; good, or the status of the first block
// that fails.
uint16_t decodeblocks(Stream& s)
{
    uint16_t status = good;
    bool last = false;
    do {
        if (!fill(s)) return badstream;
        last = (s.bitbuf & 1) != 0;
        const uint32_t type = static_cast<uint32_t>(s.bitbuf >> 1) & 3;
        consume(s, 3);
        bool ok = false;
        switch (type) {
        case 0: ok = storedblock(s); break;
        case 1: ok = fixedblock(s, status); break;
        case 2: ok = dynamicblock(s, status); break;
        default: break;
        }
        if (ok && s.phantom > s.bitsleft) ok = false; // the block needed bits after the end of the data
        if (!ok) return status != good ? status : static_cast<uint16_t>(badstream);
    } while (!last);
    return good;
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
    const bool readahead = s.bitsleft >= s.phantom + 8; // real bytes still in the bit buffer
    while (want > 0 && !s.ended) {
        if (s.in == s.inend) {
            if (!s.more || !s.more(s) || s.in == s.inend) {
                s.ended = true;
                s.in = s.inend;
                break;
            }
        }
        const size_t n = std::min(static_cast<size_t>(want), static_cast<size_t>(s.inend - s.in));
        s.in += n;
        want -= static_cast<uint32_t>(n);
    }
    if (!readahead && !s.ended && s.in == s.inend) {
        if (!s.more || !s.more(s) || s.in == s.inend) s.ended = true;
    }
}

// The output buffer and the table space of the stream, and a fresh bit reader.
void startstream(Stream& s)
{
    const size_t size = windowsize + s.keep + chunk + slack;
    if (s.buffer.size() < size) s.buffer.resize(size);
    if (s.tables.size() < tablespace) s.tables.resize(tablespace);
    s.buf = s.buffer.data();
    std::memset(s.buf, 0, windowsize); // a distance before the first byte reads zeros
    s.out = s.taken = s.buf + windowsize;
    s.outlimit = s.buf + windowsize + s.keep + chunk;
    s.bitbuf = 0;
    s.bitsleft = 0;
    s.phantom = 0;
    s.ended = false;
}

} // namespace

uint16_t inflatezlib(Stream& s)
{
    startstream(s);
    // The two header bytes are not examined.
    fill(s);
    consume(s, 16);

    void* window = nullptr;
    if (s.takemem) {
        window = s.takemem(windowblock);
        if (!window) return outofmemory;
    }
    const uint16_t status = decodeblocks(s);
    if (status == good && s.out != s.taken && s.take) s.take(s, s.taken, static_cast<size_t>(s.out - s.taken));
    passcheckbytes(s);
    if (window && s.givemem) s.givemem(window, windowblock);
    return status;
}

} // namespace selfshow::inflate
