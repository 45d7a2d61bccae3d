// The differential targets: a picture or an animation frame that the viewer
// and an independent decoder both take must come out the same, pixel for
// pixel.  The viewer's side is what it stored (the row store and the palette
// of a still picture) or what it showed (the screen after every frame).
//
// An input that one side refuses is no finding: it is counted by kind (the
// file SELFSHOW_FUZZ_TALLY names receives the counts).  Where the viewer
// differs from the reference on purpose, the rule is written down below, once,
// with its reason; inputs it applies to are left out of the comparison and
// counted the same way.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "base/formats.h"
#include "base/reader.h"
#include "base/state.h"
#include "decoders/png.h"
#include "decoders/ppm.h"
#include "decoders/tga.h"
#include "fuzz/harness/harness.h"
#include "fuzz/references/references.h"
#include "platform/pc.h"
#include "rowstore/rowstore.h"

// The pixel loops of the comparisons take no part in guiding the fuzzer.
#if defined(__clang__)
#define NOT_GUIDING __attribute__((no_sanitize("coverage")))
#else
#define NOT_GUIDING
#endif

namespace fuzzharness {

namespace {

using selfshow::vs;

using selfshow::ChunkType;

constexpr uint32_t stuboffset = 32; // where packed() puts the payload

uint32_t le16(const Bytes& b, size_t at)
{
    return at + 2 <= b.size() ? static_cast<uint32_t>(b[at] | (b[at + 1] << 8)) : 0;
}
uint32_t le32(const Bytes& b, size_t at) { return le16(b, at) | (le16(b, at + 2) << 16); }
void put16(Bytes& b, size_t at, uint16_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
uint32_t be32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
        p[3];
}

// ------------------------------------------------------------------ tally

// The input the differential target is working on.
const uint8_t* inputdata = nullptr;
size_t inputsize = 0;

// What each side refused, and what was left out of the comparison, by kind;
// the first input of every kind is kept beside the counts (FILE.d/N, N
// given after the kind).
class Tally {
public:
    ~Tally() { write(); }
    void add(const std::string& kind)
    {
        auto [it, first] = counts_.try_emplace(kind, 0);
        ++it->second;
        if (first) {
            order_[kind] = counts_.size();
            keep(counts_.size());
        }
        if (++since_ >= 2000) write();
    }

private:
    void write()
    {
        since_ = 0;
        static const char* const path = std::getenv("SELFSHOW_FUZZ_TALLY");
        if (!path || counts_.empty()) return;
        std::vector<std::pair<uint64_t, std::string>> sorted;
        for (const auto& [kind, n] : counts_) sorted.emplace_back(n, kind + "  [" + std::to_string(order_[kind]) + "]");
        std::sort(sorted.rbegin(), sorted.rend());
        if (FILE* f = std::fopen(path, "w")) {
            for (const auto& [n, kind] : sorted)
                std::fprintf(f, "%10llu  %s\n", static_cast<unsigned long long>(n), kind.c_str());
            std::fclose(f);
        }
    }
    void keep(size_t n)
    {
        static const char* const path = std::getenv("SELFSHOW_FUZZ_TALLY");
        if (!path || !inputdata) return;
        const std::string dir = std::string(path) + ".d";
        std::filesystem::create_directories(dir);
        if (FILE* f = std::fopen((dir + "/" + std::to_string(n)).c_str(), "wb")) {
            std::fwrite(inputdata, 1, inputsize, f);
            std::fclose(f);
        }
    }
    std::map<std::string, uint64_t> counts_;
    std::map<std::string, size_t> order_;
    int since_ = 0;
};

// A kind names a class of inputs: numbers in it (hexadecimal after a "$")
// are written as N.
void tally(const std::string& kind)
{
    static Tally counts;
    std::string k;
    bool hex = false; // after a "$"
    for (char c : kind) {
        if (c == '\n' || k.size() >= 96) break;
        hex = hex && std::isxdigit(static_cast<unsigned char>(c)) != 0;
        const bool digit = hex || std::isdigit(static_cast<unsigned char>(c)) != 0;
        if (!digit)
            k += c;
        else if (k.empty() || k.back() != 'N')
            k += 'N';
        hex = hex || c == '$';
    }
    counts.add(k);
}

std::string firstline(const std::string& text)
{
    const size_t start = text.find_first_not_of(" \r\n");
    if (start == std::string::npos) return "(no message)";
    return text.substr(start, text.find_first_of("\r\n", start) - start);
}

// ------------------------------------------------------- stored pictures

// What the viewer stored for a still picture.
struct Stored {
    bool returned = false;
    uint32_t width = 0, height = 0, depth = 0, screenbpp = 0;
    std::vector<Bytes> rows; // the first bytes of every record
    uint8_t basepalette[768] = {};
};

enum class Still { png, targa, ppm };

// Decodes a still picture as the payload detection starts its decoder and
// reads the row store back.  A decoder that refuses the picture ends the run
// with its report.
Outcome decodestill(const Bytes& ownfile, Still format, Stored& s)
{
    auto body = [&] {
        vs = selfshow::ViewerState{};
        vs.displaygamma = 2.2;
        vs.buflen = static_cast<int32_t>(selfshow::streambufsize);
        pc::fileopen(pc::paramstr(0), 0x40, vs.payloadfile);
        vs.payloadopen = 1;
        vs.payloadoffset = stuboffset;
        selfshow::fileseekto(stuboffset);
        if (format == Still::png) {
            vs.format = selfshow::PayloadFormat::png;
            selfshow::fileseekto(stuboffset + 8);
            selfshow::decodepng();
        } else if (format == Still::targa) {
            // As the payload detection takes a Targa picture.
            uint8_t h[selfshow::tgaheadersize] = {};
            if (selfshow::fileblockread(h, sizeof h) != sizeof h || !selfshow::istgatype(h[2]) ||
                !selfshow::istgadepth(h[16])) {
                pc::write("not a Targa picture\n");
                pc::halt(0);
            }
            vs.format = selfshow::PayloadFormat::tga;
            selfshow::decodetga(selfshow::parsetgaheader(h));
        } else {
            vs.readcount = selfshow::fileblockread(vs.streambuf, static_cast<uint16_t>(selfshow::streambufsize));
            vs.bufpos = 2;
            vs.format = selfshow::PayloadFormat::ppm;
            selfshow::decodeppm();
            selfshow::ppmtobgr();
        }
        s.returned = true;
        s.width = vs.imagewidth();
        s.height = vs.imageheight();
        s.depth = vs.imagedepth();
        s.screenbpp = vs.screenbpp;
        const size_t keep = std::min<size_t>(65536, static_cast<size_t>(s.width) * 4 + 2);
        Bytes row(65536);
        for (uint32_t r = 0; r < s.height; ++r) {
            selfshow::getrow(vs.imagerows, static_cast<uint16_t>(r), row.data());
            s.rows.emplace_back(row.begin(), row.begin() + static_cast<long>(keep));
        }
        std::memcpy(s.basepalette, vs.basepalette, 768);
        selfshow::releasestore(vs.imagerows);
        pc::fileclose(vs.payloadfile);
    };
    return runcore(body, ownfile, "xms=256K");
}

// Runs the viewer's decoder and the reference on a still picture.  When both
// take it, `leftout` names the rule that leaves it out of the comparison, or
// "", and `compare` says how the two differ ("" when they do not).  Both get
// the bytes the viewer reads: it reads its payload to the end of its own
// file, so the trailer's four bytes follow the payload for the reference too.
template <typename Reference, typename LeftOut, typename Compare>
std::string stilldifference(const Bytes& payload, Still format, const char* refname, Reference reference,
                            LeftOut leftout, Compare compare)
{
    Stored stored;
    const Bytes own = packed(payload);
    const Bytes seen(own.begin() + stuboffset, own.end());
    const Outcome o = decodestill(own, format, stored);
    if (std::string fault = judge(o); !fault.empty()) return fault;
    std::string refusal;
    const std::optional<reference::Picture> ref = reference(seen, refusal);
    if (!stored.returned && !ref) return "";
    if (!stored.returned) {
        tally(std::string("the viewer refuses, ") + refname + " decodes: " + firstline(o.output));
        return "";
    }
    if (!ref) {
        tally(std::string(refname) + " refuses, the viewer decodes: " + refusal);
        return "";
    }
    if (const std::string rule = leftout(seen); !rule.empty()) {
        tally("left out: " + rule);
        return "";
    }
    if (stored.width != ref->width || stored.height != ref->height)
        return "the viewer stored " + std::to_string(stored.width) + "x" + std::to_string(stored.height) + ", " +
            refname + " decodes " + std::to_string(ref->width) + "x" + std::to_string(ref->height);
    return compare(seen, stored, *ref);
}

std::string pixelat(const char* what, uint32_t x, uint32_t y, int got, int want)
{
    return std::string(what) + " of pixel (" + std::to_string(x) + ", " + std::to_string(y) + "): the viewer " +
        std::to_string(got) + ", the reference " + std::to_string(want);
}

// ------------------------------------------------------------------ PNG

// The viewer's gamma, modelled here from its rules: a table of 256 entries
// for the top value m (255 for samples, 63 for the 6-bit palette), v = m ×
// (i / m)^e with e = 1 / (file gamma × display gamma), clamped and rounded
// half away from zero; no correction when the product is 0 or not finite.
// The power of a whole exponent is a product, any other exp(e × ln x).
struct GammaTable {
    uint8_t v[256];
};

GammaTable gammatable(int m, double filegamma, double displaygamma)
{
    const double product = filegamma * displaygamma;
    const double e = product == 0 || !std::isfinite(product) || !std::isfinite(1 / product) ? 1 : 1 / product;
    GammaTable t{};
    for (int i = 0; i < 256; ++i) {
        const double x = static_cast<double>(i) / m;
        double p;
        if (e == 1)
            p = x;
        else if (x == 0)
            p = 0;
        else if (e == std::floor(e) && e <= 1024) {
            p = 1;
            for (int k = 0; k < static_cast<int>(e); ++k) p *= x;
        } else
            p = std::exp(e * std::log(x));
        const double v = std::clamp(m * p, 0.0, static_cast<double>(m));
        t.v[i] = static_cast<uint8_t>(std::lround(v));
    }
    return t;
}

// The file gamma the viewer uses: the last gamma chunk before the image data
// (a chunk the viewer reads only there), 0.45 without one.
double filegammaof(const Bytes& png)
{
    double gamma = 0.45;
    for (size_t at = 8; at + 8 <= png.size();) {
        const uint32_t length = be32(&png[at]);
        const char* type = reinterpret_cast<const char*>(&png[at + 4]);
        if (std::memcmp(type, "IDAT", 4) == 0) break;
        if (std::memcmp(type, "gAMA", 4) == 0 && length == 4 && at + 12 <= png.size())
            gamma = be32(&png[at + 8]) / 100000.0;
        at += 12 + static_cast<size_t>(length);
    }
    return gamma;
}

// The rows the viewer stores for a PNG are libpng's samples transformed as
// the viewer transforms them: true colour in blue, green, red order and
// gamma-corrected (alpha as it is), grey gamma-corrected (16-bit grey: the
// high byte, uncorrected), palette indexes as they are and the palette's
// entries in 6 bits, gamma-corrected.
NOT_GUIDING std::string comparepng(const Bytes& png, const Stored& s, const reference::Picture& ref)
{
    const double filegamma = filegammaof(png);
    const GammaTable g255 = gammatable(255, filegamma, 2.2);
    const GammaTable g63 = gammatable(63, filegamma, 2.2);
    uint32_t depth = 8, screenbpp = 1, bpp = 1;
    if (ref.colortype == 2) depth = 24, screenbpp = 3, bpp = 3;
    if (ref.colortype == 6) depth = 32, screenbpp = 3, bpp = 4;
    if (ref.colortype == 4) return "the viewer stored a grey picture with alpha";
    if (s.depth != depth || s.screenbpp != screenbpp)
        return "the viewer describes the picture as " + std::to_string(s.depth) + " bits, " +
            std::to_string(s.screenbpp) + " bytes per screen pixel; expected " + std::to_string(depth) + ", " +
            std::to_string(screenbpp);
    for (uint32_t y = 0; y < ref.height; ++y)
        for (uint32_t x = 0; x < ref.width; ++x) {
            const uint8_t* r =
                &ref.samples[(static_cast<size_t>(y) * ref.width + x) * static_cast<size_t>(ref.channels)];
            const uint8_t* v = &s.rows[y][static_cast<size_t>(x) * bpp];
            uint8_t want[4] = {r[0], 0, 0, 0};
            if (ref.colortype == 0 && ref.bitdepth != 16) want[0] = g255.v[r[0]];
            if (bpp >= 3)
                for (int c = 0; c < 3; ++c) want[c] = g255.v[r[2 - c]];
            if (bpp == 4) want[3] = r[3];
            for (uint32_t c = 0; c < bpp; ++c)
                if (v[c] != want[c]) return pixelat(("byte " + std::to_string(c)).c_str(), x, y, v[c], want[c]);
        }
    if (ref.colortype == 3) {
        for (size_t i = 0; i < ref.palette.size(); ++i)
            if (s.basepalette[i] != g63.v[ref.palette[i] >> 2])
                return "palette byte " + std::to_string(i) + ": the viewer " + std::to_string(s.basepalette[i]) +
                    ", libpng's entry in 6 bits with gamma " + std::to_string(g63.v[ref.palette[i] >> 2]);
    } else if (ref.colortype == 0) {
        for (size_t i = 0; i < 768; ++i)
            if (s.basepalette[i] != selfshow::greyramp[i])
                return "the grey ramp's byte " + std::to_string(i) + " is " + std::to_string(s.basepalette[i]);
    }
    return "";
}

// ---------------------------------------------------------------- Targa

// Rules of the Targa comparison.  The viewer reads Targa pictures as its
// format rules say; stb_image reads some differently, and those inputs are
// left out:
// - A run-length packet that reaches past the end of a row: the viewer drops
//   its pixels beyond the row and starts every row with a new packet, stb
//   goes on into the next row with them.
// - A colour map whose first entry is not 0: the viewer puts its entries at
//   their indexes, stb skips as many bytes before the map and indexes the map
//   from its start.
// - Colour-mapped pictures at 16 bits: stb takes 16-bit indexes, the viewer
//   15-bit colours (it shows colour maps of 8-bit pictures only).
// - An uncompressed picture that the file cuts short: the viewer's missing
//   pixels are 0, stb leaves its rows as its memory held them (unless it
//   reads the picture pixel by pixel: colour-mapped or 15-bit colour).
// Compared: colour-mapped pixels through the palette, in the 6 bits the
// viewer keeps (indexes beyond the map show entry 0 in stb and the palette
// as it was in the viewer, and are not compared); 16-bit colour words as stb
// widens them (each 5-bit component × 255 / 31); every other pixel byte for
// byte, stb's red, green, blue order against the viewer's blue, green, red.
std::string targaleftout(const Bytes& t)
{
    const uint32_t idlength = t[0], cmaptype = t[1], type = t[2], cmapfirst = le16(t, 3), cmaplength = le16(t, 5);
    const uint32_t w = le16(t, 12), h = le16(t, 14), bpp = t[16] / 8u;
    const bool mapped = cmaptype == 1;
    if (mapped && cmapfirst != 0) return "a colour map whose first entry is not 0";
    if (mapped && bpp != 1) return "a colour-mapped picture of more than 8 bits";
    size_t at = 18 + idlength + (mapped ? static_cast<size_t>(cmaplength) * 3 : 0);
    if (type == 10 || type == 11) {
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w;) {
                const uint32_t head = at < t.size() ? t[at] : 0;
                const uint32_t n = (head & 0x7F) + 1;
                if (x + n > w) return "a run-length packet past the end of a row";
                x += n;
                at += 1 + ((head & 0x80) ? bpp : n * bpp);
            }
    } else if (!mapped && !(type == 2 && bpp == 2) && at + static_cast<size_t>(w) * h * bpp > t.size()) {
        return "an uncompressed picture cut short";
    }
    return "";
}

NOT_GUIDING std::string comparetarga(const Bytes& t, const Stored& s, const reference::Picture& ref)
{
    const uint32_t bpp = t[16] / 8u;
    const bool mapped = t[1] == 1;
    const bool words = !mapped && bpp == 2 && ref.channels == 3; // 15-bit colours
    const uint32_t cmaplength = le16(t, 5);
    if (ref.channels != (mapped || words ? 3 : static_cast<int>(bpp)))
        return "stb gives " + std::to_string(ref.channels) + " channels for " + std::to_string(bpp) + "-byte pixels";
    for (uint32_t y = 0; y < ref.height; ++y)
        for (uint32_t x = 0; x < ref.width; ++x) {
            const uint8_t* r =
                &ref.samples[(static_cast<size_t>(y) * ref.width + x) * static_cast<size_t>(ref.channels)];
            const uint8_t* v = &s.rows[y][static_cast<size_t>(x) * bpp];
            int got[4] = {}, want[4] = {};
            for (int c = 0; c < ref.channels; ++c) got[c] = v[c], want[c] = r[c];
            if (mapped) {
                if (v[0] >= cmaplength) continue;
                for (int c = 0; c < 3; ++c) got[c] = s.basepalette[v[0] * 3 + c], want[c] = r[c] >> 2;
            } else if (words) {
                const uint32_t word = v[0] | (v[1] << 8);
                for (int c = 0; c < 3; ++c) got[c] = static_cast<int>(((word >> (10 - 5 * c)) & 31) * 255 / 31);
            } else if (bpp >= 3) {
                for (int c = 0; c < 3; ++c) want[c] = r[2 - c];
            }
            for (int c = 0; c < ref.channels; ++c)
                if (got[c] != want[c]) return pixelat(("channel " + std::to_string(c)).c_str(), x, y, got[c], want[c]);
        }
    return "";
}

// ------------------------------------------------------------------ PPM

// Rules of the PPM comparison.  The viewer reads the header as its format
// rules say (tokens end at a space or a line feed, sizes are read by the
// switches' integer parse, the largest sample value is not read); stb skips
// any white space and comments and reads digits.  Compared are pictures
// whose header both must read alike: sizes of digits (after spaces), a
// largest value of digits up to 255 (above it stb takes two bytes a sample),
// and data for every pixel (stb leaves the rows of a short file as its
// memory held them, the viewer shows black).
std::string ppmleftout(const Bytes& p)
{
    size_t at = 3;
    uint64_t values[3] = {};
    for (uint64_t& value : values) {
        const size_t start = at;
        if (at < p.size()) ++at; // a token's first byte, whatever it is
        while (at < p.size() && p[at] != ' ' && p[at] != '\n') ++at;
        std::string text(p.begin() + static_cast<long>(std::min(start, p.size())),
                         p.begin() + static_cast<long>(std::min(at, p.size())));
        text.erase(0, std::min(text.find_first_not_of(' '), text.size()));
        if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
            return "a header token that is not plain digits";
        value = std::stoull(text);
        ++at;
    }
    if (values[2] > 255) return "a largest sample value above 255";
    if (at + values[0] * values[1] * 3 > p.size()) return "pixel data cut short";
    return "";
}

NOT_GUIDING std::string compareppm(const Bytes&, const Stored& s, const reference::Picture& ref)
{
    for (uint32_t y = 0; y < ref.height; ++y)
        for (uint32_t x = 0; x < ref.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const int got = s.rows[y][static_cast<size_t>(x) * 3 + static_cast<size_t>(c)];
                const int want = ref.samples[(static_cast<size_t>(y) * ref.width + x) * 3 + static_cast<size_t>(2 - c)];
                if (got != want) return pixelat(("byte " + std::to_string(c)).c_str(), x, y, got, want);
            }
    return "";
}

// ---------------------------------------------------------------- FLIC

// The screen as the viewer set it up.
struct Layout {
    selfshow::DisplayKind kind = selfshow::DisplayKind::bios;
    uint32_t width = 0, height = 0, pitch = 0, origin = 0;
};

// The bytes of one chunk, read as the viewer's decoder reads them; reading
// beyond `end` marks the walk.
struct ChunkWalk {
    const Bytes& frame;
    size_t at, end;
    bool past = false;
    bool pictureonly = false; // libavcodec drew beside the picture

    uint32_t byte()
    {
        if (at >= end) past = true;
        const uint32_t v = at < frame.size() ? frame[at] : 0;
        ++at;
        return v;
    }
    uint32_t word() { return byte() | (byte() << 8); }
    void skip(size_t n)
    {
        if (at + n > end) past = true;
        at += n;
    }
};

// Rules of the animation comparison.  Where the viewer plays a chunk as its
// format rules say and libavcodec plays it otherwise, the frame and every
// later one are left out:
// - A chunk whose data runs past its size: the viewer's frame decoders read
//   on into what follows in the frame (the size only tells where the next
//   chunk starts) and its palette decoder stops at the chunk's end (or after
//   2000 bytes); libavcodec does neither.
// - A frame's chunk count or a palette chunk's packet count from 32768 up:
//   the viewer takes the count as a signed word (a negative count means
//   none), libavcodec as unsigned.
// - Palette packets that reach past entry 255: the viewer drops those
//   colours, libavcodec starts again at entry 0 with them.
// - DELTA_FLC line words: the viewer takes a line's packet count from the
//   word's low byte and every negative word as a line skip (in VESA modes
//   one below -1000 is passed over); libavcodec reads the top two bits as an
//   opcode (00: a count of up to 16383 packets, 11: a line skip, 10: the
//   line's last pixel, 01: passed over without counting the line).  Words
//   that mean the same to both: 0 to 255, and skips of 1 to 1000 lines
//   (16384 in mode 13h).
// - A BRUN packet that runs past the end of its line: the viewer cuts it at
//   the frame's width, libavcodec writes it on into the screen beyond.  From
//   then on only the picture is compared, unless the run could reach into
//   the picture on the next screen row; then the frame is left out.
// - DTA_BRUN chunks: the viewer draws them in every VESA mode, in 8-bit
//   ones with 1-byte pixels; libavcodec only in high-colour animations (it
//   passes over them in 8-bit ones).
// - COPY chunks: libavcodec takes rows padded to a multiple of 4 bytes and
//   passes over a chunk of any other size than all of them; the viewer reads
//   rows of the frame's width.  Compared are COPY chunks of a width that is
//   a multiple of 4 and of exactly its rows.
std::string chunkleftout(ChunkWalk& c, ChunkType type, uint32_t width, uint32_t height, const Layout& l)
{
    switch (type) {
    case ChunkType::COLOR_256:
    case ChunkType::COLOR_64: {
        c.end = std::min(c.end, c.at + 2000);
        const auto packets = static_cast<int16_t>(c.word());
        if (packets < 0) return "a palette packet count from 32768 up";
        uint32_t entry = 0;
        for (int p = 0; p < packets && !c.past; ++p) {
            entry += c.byte();
            const uint32_t count = c.byte();
            const uint32_t n = count == 0 ? 256 : count;
            if (entry + n > 256) return "palette packets past entry 255";
            c.skip(3 * static_cast<size_t>(n));
            entry += n;
        }
        break;
    }
    case ChunkType::DELTA_FLC: {
        const uint32_t lines = c.word();
        for (uint32_t line = 0; line < lines && !c.past;) {
            const auto w = static_cast<int16_t>(c.word());
            if (w < 0) {
                if (w < (l.kind == selfshow::DisplayKind::vesa ? -1000 : -16384))
                    return "a DELTA_FLC line word that the two read differently";
                continue;
            }
            if (w > 255) return "a DELTA_FLC line word that the two read differently";
            for (int p = 0; p < w && !c.past; ++p) {
                c.byte();
                const auto count = static_cast<int8_t>(c.byte());
                c.skip(count < 0 ? 2 : 2 * static_cast<size_t>(count));
            }
            ++line;
        }
        break;
    }
    case ChunkType::LC: {
        c.word();
        const uint32_t lines = c.word();
        for (uint32_t line = 0; line < lines && !c.past; ++line)
            for (uint32_t p = 0, packets = c.byte(); p < packets && !c.past; ++p) {
                c.byte();
                const auto count = static_cast<int8_t>(c.byte());
                c.skip(count < 0 ? 1 : static_cast<size_t>(count));
            }
        break;
    }
    case ChunkType::BRUN:
        for (uint32_t y = 0; y < height && !c.past; ++y) {
            c.byte();
            for (uint32_t x = 0; x < width && !c.past;) {
                const auto n = static_cast<int8_t>(c.byte());
                const uint32_t m = n < 0 ? static_cast<uint32_t>(-n) : static_cast<uint32_t>(n);
                if (x + m > width) {
                    if (x + m - width > l.pitch - width) return "a BRUN packet past the end of its line";
                    c.pictureonly = true;
                }
                c.skip(n < 0 ? m : n > 0 ? 1 : 0);
                x += m;
            }
        }
        break;
    case ChunkType::DTA_BRUN: return "a DTA_BRUN chunk";
    case ChunkType::COPY:
        if (width % 4 != 0 || c.end - c.at != static_cast<size_t>(width) * height)
            return "a COPY chunk that the two read differently";
        c.skip(static_cast<size_t>(width) * height);
        break;
    default: break;
    }
    return c.past ? "a chunk whose data runs past its size" : "";
}

// The chunks of a frame as the viewer walks them: a chunk that claims fewer
// than 6 bytes has none after its header, one that runs past the frame ends
// with it.  `pictureonly` is set when only the picture can be compared from
// this frame on.
std::string flicleftout(const Bytes& frame, uint32_t width, uint32_t height, const Layout& l, bool& pictureonly)
{
    const auto chunks = static_cast<int16_t>(le16(frame, 6));
    if (chunks < 0 && frame.size() >= 16 + 6) return "a chunk count from 32768 up";
    size_t at = 16;
    for (int n = 0; n < chunks && frame.size() >= at + 6; ++n) {
        const auto size = static_cast<int32_t>(le32(frame, at));
        const auto type = static_cast<ChunkType>(le16(frame, at + 4));
        const size_t end = std::min<size_t>(frame.size(), at + static_cast<size_t>(std::max(size, 6)));
        ChunkWalk c{frame, at + 6, end};
        if (std::string rule = chunkleftout(c, type, width, height, l); !rule.empty()) return rule;
        pictureonly = pictureonly || c.pictureonly;
        at = std::max(end, c.at);
    }
    return "";
}

// Screen pixels from (x0, y0) up to, not including, (x1, y1).
struct Area {
    uint32_t x0, y0, x1, y1;
};

// "" when the screen the viewer showed is libavcodec's frame in `area`:
// every pixel's colour in the DAC's 6 bits.  libavcodec's
// palette holds only the entries its palette chunks set; pixels of other
// entries show what the viewer's DAC holds for them (the card's colours
// before the first palette chunk, black after it), which is not compared.
NOT_GUIDING std::string comparescreen(const pc::Image& shown, const uint8_t* dac, const Layout& l, const Bytes& screen,
                                      const uint32_t* palette, const Area& area)
{
    if (shown.width != l.width || shown.height != l.height)
        return "the viewer's screen is " + std::to_string(shown.width) + "x" + std::to_string(shown.height);
    for (uint32_t y = area.y0; y < area.y1 && y < l.height; ++y)
        for (uint32_t x = area.x0; x < area.x1; ++x) {
            const uint8_t index = screen[static_cast<size_t>(y) * l.pitch + x];
            const uint32_t entry = palette[index];
            const uint8_t* got = &shown.rgb[(static_cast<size_t>(y) * l.width + x) * 3];
            for (int c = 0; c < 3; ++c) {
                const int want =
                    (entry >> 24) ? static_cast<int>((entry >> (16 - 8 * c)) & 0xFF) >> 2 : dac[index * 3 + c];
                if (got[c] >> 2 != want)
                    return "screen pixel (" + std::to_string(x) + ", " + std::to_string(y) + "), component " +
                        std::to_string(c) + ": the viewer shows " + std::to_string(got[c] >> 2) + ", libavcodec " +
                        std::to_string(want) + " (colour " + std::to_string(index) + ")";
            }
        }
    return "";
}

// libavcodec playing the frames the viewer plays, compared screen by screen
// as the viewer presents them.  The viewer plays frame 0 where the header
// says, every later one after the one before it, and the ring frame (index
// `frames`) followed by frame 1 again.
class FlicComparison {
public:
    FlicComparison(const Bytes& own, uint32_t width, uint32_t height) : own_(own), width_(width), height_(height) {}

    // At every presentation: the screen after the next frame.
    void shown(const pc::Image& image)
    {
        if (done_) return;
        if (!decoder_) start();
        if (done_) return;
        // The frame header lies in the file and claims at least its own 16 bytes.
        while (position_.size() <= index_) position_.push_back(position_.back() + le32(own_, position_.back()));
        const uint32_t at = position_[index_];
        if (static_cast<uint64_t>(at) + 16 > own_.size())
            return stop("left out: a frame header beyond the end of the file");
        const auto framesize = static_cast<int32_t>(le32(own_, at));
        if (framesize < 16) return stop("left out: a frame smaller than its header");
        const size_t n = std::min<size_t>(static_cast<size_t>(framesize), own_.size() - at);
        const Bytes frame(own_.begin() + at, own_.begin() + static_cast<long>(at + n));
        if (const std::string rule = flicleftout(frame, width_, height_, layout_, pictureonly_); !rule.empty())
            return stop("left out: " + rule);
        if (const std::string refusal = decoder_->decode(frame.data(), frame.size()); !refusal.empty())
            return stop("libavcodec refuses a frame the viewer shows: " + refusal);
        uint8_t dac[768];
        pc::portout(0x3C7, 0);
        for (uint8_t& v : dac) v = pc::portin(0x3C9);
        // The rows the picture covers, every frame; the whole screen now and then.
        const bool whole = shownframes_ % 8 == 0;
        Area area{0, 0, layout_.width, layout_.height};
        const uint32_t top = layout_.origin / layout_.pitch, left = layout_.origin % layout_.pitch;
        if (pictureonly_)
            area = {left, top, std::min(left + width_, layout_.width), top + height_};
        else if (!whole)
            area = {0, top, layout_.width, top + height_ + 1};
        difference_ = comparescreen(image, dac, layout_, screen_, decoder_->palette(), area);
        if (!difference_.empty()) {
            difference_ = "frame " + std::to_string(shownframes_) + ", " + difference_;
            done_ = true;
        }
        ++shownframes_;
        if (++index_ > frames_) index_ = 1;
    }

    // "" when every screen compared was libavcodec's.
    const std::string& difference() const { return difference_; }
    uint32_t shownframes() const { return shownframes_; }
    // What left the rest of the frames uncompared, or "".
    const std::string& stopped() const { return stopped_; }

private:
    void start()
    {
        layout_.kind = vs.displaykind;
        layout_.width = vs.screenwidth;
        layout_.height = vs.screenheight;
        layout_.pitch = vs.displaykind == selfshow::DisplayKind::vesa ? vs.scanlinebytes : vs.screenwidth;
        layout_.origin = vs.yoffset * layout_.pitch + vs.xoffset;
        if (layout_.kind == selfshow::DisplayKind::planar) return stop("left out: the planar mode");
        const uint8_t* header = own_.data() + stuboffset;
        frames_ = le16(own_, stuboffset + 6);
        position_ = {stuboffset +
                     ((le16(own_, stuboffset + 4) == selfshow::flimagic) ? 128u : le32(own_, stuboffset + 80))};
        screen_.assign(static_cast<size_t>(layout_.pitch) * layout_.height + reference::Flic::margin, 0);
        decoder_ =
            std::make_unique<reference::Flic>(header, static_cast<uint16_t>(width_), static_cast<uint16_t>(height_),
                                              screen_.data(), screen_.size(), layout_.pitch, layout_.origin);
        if (!decoder_->openfailure().empty()) stop("libavcodec refuses the animation: " + decoder_->openfailure());
    }

    void stop(const std::string& why)
    {
        stopped_ = why;
        done_ = true;
    }

    const Bytes& own_;
    const uint32_t width_, height_;
    Layout layout_;
    uint32_t frames_ = 0, index_ = 0, shownframes_ = 0;
    bool pictureonly_ = false;
    std::vector<uint32_t> position_;
    Bytes screen_;
    std::unique_ptr<reference::Flic> decoder_;
    bool done_ = false;
    std::string difference_, stopped_;
};

} // namespace

// ----------------------------------------------------------------- targets

std::string pngvslibpng(const uint8_t* data, size_t size)
{
    inputdata = data, inputsize = size;
    return stilldifference(
        pngwithcrcs(data, size), Still::png, "libpng", reference::libpng, [](const Bytes&) { return std::string(); },
        comparepng);
}

std::string flicvslibavcodec(const uint8_t* data, size_t size)
{
    inputdata = data, inputsize = size;
    if (size < 2 + 128) return "";
    const uint8_t c0 = data[0], c1 = data[1];
    Bytes a(data + 2, data + size);
    // An 8-bit FLI or FLC that fits the VESA 640x480 screen.
    put16(a, 4, (c1 & 1) ? selfshow::flimagic : selfshow::flcmagic);
    put16(a, 12, 8);
    put16(a, 8, static_cast<uint16_t>(1 + (le16(a, 8) + 639) % 640));
    put16(a, 10, static_cast<uint16_t>(1 + (le16(a, 10) + 479) % 480));
    const uint32_t width = le16(a, 8), height = le16(a, 10);

    std::string machine = "limit=24";
    if (c0 & 8) machine += " gran=4";
    static const char* const modelists[4] = {"", "modes=640x480x8:1000", "modes=640x400x8,640x480x8:704", ""};
    if (*modelists[(c0 >> 4) & 3]) machine += std::string(" ") + modelists[(c0 >> 4) & 3];
    std::vector<std::string> switches = {(c0 & 4) ? "/L2" : "/L1"};
    if (c0 & 1) switches.push_back("/FS");
    if (c0 & 2) switches.push_back("/NOXMS");

    const Bytes own = packed(a);
    FlicComparison comparison(own, width, height);
    const Outcome o =
        runviewerwatched(own, switches, machine, [&](const pc::Image& image) { comparison.shown(image); });
    if (std::string fault = judge(o); !fault.empty()) return fault;
    if (comparison.shownframes() == 0 && comparison.stopped().empty())
        tally("the viewer shows no frame: " + firstline(o.output));
    if (!comparison.stopped().empty()) tally(comparison.stopped());
    return comparison.difference();
}

std::string tgavsstb(const uint8_t* data, size_t size)
{
    inputdata = data, inputsize = size;
    Bytes t(data, data + size);
    if (t.size() >= selfshow::tgaheadersize) {
        // Types and depths the viewer does not take become ones it does.
        static const uint8_t types[5] = {1, 2, 3, 10, 11};
        static const uint8_t depths[4] = {8, 16, 24, 32};
        if (!selfshow::istgatype(t[2])) t[2] = types[t[2] % 5];
        if (!selfshow::istgadepth(t[16])) t[16] = depths[t[16] % 4];
    }
    return stilldifference(t, Still::targa, "stb_image", reference::stbtarga, targaleftout, comparetarga);
}

std::string ppmvsstb(const uint8_t* data, size_t size)
{
    inputdata = data, inputsize = size;
    Bytes p(2 + size);
    p[0] = 'P', p[1] = '6';
    std::copy(data, data + size, p.begin() + 2);
    return stilldifference(p, Still::ppm, "stb_image", reference::stbppm, ppmleftout, compareppm);
}

} // namespace fuzzharness
