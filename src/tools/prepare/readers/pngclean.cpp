// The cleaning of a PNG payload for the viewer (see prepare.h): refused
// chunks dropped, greyscale with alpha rewritten as RGBA, the rest copied.
//
// All reading goes through `Chunk` records whose offsets and lengths have been
// checked against the payload's size once, when the chunk list is built; after
// that no offset is computed from file data again.
#include "tools/prepare/prepare.h"
#include "tools/prepare/readers/readers.h"
#include "tools/prepare/writers/writers.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>

#include "base/formats.h"
#include "tools/prepare/codec.h"

namespace tools::convert {
namespace {

using selfshow::pngsignature;

// IDAT chunks written by the conversion hold at most this many bytes.
constexpr size_t idatchunkbytes = 8192;
// A converted row may not exceed this (the viewer could not show it anyway).
constexpr uint64_t maxrowbytes = static_cast<uint64_t>(1) << 28;

uint32_t crcof(const uint8_t* p, size_t n, uint32_t crc = 0) { return codec::crc32(crc, p, n); }

struct Chunk {
    size_t offset = 0; // of its length field; the chunk is 12 + length bytes
    uint32_t length = 0;
    char type[5] = {};
    bool is(const char* name) const { return std::memcmp(type, name, 4) == 0; }
};

bool isletter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The chunks in front of the image data that the viewer reads or skips.
bool viewerknows(const Chunk& c) { return selfshow::pngchunkrole(c.type) != selfshow::PngChunkRole::unknown; }

// A chunk the viewer would stop on and that may go: ancillary (first letter
// lower case), public (second letter upper case) and unknown to the viewer.
// Critical chunks stay whatever they are.
bool droppable(const Chunk& c)
{
    const bool ancillary = (static_cast<uint8_t>(c.type[0]) & 32) != 0;
    const bool isprivate = (static_cast<uint8_t>(c.type[1]) & 32) != 0;
    return ancillary && !isprivate && !viewerknows(c);
}

struct Parsed {
    std::vector<Chunk> chunks; // from the IHDR to the IEND
    size_t end = 0;            // first byte after the IEND chunk
    std::string fault;         // empty when the file is a valid PNG
};

Parsed parsepng(View in)
{
    Parsed r;
    size_t pos = pngsignature.size();
    bool seenidat = false;
    for (;;) {
        if (in.size() - pos < 12) {
            r.fault = pos == in.size() ? "truncated: no IEND chunk" : "truncated";
            return r;
        }
        Chunk c;
        c.offset = pos;
        c.length = be32(&in[pos]);
        std::memcpy(c.type, &in[pos + 4], 4);
        if (!std::all_of(c.type, c.type + 4, [](char ch) { return isletter(static_cast<uint8_t>(ch)); })) {
            r.fault = "invalid chunk type";
            return r;
        }
        if (c.length > 0x7fffffffu) {
            r.fault = std::string("invalid length of ") + c.type + " chunk";
            return r;
        }
        if (in.size() - pos - 12 < c.length) {
            r.fault = std::string("truncated in ") + c.type + " chunk";
            return r;
        }
        const uint8_t* typeanddata = &in[pos + 4];
        if (crcof(typeanddata, 4 + static_cast<size_t>(c.length)) != be32(typeanddata + 4 + c.length)) {
            r.fault = std::string("bad CRC in ") + c.type + " chunk";
            return r;
        }
        if (r.chunks.empty() && !c.is("IHDR")) {
            r.fault = "no IHDR chunk first";
            return r;
        }
        if (c.is("IHDR") && (!r.chunks.empty() || c.length != 13)) {
            r.fault =
                r.chunks.empty() ? "IHDR chunk of " + std::to_string(c.length) + " bytes" : "more than one IHDR chunk";
            return r;
        }
        seenidat = seenidat || c.is("IDAT");
        r.chunks.push_back(c);
        pos += 12 + static_cast<size_t>(c.length);
        if (c.is("IEND")) break;
    }
    if (!seenidat) r.fault = "no IDAT chunk";
    r.end = pos;
    return r;
}

// ---- Greyscale with alpha to true colour with alpha -------------------------

struct Header {
    uint32_t width, height;
    uint8_t depth, colortype, compression, filter, interlace;
};

Header readheader(View in, const Chunk& ihdr)
{
    const uint8_t* p = &in[ihdr.offset + 8];
    return {be32(p), be32(p + 4), p[8], p[9], p[10], p[11], p[12]};
}

struct Pass {
    uint64_t width, height;
};

std::vector<Pass> passesof(const Header& h)
{
    if (h.interlace == 0) return {{h.width, h.height}};
    std::vector<Pass> passes;
    for (const selfshow::Adam7Pass& a : selfshow::adam7passes) {
        const uint64_t w =
            h.width > a.startcol ? (static_cast<uint64_t>(h.width) - a.startcol + a.colstep - 1) / a.colstep : 0;
        const uint64_t ht =
            h.height > a.startrow ? (static_cast<uint64_t>(h.height) - a.startrow + a.rowstep - 1) / a.rowstep : 0;
        if (w > 0 && ht > 0) passes.push_back({w, ht});
    }
    return passes;
}

// Grey, alpha -> grey, grey, grey, alpha; `s` bytes per sample.
//
// The scanlines are expanded as they stand, filtered: every PNG filter
// predicts a byte from the same byte of the pixel to the left, above and
// above left, so the filtered bytes of a grey sample, copied into red, green
// and blue, are exactly the filtered bytes of the true-colour image, under
// the same filter type.  No filter has to be undone or applied.
void expand(const uint8_t* ga, uint8_t* rgba, uint64_t pixels, size_t s)
{
    for (uint64_t i = 0; i < pixels; i++, ga += 2 * s, rgba += 4 * s) {
        std::memcpy(rgba, ga, s);
        std::memcpy(rgba + s, ga, s);
        std::memcpy(rgba + 2 * s, ga, s);
        std::memcpy(rgba + 3 * s, ga + s, s);
    }
}

// Converts the image data of the IDAT chunks [first, last) from greyscale
// with alpha to true colour with alpha; returns the new compressed data or
// a reason why it could not.
std::optional<Bytes> convertga(View in, const Header& h, const std::vector<Chunk>& chunks, size_t first, size_t last,
                               std::string& fault)
{
    const size_t s = h.depth / 8; // bytes per sample: 1 or 2
    const std::vector<Pass> passes = passesof(h);
    uint64_t widest = 0;
    for (const Pass& p : passes) widest = std::max(widest, p.width);
    if (widest * 4 * s > maxrowbytes) {
        fault = "image too wide to convert";
        return std::nullopt;
    }
    const size_t inrow = static_cast<size_t>(widest) * 2 * s, outrow = static_cast<size_t>(widest) * 4 * s;
    // Deflate packs at most about 1032 bytes into one: data too short for its
    // widest row is refused before any row buffer is taken.
    uint64_t compressed = 0;
    for (size_t i = first; i < last; i++) compressed += chunks[i].length;
    if (inrow + 1 > compressed * 1100 + 1024) {
        fault = "image data ends early";
        return std::nullopt;
    }
    Bytes row(inrow + 1), expanded(outrow + 1);

    uint64_t needed = 0; // the bytes of every pass's rows
    for (const Pass& p : passes) needed += p.height * (p.width * 2 * s + 1);
    size_t nextchunk = first; // next IDAT chunk to hand to the inflater
    codec::Inflater inflater(
        [&](const uint8_t*& data, size_t& size) {
            if (nextchunk == last) return false;
            const Chunk& c = chunks[nextchunk++];
            data = &in[c.offset + 8];
            size = c.length;
            return true;
        },
        needed);
    codec::Deflater out;
    if (!inflater.ok() || !out.ok()) {
        fault = "out of memory";
        return std::nullopt;
    }

    for (const Pass& p : passes) {
        const size_t n = static_cast<size_t>(p.width) * 2 * s, m = static_cast<size_t>(p.width) * 4 * s;
        for (uint64_t y = 0; y < p.height; y++) {
            if (!inflater.read(row.data(), n + 1)) {
                const std::string why = inflater.message();
                fault = !inflater.damaged() ? std::string("image data ends early")
                                            : "bad compressed image data" + (why.empty() ? "" : ": " + why);
                return std::nullopt;
            }
            if (row[0] > 4) {
                fault = "bad filter type " + std::to_string(row[0]) + " in image data";
                return std::nullopt;
            }
            expanded[0] = row[0];
            expand(row.data() + 1, expanded.data() + 1, p.width, s);
            if (!out.put(expanded.data(), m + 1, false)) {
                fault = "compression failed";
                return std::nullopt;
            }
        }
    }
    if (!out.put(nullptr, 0, true)) {
        fault = "compression failed";
        return std::nullopt;
    }
    return std::move(out.output());
}

std::string joined(const std::vector<std::string>& items)
{
    std::string s;
    for (const std::string& i : items) s += (s.empty() ? "" : ", ") + i;
    return s;
}

Prepared asis(View payload, std::string note, bool copy)
{
    Prepared r;
    if (copy) r.bytes.assign(payload.begin(), payload.end());
    if (!note.empty()) r.notes.push_back(std::move(note));
    return r;
}

Prepared invalid(View payload, const std::string& why, bool copy)
{
    return asis(payload, "warning: the payload is not a valid PNG (" + why + "); left as it is", copy);
}

// The profile of an iCCP chunk (a name, a 0, compression method 0 and the
// zlib stream); empty when it cannot be read.  ICC profiles say their size
// in their first four bytes, and none here may be larger than 16 MB.
Bytes iccprofile(View chunk)
{
    const auto zero = std::find(chunk.begin(), chunk.end(), 0);
    if (zero == chunk.end() || chunk.end() - zero < 2 || zero[1] != 0) return {};
    const View stream(&*zero + 2, static_cast<size_t>(chunk.end() - zero - 2));
    constexpr uint32_t largest = 16 << 20;
    bool given = false;
    codec::Inflater inflater(
        [&](const uint8_t*& data, size_t& size) {
            if (given) return false;
            given = true;
            data = stream.data();
            size = stream.size();
            return true;
        },
        largest);
    uint8_t head[4];
    if (!inflater.ok() || !inflater.read(head, 4)) return {};
    const uint32_t size = be32(head);
    if (size < 128 || size > largest) return {};
    Bytes profile(head, head + 4);
    profile.resize(size);
    if (!inflater.read(profile.data() + 4, size - 4)) return {};
    return profile;
}

} // namespace

Prepared cleanpng(View payload, bool copyunchanged)
{
    if (payload.size() < pngsignature.size() || !std::equal(pngsignature.begin(), pngsignature.end(), payload.begin()))
        return invalid(payload, "bad signature", copyunchanged);
    const Parsed png = parsepng(payload);
    if (!png.fault.empty()) return invalid(payload, png.fault, copyunchanged);
    const std::vector<Chunk>& chunks = png.chunks;

    // The viewer walks the chunks up to the first IDAT; the image data it
    // decodes is the run of consecutive IDAT chunks from there.
    size_t idat = 0;
    while (!chunks[idat].is("IDAT")) idat++;
    size_t idatend = idat;
    while (idatend < chunks.size() && chunks[idatend].is("IDAT")) idatend++;

    bool hasgama = false;
    for (size_t i = 0; i < idat; i++) hasgama = hasgama || chunks[i].is("gAMA");

    const Header h = readheader(payload, chunks[0]);
    std::optional<Bytes> converted;
    if (h.colortype == 4) {
        std::string fault;
        if (h.depth != 8 && h.depth != 16)
            fault = "greyscale+alpha of bit depth " + std::to_string(h.depth);
        else if (h.width == 0 || h.height == 0 || h.width > 0x7fffffffu || h.height > 0x7fffffffu)
            fault = "image size " + sizetext(h.width, h.height);
        else if (h.compression != 0 || h.filter != 0 || h.interlace > 1)
            fault = "unknown compression, filter or interlace method";
        else
            converted = convertga(payload, h, chunks, idat, idatend, fault);
        if (!converted) return invalid(payload, fault, copyunchanged);
    }
    if (!converted && !copyunchanged &&
        std::none_of(chunks.begin(), chunks.begin() + static_cast<std::ptrdiff_t>(idat), droppable))
        return Prepared{}; // nothing to change or to say

    Prepared r;
    Bytes& out = r.bytes;
    out.reserve(payload.size() + (converted ? converted->size() : 0));
    out.insert(out.end(), pngsignature.begin(), pngsignature.end());
    std::vector<std::string> dropped;
    bool gamawritten = false;
    for (size_t i = 0; i < chunks.size(); i++) {
        const Chunk& c = chunks[i];
        const uint8_t* whole = &payload[c.offset];
        if (i == 0 && converted) {
            uint8_t data[13];
            std::memcpy(data, whole + 8, 13);
            data[9] = 6;
            putpngchunk(out, "IHDR", data, sizeof data);
        } else if (i >= idat && i < idatend && converted) {
            if (i == idat) {
                const Bytes& d = *converted;
                for (size_t at = 0; at < d.size(); at += idatchunkbytes)
                    putpngchunk(out, "IDAT", d.data() + at, std::min(idatchunkbytes, d.size() - at));
            }
        } else if (i < idat && droppable(c)) {
            if (c.is("sRGB") && !hasgama && !gamawritten) {
                const uint8_t gamma[4] = {0, 0, 0xB1, 0x8F}; // 45455
                putpngchunk(out, "gAMA", gamma, 4);
                gamawritten = true;
            }
            if (std::find(dropped.begin(), dropped.end(), c.type) == dropped.end()) dropped.push_back(c.type);
        } else {
            out.insert(out.end(), whole, whole + 12 + static_cast<size_t>(c.length));
        }
    }
    // Whatever follows the IEND chunk stays too.
    out.insert(out.end(), payload.begin() + static_cast<std::ptrdiff_t>(png.end), payload.end());

    if (gamawritten)
        for (std::string& d : dropped)
            if (d == "sRGB") d += " (gAMA 45455 written)";
    if (!dropped.empty()) r.notes.push_back("dropped " + joined(dropped));
    if (converted) r.notes.push_back("converted greyscale+alpha to RGBA");
    r.changed = !dropped.empty() || converted.has_value();
    return r;
}

PngFacts lookatpng(View in)
{
    PngFacts f;
    if (in.size() < pngsignature.size() || !std::equal(pngsignature.begin(), pngsignature.end(), in.begin())) {
        f.fault = "bad signature";
        return f;
    }
    const Parsed png = parsepng(in);
    if (!png.fault.empty()) {
        f.fault = png.fault;
        return f;
    }
    const Header h = readheader(in, png.chunks[0]);
    f.width = h.width;
    f.height = h.height;
    f.depth = h.depth;
    f.colortype = h.colortype;
    ColourSpace cicp, icc, chrm;
    for (const Chunk& c : png.chunks) {
        if (c.is("IDAT")) break;
        const uint8_t* data = &in[c.offset + 8];
        if (c.is("acTL")) f.animated = true;
        if (c.is("tRNS")) f.transparency = true;
        if (c.is("sRGB")) f.srgb = true;
        if (c.is("gAMA") && c.length == 4) f.gamma = be32(data);
        if (c.is("cICP") && c.length == 4) {
            cicp.hascicp = true;
            cicp.primaries = data[0], cicp.transfer = data[1], cicp.matrix = data[2], cicp.fullrange = data[3] != 0;
        }
        if (c.is("iCCP")) icc.icc = iccprofile(View(data, c.length));
        if (c.is("cHRM") && c.length == 32) {
            // Chromaticities of real colours only: x and y above 0, x + y at most 1.
            bool real = true;
            for (size_t i = 0; i < 8; i += 2) {
                const uint32_t x = be32(data + 4 * i), y = be32(data + 4 * i + 4);
                chrm.chromaticities[i] = x, chrm.chromaticities[i + 1] = y;
                real = real && x > 0 && y > 0 && static_cast<uint64_t>(x) + y <= 100000;
            }
            chrm.haschromaticities = real;
        }
    }
    if (cicp.hascicp)
        f.colour = cicp;
    else if (!icc.icc.empty())
        f.colour = std::move(icc);
    else if (f.srgb)
        f.colour.gamma = f.gamma;
    else {
        f.colour = chrm;
        f.colour.gamma = f.gamma;
    }
    return f;
}

std::vector<PngChunk> listpngchunks(View in)
{
    std::vector<PngChunk> list;
    const Parsed png = parsepng(in);
    for (const Chunk& c : png.chunks) list.push_back({c.type, in.subspan(c.offset + 8, c.length)});
    return list;
}

} // namespace tools::convert
