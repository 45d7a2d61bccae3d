// The inflate alone: zlib's streams at every level and strategy, fed in
// pieces of every size, and hand-made streams for what zlib never writes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "decoders/inflate/crc32.h"
#include "decoders/inflate/inflate.h"
#include "platform/pc.h"
#include "support/deflatewriter.h"
#include "support/inflatebuffer.h"

namespace {

using Bytes = std::vector<uint8_t>;
using inflatetest::inflatebuffer;
using selfshow::inflate::badstream;
using selfshow::inflate::good;
using namespace pngtest;

Bytes zcompress(const Bytes& data, int level, int strategy = Z_DEFAULT_STRATEGY, int windowbits = 15)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, windowbits, 9, strategy), Z_OK);
    Bytes out(deflateBound(&z, data.size()) + 64);
    z.next_in = const_cast<Bytes::value_type*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

Bytes randombytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& v : b) v = static_cast<uint8_t>(rng());
    return b;
}

// Text-like: words from a small vocabulary, so there are many matches of
// every length and distance.
Bytes wordsoup(size_t n, uint32_t seed)
{
    static const char* words[] = {"the ", "quick ",   "brown ",  "fox ",     "jumps ", "over ",      "lazy ",
                                  "dog ", "deflate ", "window ", "inflate ", "\n",     "0123456789", "zzzzzzzzzzzz"};
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n) {
        const char* w = words[rng() % 14];
        b.insert(b.end(), w, w + std::strlen(w));
    }
    b.resize(n);
    return b;
}

// A smooth picture with noise, as PNG rows look after a filter.
Bytes picturelike(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i % 3 == 0 ? i / 97 : i / 211) + (rng() % 7));
    return b;
}

// Long runs and short periods: distances 1-8 overlapping their lengths.
Bytes runs(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n) {
        const uint32_t period = 1 + rng() % 8;
        Bytes pattern(period);
        for (auto& v : pattern) v = static_cast<uint8_t>(rng());
        const uint32_t length = 3 + static_cast<uint32_t>(rng() % 600);
        for (uint32_t i = 0; i < length; ++i) b.push_back(pattern[i % period]);
    }
    b.resize(n);
    return b;
}

struct Corpus {
    const char* name;
    Bytes data;
};

const std::vector<Corpus>& corpora()
{
    static const std::vector<Corpus> c = {
        {"empty", {}},
        {"onebyte", {42}},
        {"random", randombytes(300000, 1)},
        {"words", wordsoup(400000, 2)},
        {"picture", picturelike(700000, 3)},
        {"runs", runs(500000, 4)},
        {"zeros", Bytes(1 << 20, 0)},
    };
    return c;
}

TEST(Inflate, MatchesZlibAtEveryLevel)
{
    for (const Corpus& c : corpora())
        for (int level = 0; level <= 9; ++level) {
            const Bytes z = zcompress(c.data, level);
            Bytes out;
            ASSERT_EQ(inflatebuffer(z.data(), z.size(), out), good) << c.name << " level " << level;
            ASSERT_TRUE(out == c.data) << c.name << " level " << level;
        }
}

TEST(Inflate, MatchesZlibForEveryStrategyAndWindow)
{
    const struct {
        int strategy;
        int windowbits;
    } cases[] = {{Z_FILTERED, 15}, {Z_HUFFMAN_ONLY, 15},    {Z_RLE, 15},
                 {Z_FIXED, 15},    {Z_DEFAULT_STRATEGY, 9}, {Z_DEFAULT_STRATEGY, 12}};
    for (const Corpus& c : corpora())
        for (const auto& k : cases) {
            const Bytes z = zcompress(c.data, 6, k.strategy, k.windowbits);
            Bytes out;
            ASSERT_EQ(inflatebuffer(z.data(), z.size(), out), good) << c.name << " strategy " << k.strategy;
            ASSERT_TRUE(out == c.data) << c.name << " strategy " << k.strategy;
        }
}

TEST(Inflate, InputInPiecesOfAnySize)
{
    const Bytes data = wordsoup(150000, 7);
    for (int level : {0, 1, 9}) {
        const Bytes z = zcompress(data, level);
        for (size_t piece : std::initializer_list<size_t>{1, 2, 3, 7, 8, 9, 255, 4096, 32768}) {
            Bytes out;
            ASSERT_EQ(inflatebuffer(z.data(), z.size(), out, piece), good) << level << " " << piece;
            ASSERT_TRUE(out == data) << level << " " << piece;
        }
    }
}

// A stream that ends before its final block is complete fails; one that
// lacks only (part of) its check value decodes fully.
TEST(Inflate, StreamsThatEndEarly)
{
    for (const Corpus& c : corpora()) {
        if (c.data.size() < 1000) continue;
        for (int level : {0, 1, 6, 9}) {
            const Bytes z = zcompress(c.data, level);
            for (size_t cut :
                 {static_cast<size_t>(0), static_cast<size_t>(1), static_cast<size_t>(2), static_cast<size_t>(3),
                  static_cast<size_t>(10), z.size() / 3, z.size() / 2, z.size() - 6, z.size() - 5}) {
                for (size_t piece : {static_cast<size_t>(0), static_cast<size_t>(5)}) {
                    Bytes out;
                    EXPECT_EQ(inflatebuffer(z.data(), cut, out, piece), badstream)
                        << c.name << " level " << level << " cut " << cut;
                    EXPECT_LE(out.size(), c.data.size());
                }
            }
            for (size_t missing = 0; missing <= 4; ++missing) {
                Bytes out;
                EXPECT_EQ(inflatebuffer(z.data(), z.size() - missing, out), good) << c.name << " " << missing;
                EXPECT_TRUE(out == c.data) << c.name << " " << missing;
            }
        }
    }
}

// Header bytes and check value are not examined.
TEST(Inflate, HeaderAndCheckValueAreNotExamined)
{
    const Bytes data = wordsoup(5000, 9);
    Bytes z = zcompress(data, 6);
    z[0] = 0x12;
    z[1] = 0x34;
    z[z.size() - 1] ^= 0xFF;
    Bytes out;
    EXPECT_EQ(inflatebuffer(z.data(), z.size(), out), good);
    EXPECT_TRUE(out == data);
}

// Two decoders that take turns: each hands the turn to the other before it
// reads a piece of input, and waits until it comes back.
class Turns {
public:
    void wait(int k)
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return turn == k || done[1 - k]; });
    }
    void pass(int k, bool finished = false)
    {
        std::lock_guard<std::mutex> lock(m);
        done[k] = done[k] || finished;
        turn = 1 - k;
        cv.notify_all();
    }

private:
    std::mutex m;
    std::condition_variable cv;
    int turn = 0;
    bool done[2] = {};
};

struct TurnInput {
    int id;
    Turns* turns;
    const Bytes* z;
    size_t piece;
    size_t pos = 0;
    Bytes output;
};

bool moreinturn(selfshow::inflate::Stream& s)
{
    auto* t = static_cast<TurnInput*>(s.user);
    t->turns->pass(t->id);
    t->turns->wait(t->id);
    if (t->pos >= t->z->size()) return false;
    const size_t n = std::min(t->piece, t->z->size() - t->pos);
    s.in = t->z->data() + t->pos;
    s.inend = s.in + n;
    t->pos += n;
    return true;
}

size_t takeinturn(selfshow::inflate::Stream& s, const uint8_t* data, size_t count)
{
    auto* t = static_cast<TurnInput*>(s.user);
    t->output.insert(t->output.end(), data, data + count);
    return count;
}

// Two streams decoded at once in alternating pieces, so that each one's
// dynamic blocks, history and output buffer live beside the other's: each
// gives zlib's output.
TEST(Inflate, TwoStreamsAtOnce)
{
    const Bytes data[2] = {wordsoup(200000, 21), picturelike(300000, 22)};
    const Bytes z[2] = {zcompress(data[0], 9), zcompress(data[1], 1)};
    Turns turns;
    TurnInput inputs[2] = {{0, &turns, &z[0], 997, 0, {}}, {1, &turns, &z[1], 1499, 0, {}}};
    uint16_t status[2] = {};
    auto decode = [&](int k) {
        turns.wait(k);
        selfshow::inflate::Stream s;
        s.more = moreinturn;
        s.take = takeinturn;
        s.user = &inputs[k];
        status[k] = selfshow::inflate::inflatezlib(s);
        turns.pass(k, true);
    };
    std::thread first(decode, 0), second(decode, 1);
    first.join();
    second.join();
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(status[k], good) << k;
        EXPECT_TRUE(inputs[k].output == data[k]) << "stream " << k << ": " << inputs[k].output.size() << " bytes";
    }
}

// ----------------------------------------------------------- hand-made

struct Handmade {
    const char* name;
    Bytes deflate;
    uint16_t status;
    Bytes output;
    bool checkvalue = true; // the four check bytes follow the deflate data
};

Bytes fixedblock(const std::vector<std::pair<uint32_t, uint32_t>>& symbols, bool last = true)
{
    BitWriter w;
    w.bits(last ? 1 : 0, 1);
    w.bits(1, 2);
    for (auto [a, b] : symbols) {
        if (b == 0)
            fixedliteral(w, a);
        else
            fixedmatch(w, a, b);
    }
    fixedliteral(w, 256);
    return w.bytes;
}

// A dynamic block with the given code lengths and symbols (literal or
// length symbol, then for lengths the distance symbol; no extra bits).
Bytes dynamicblock(const std::vector<uint8_t>& lit, const std::vector<uint8_t>& dist,
                   const std::vector<std::vector<uint32_t>>& symbols)
{
    BitWriter w;
    dynamicheader(w, true, lit, dist);
    const auto litcodes = canonicalcodes(lit);
    const auto distcodes = canonicalcodes(dist);
    for (const auto& s : symbols) {
        w.code(litcodes[s[0]], lit[s[0]]);
        if (s.size() > 1) w.code(distcodes[s[1]], dist[s[1]]);
    }
    return w.bytes;
}

// The first fields of a last dynamic block, counts as sent (HLIT, HDIST and
// HCLEN less their bases), for the headers dynamicheader does not write.
BitWriter dynamicstart(uint32_t hlit, uint32_t hdist, uint32_t hclen)
{
    BitWriter w;
    w.bits(1, 1);
    w.bits(2, 2);
    w.bits(hlit, 5);
    w.bits(hdist, 5);
    w.bits(hclen, 4);
    return w;
}

std::vector<uint8_t> lengthsfor(std::initializer_list<std::pair<uint32_t, uint8_t>> codes, size_t n)
{
    std::vector<uint8_t> l(n, 0);
    for (auto [sym, len] : codes) l[sym] = len;
    return l;
}

Bytes repeated(uint8_t v, size_t n) { return Bytes(n, v); }

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes r;
    for (const auto& p : parts) r.insert(r.end(), p.begin(), p.end());
    return r;
}

std::vector<Handmade> handmade()
{
    std::vector<Handmade> cases;
    // Block type 3.
    cases.push_back({"blocktype3", {0x07, 0x00}, badstream, {}});
    // A stored block whose NLEN is not the complement of LEN.
    cases.push_back({"storedlength", {0x01, 0x05, 0x00, 0x05, 0x00, 'a', 'b', 'c', 'd', 'e'}, badstream, {}});
    cases.push_back({"storedgood", {0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c'}, good, {'a', 'b', 'c'}});
    cases.push_back({"storedempty", {0x01, 0x00, 0x00, 0xFF, 0xFF}, good, {}});
    // A stored block whose data runs out.
    cases.push_back({"storedshort", {0x01, 0x05, 0x00, 0xFA, 0xFF, 'a', 'b'}, badstream, {}, false});
    // Codes 286 and 287 of the fixed code.
    cases.push_back({"code286", fixedblock({{'x', 0}, {286, 0}}), badstream, {}});
    cases.push_back({"code287", fixedblock({{287, 0}}), badstream, {}});
    // Distance codes 30 and 31 of the fixed code.
    {
        BitWriter w;
        w.bits(1, 1);
        w.bits(1, 2);
        fixedliteral(w, 'a');
        fixedliteral(w, 257);
        w.code(30, 5);
        fixedliteral(w, 256);
        cases.push_back({"distcode30", w.bytes, badstream, {}});
    }
    // Overlapping copies: distance 1 and length 258 repeats one byte.
    cases.push_back({"distance1", fixedblock({{'q', 0}, {258, 1}}), good, repeated('q', 259)});
    cases.push_back({"distance3",
                     fixedblock({{'a', 0}, {'b', 0}, {'c', 0}, {10, 3}}),
                     good,
                     {'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c', 'a'}});
    cases.push_back(
        {"distance7", fixedblock({{'1', 0}, {'2', 0}, {'3', 0}, {'4', 0}, {'5', 0}, {'6', 0}, {'7', 0}, {20, 7}}), good,
         cat({Bytes{'1', '2', '3', '4', '5', '6', '7'}, Bytes{'1', '2', '3', '4', '5', '6', '7', '1', '2', '3',
                                                              '4', '5', '6', '7', '1', '2', '3', '4', '5', '6'}})});
    // A distance before the first byte copies zeros.
    cases.push_back({"toofarback", fixedblock({{'A', 0}, {5, 100}, {'B', 0}}), good, {'A', 0, 0, 0, 0, 0, 'B'}});
    cases.push_back({"farthest", fixedblock({{4, 32768}}), good, repeated(0, 4)});
    // Several blocks, the last one fixed.
    cases.push_back({"twoblocks",
                     cat({Bytes{0x00, 0x02, 0x00, 0xFD, 0xFF, 'h', 'i'}, fixedblock({{'!', 0}})}),
                     good,
                     {'h', 'i', '!'}});

    // Dynamic blocks.  Two literals and the end code: 'a' 1 bit, 'b' and 256 2 bits.
    const auto lit3 = lengthsfor({{'a', 1}, {'b', 2}, {256, 2}}, 257);
    const auto distone = lengthsfor({{0, 1}}, 1); // a single one-bit code
    cases.push_back({"dynamic", dynamicblock(lit3, distone, {{'a'}, {'b'}, {'a'}, {256}}), good, {'a', 'b', 'a'}});
    // A single one-bit distance code carries matches.
    auto litlen = lengthsfor({{'a', 1}, {256, 2}, {257, 2}}, 258);
    cases.push_back(
        {"onebitdistance", dynamicblock(litlen, distone, {{'a'}, {257, 0}, {256}}), good, repeated('a', 4)});
    // No distance code at all: fine while no distance is needed ...
    const auto nodist = lengthsfor({}, 1);
    cases.push_back({"nodistance", dynamicblock(lit3, nodist, {{'b'}, {'a'}, {256}}), good, {'b', 'a'}});
    // ... and an error at the first match.
    cases.push_back({"nodistancematch", dynamicblock(litlen, nodist, {{'a'}, {257, 0}, {256}}), badstream, {}});
    // The free code of a one-bit distance code is invalid.
    {
        BitWriter w;
        dynamicheader(w, true, litlen, distone);
        const auto c = canonicalcodes(litlen);
        w.code(c['a'], 1);
        w.code(c[257], 2);
        w.bits(1, 1); // the unassigned distance code
        cases.push_back({"freedistancecode", w.bytes, badstream, {}});
    }
    // Over-subscribed and incomplete literal/length codes.
    cases.push_back(
        {"oversubscribed", dynamicblock(lengthsfor({{'a', 1}, {'b', 1}, {256, 1}}, 257), distone, {}), badstream, {}});
    cases.push_back({"incomplete", dynamicblock(lengthsfor({{'a', 1}, {256, 3}}, 257), distone, {}), badstream, {}});
    cases.push_back(
        {"incompletedistance", dynamicblock(lit3, lengthsfor({{0, 2}, {1, 2}}, 2), {{'a'}, {256}}), badstream, {}});
    // Over-subscribed code-length code: 19 codes of one bit.
    {
        BitWriter w = dynamicstart(0, 0, 15);
        for (int i = 0; i < 19; ++i) w.bits(1, 3);
        cases.push_back({"oversubscribedcl", w.bytes, badstream, {}});
    }
    // HLIT above 286, HDIST above 30.
    cases.push_back({"hlit287", dynamicstart(30, 0, 0).bytes, badstream, {}});
    cases.push_back({"hdist31", dynamicstart(0, 30, 0).bytes, badstream, {}});
    // A repeat that runs past the code lengths.
    {
        BitWriter w = dynamicstart(0, 0, 19 - 4); // 257 literal/length codes, one distance code
        static const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        for (uint8_t sym : order) // 18 and 1 with one bit each
            w.bits(sym == 18 || sym == 1 ? 1 : 0, 3);
        // Code 0 is symbol 1, code 1 symbol 18.
        w.code(1, 1);
        w.bits(127, 7); // 138 zeros
        w.code(1, 1);
        w.bits(127, 7); // 138 more: 276 > 258
        cases.push_back({"repeatpastend", w.bytes, badstream, {}});
    }
    return cases;
}

TEST(Inflate, HandmadeStreams)
{
    for (const Handmade& h : handmade()) {
        Bytes z = zlibwrap(h.deflate);
        if (!h.checkvalue) z.resize(z.size() - 4);
        for (size_t piece : {static_cast<size_t>(0), static_cast<size_t>(1)}) {
            Bytes out;
            EXPECT_EQ(inflatebuffer(z.data(), z.size(), out, piece), h.status) << h.name;
            if (h.status == good) {
                EXPECT_TRUE(out == h.output) << h.name << " gave " << out.size() << " bytes";
            }
        }
    }
}

// Matches that reach back across the point where the output buffer moves
// its history to the front, up to the full window.
TEST(Inflate, MatchesAcrossTheWindow)
{
    const Bytes block = randombytes(32768, 11);
    BitWriter w;
    const size_t repeats = 40; // well past one output hand-over
    for (size_t r = 0; r < repeats; ++r) {
        w.bits(0, 1);
        w.bits(0, 2);
        w.align();
        w.bytes.insert(w.bytes.end(), {0x00, 0x40, 0xFF, 0xBF}); // 16384 bytes
        w.bitpos += 32;
        w.bytes.insert(w.bytes.end(), block.begin() + (r % 2) * 16384, block.begin() + (r % 2) * 16384 + 16384);
        w.bitpos += 16384 * 8;
    }
    // A fixed block of matches at distance 32768 and 32767.
    w.bits(1, 1);
    w.bits(1, 2);
    for (int i = 0; i < 200; ++i) fixedmatch(w, 258, i % 2 ? 32768 : 32767);
    fixedliteral(w, 256);

    Bytes expected;
    for (size_t r = 0; r < repeats; ++r)
        expected.insert(expected.end(), block.begin() + (r % 2) * 16384, block.begin() + (r % 2) * 16384 + 16384);
    for (int i = 0; i < 200; ++i) {
        const size_t dist = i % 2 ? 32768 : 32767;
        for (int k = 0; k < 258; ++k) expected.push_back(expected[expected.size() - dist]);
    }
    const Bytes z = zlibwrap(w.bytes);
    Bytes out;
    ASSERT_EQ(inflatebuffer(z.data(), z.size(), out, 1000), good);
    EXPECT_TRUE(out == expected);
}

// Every distance that a match copy treats apart (shorter than a word, than a
// block, than two blocks) with lengths around the block sizes, as this
// processor copies them and as one without SSSE3 does.
TEST(Inflate, MatchesOfEveryShortDistance)
{
    const Bytes head = randombytes(100, 3);
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    for (uint8_t b : head) fixedliteral(w, b);
    Bytes expected = head;
    const uint32_t lengths[] = {3, 4, 7, 8, 9, 15, 16, 17, 24, 31, 32, 33, 47, 48, 49, 64, 100, 257, 258};
    for (uint32_t dist = 1; dist <= 70; ++dist) {
        for (uint32_t length : lengths) {
            fixedmatch(w, length, dist);
            for (uint32_t k = 0; k < length; ++k) expected.push_back(expected[expected.size() - dist]);
            // a literal between matches, so that patterns do not line up
            const auto literal = static_cast<uint8_t>(dist * 7 + length);
            fixedliteral(w, literal);
            expected.push_back(literal);
        }
    }
    fixedliteral(w, 256);
    const Bytes z = zlibwrap(w.bytes);
    for (bool plain : {false, true}) {
        Bytes out;
        ASSERT_EQ(inflatebuffer(z.data(), z.size(), out, 0, plain), good);
        EXPECT_TRUE(out == expected) << (plain ? "plain copies" : "this processor's copies");
    }
}

// Garbage never crashes or loops: every stream ends good or bad.
TEST(Inflate, RandomCorruption)
{
    const Bytes data = picturelike(60000, 5);
    std::mt19937 rng(99);
    for (int level : {1, 6, 9}) {
        const Bytes z = zcompress(data, level);
        for (int trial = 0; trial < 300; ++trial) {
            Bytes bad = z;
            for (int k = 0; k < 1 + trial % 4; ++k)
                bad[2 + rng() % (bad.size() - 2)] ^= static_cast<uint8_t>(1u << (rng() % 8));
            Bytes out;
            const uint16_t status = inflatebuffer(bad.data(), bad.size(), out, trial % 3 == 0 ? 17 : 0);
            EXPECT_TRUE(status == good || status == badstream);
        }
    }
    for (int trial = 0; trial < 300; ++trial) {
        Bytes noise = randombytes(static_cast<size_t>(200 + trial * 7), static_cast<uint32_t>(1000 + trial));
        Bytes out;
        const uint16_t status = inflatebuffer(noise.data(), noise.size(), out);
        EXPECT_TRUE(status == good || status == badstream);
    }
}

// ----------------------------------------------------------------- CRC

// Every method this processor has, at lengths around the steps of each
// (16 bytes of the tables; 16, 64 and 256 bytes of the folding), from
// unaligned starts, from a register that is not all ones.
TEST(Crc32, MatchesZlib)
{
    using selfshow::CrcMethod;
    const Bytes data = randombytes(5000, 3);
    std::vector<CrcMethod> methods = {CrcMethod::table};
    if (pc::hostcpu().carryless) methods.push_back(CrcMethod::carryless);
    if (pc::hostcpu().widecarryless) methods.push_back(CrcMethod::widecarryless);
    for (CrcMethod method : methods) {
        for (size_t start : std::initializer_list<size_t>{0, 1, 3, 7}) {
            for (size_t n : std::initializer_list<size_t>{0,   1,   7,   8,   9,   15,  16,  63,  64,  65,   79,  80,
                                                          127, 128, 255, 256, 257, 271, 272, 511, 512, 1000, 4993}) {
                const uint32_t ours = ~selfshow::crc32update(0xFFFFFFFFu, data.data() + start, n, method);
                const uint32_t zlibs = static_cast<uint32_t>(crc32(0, data.data() + start, static_cast<uInt>(n)));
                EXPECT_EQ(ours, zlibs) << static_cast<int>(method) << ": " << start << " " << n;
            }
        }
        const uint32_t head = selfshow::crc32update(0xFFFFFFFFu, data.data(), 300, method);
        EXPECT_EQ(~selfshow::crc32update(head, data.data() + 300, 4000, method),
                  static_cast<uint32_t>(crc32(0, data.data(), 4300)))
            << static_cast<int>(method);
    }
    // The chunk CRC of an IEND chunk.
    const uint8_t iend[4] = {'I', 'E', 'N', 'D'};
    EXPECT_EQ(~selfshow::crc32update(0xFFFFFFFFu, iend, 4), 0xAE426082u);
}

TEST(Crc32, ZeroExtension)
{
    const Bytes zeros(100000, 0);
    for (uint64_t n : std::initializer_list<uint64_t>{0, 1, 2, 7, 8, 1000, 65537, 100000}) {
        for (uint32_t start : {0xFFFFFFFFu, 0x12345678u, 0u}) {
            EXPECT_EQ(selfshow::crc32zeros(start, n), selfshow::crc32update(start, zeros.data(), n)) << n;
        }
    }
}

} // namespace
