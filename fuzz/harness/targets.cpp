// The fuzz targets: what each does with its bytes and what it checks.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>

#include "base/formats.h"
#include "base/reader.h"
#include "base/state.h"
#include "base/text.h"
#include "decoders/inflate/inflate.h"
#include "decoders/png.h"
#include "fuzz/harness/harness.h"
#include "platform/pc.h"
#include "rowstore/rowstore.h"
#include "startup/entry.h"
#include "tests/support/inflatebuffer.h"
#include "tools/common/album.h"
#include "tools/common/packed.h"
#include "tools/common/tools.h"
#include "tools/prepare/prepare.h"

namespace fuzzharness {

namespace {

using selfshow::vs;

using selfshow::pngsignature;

Bytes bytesof(const uint8_t* data, size_t size) { return Bytes(data, data + size); }

// Preparation within the bounds of a fuzz run: pictures of a few megapixels.
tools::PrepareOptions preparelimits()
{
    tools::PrepareOptions o;
    o.maxpixels = 1 << 22;
    return o;
}

void put16(Bytes& b, size_t at, uint16_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void put32(Bytes& b, size_t at, uint32_t v)
{
    put16(b, at, static_cast<uint16_t>(v));
    put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

void append32be(Bytes& b, uint32_t v)
{
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void appendchunk(Bytes& png, const char* type, const Bytes& data)
{
    append32be(png, static_cast<uint32_t>(data.size()));
    const size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    append32be(png, static_cast<uint32_t>(crc32(0, png.data() + start, static_cast<uInt>(png.size() - start))));
}

// Small payloads of the switch target, made here so that it needs no files.
Bytes tinytarga()
{
    Bytes t = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0x20};
    for (int i = 0; i < 12; ++i) t.push_back(static_cast<uint8_t>(40 * i));
    return t;
}

Bytes tinyflic()
{
    Bytes f(128, 0);
    put16(f, 4, 0xAF12);
    put16(f, 6, 2);    // frames
    put16(f, 8, 4);    // width
    put16(f, 10, 2);   // height
    put16(f, 12, 8);   // depth
    put16(f, 16, 5);   // speed, milliseconds
    put32(f, 80, 128); // oframe1
    // Three frames (the last is the ring frame), each with a BRUN chunk of
    // two lines: one packet of a run of 4 pixels.
    for (int k = 0; k < 3; ++k) {
        const uint8_t colour = static_cast<uint8_t>(1 + k);
        Bytes frame(16, 0);
        Bytes chunk = {0, 0, 0, 0, 15, 0, 1, 4, colour, 1, 4, colour};
        put32(chunk, 0, static_cast<uint32_t>(chunk.size()));
        frame.insert(frame.end(), chunk.begin(), chunk.end());
        put32(frame, 0, static_cast<uint32_t>(frame.size()));
        put16(frame, 4, 0xF1FA);
        put16(frame, 6, 1);
        f.insert(f.end(), frame.begin(), frame.end());
    }
    put32(f, 0, static_cast<uint32_t>(f.size()));
    return f;
}

Bytes tinypng()
{
    Bytes png(pngsignature.begin(), pngsignature.end());
    Bytes ihdr;
    append32be(ihdr, 2);
    append32be(ihdr, 2);
    ihdr.insert(ihdr.end(), {8, 3, 0, 0, 0});
    appendchunk(png, "IHDR", ihdr);
    appendchunk(png, "PLTE", {255, 0, 0, 0, 0, 255});
    const Bytes raw = {0, 0, 1, 0, 1, 0};
    Bytes z(64);
    uLongf zsize = z.size();
    compress(z.data(), &zsize, raw.data(), raw.size());
    z.resize(zsize);
    appendchunk(png, "IDAT", z);
    appendchunk(png, "IEND", {});
    return png;
}

// ------------------------------------------------------------- inflate

// zlib's decode of a whole zlib stream, or nothing when zlib refuses it.
std::optional<Bytes> zlibinflate(const uint8_t* data, size_t size)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return std::nullopt;
    Bytes out;
    z.next_in = const_cast<uint8_t*>(data);
    z.avail_in = static_cast<uInt>(size);
    int rc = Z_OK;
    uint8_t piece[65536];
    while (rc == Z_OK) {
        z.next_out = piece;
        z.avail_out = sizeof piece;
        rc = ::inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), piece, piece + (sizeof piece - z.avail_out));
        if (rc == Z_BUF_ERROR && z.avail_in == 0) break; // the data ends before the stream
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END) return std::nullopt;
    return out;
}

// ------------------------------------------------------------- switches

// The integer parse as the switches describe it, written out afresh.
std::optional<int32_t> referenceinteger(const std::string& t)
{
    size_t i = 0;
    while (i < t.size() && t[i] == ' ') ++i;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    const bool hex = i < t.size() && t[i] == '$';
    if (hex) ++i;
    std::string digits = t.substr(i);
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (!(hex ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c))))
            return std::nullopt;
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    if (digits.size() > (hex ? 8u : 10u)) return std::nullopt;
    const unsigned long long magnitude = digits.empty() ? 0 : std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
    if (!hex && magnitude > (negative ? 2147483648ull : 2147483647ull)) return std::nullopt;
    uint32_t pattern = static_cast<uint32_t>(magnitude);
    if (negative) pattern = 0u - pattern;
    return static_cast<int32_t>(pattern);
}

std::string checkparsers(const std::string& text)
{
    const std::optional<int32_t> integer = selfshow::parseinteger(text);
    if (integer != referenceinteger(text)) return "parseinteger(\"" + text + "\") is not what the rules give";
    if (integer && selfshow::parseinteger(std::to_string(*integer)) != integer)
        return "parseinteger does not read back " + std::to_string(*integer);
    if (const std::optional<double> real = selfshow::parsereal(text)) {
        if (!std::isfinite(*real)) return "parsereal(\"" + text + "\") is not finite";
        if (std::strtod(text.c_str(), nullptr) != *real) return "parsereal(\"" + text + "\") differs from strtod";
    }
    const std::string upper = selfshow::upcase(text);
    if (upper.size() != text.size() || selfshow::upcase(upper) != upper)
        return "upcase(\"" + text + "\") changes its length or is not final";
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<uint8_t>(text[i]);
        if ((c < 'a' || c > 'z') && (c < 128 || c > 165) && upper[i] != text[i])
            return "upcase changes a character it must keep";
    }
    return "";
}

} // namespace

void fixcrcs(Bytes& png)
{
    size_t pos = 8;
    while (pos + 12 <= png.size()) {
        const uint32_t length = (static_cast<uint32_t>(png[pos]) << 24) | (static_cast<uint32_t>(png[pos + 1]) << 16) |
            (static_cast<uint32_t>(png[pos + 2]) << 8) | png[pos + 3];
        if (length > png.size() - pos - 12) break;
        const uint32_t crc = static_cast<uint32_t>(crc32(0, png.data() + pos + 4, length + 4));
        for (int i = 0; i < 4; ++i)
            png[pos + 8 + length + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        pos += 12 + static_cast<size_t>(length);
    }
}

Bytes pngwithcrcs(const uint8_t* data, size_t size)
{
    Bytes png(pngsignature.begin(), pngsignature.end());
    png.insert(png.end(), data, data + size);
    fixcrcs(png);
    return png;
}

// ----------------------------------------------------------------- targets

std::string viewer(const uint8_t* data, size_t size)
{
    return judge(runviewer(packed(bytesof(data, size)), {"/L1"}, "limit=8"));
}

std::string inflate(const uint8_t* data, size_t size)
{
    if (size == 0) return "";
    const size_t piece = static_cast<size_t>(data[0] % 64) + 1;
    const uint8_t* stream = data + 1;
    const size_t n = size - 1;
    Bytes whole, pieces;
    const uint16_t a = inflatetest::inflatebuffer(stream, n, whole, 0);
    const uint16_t b = inflatetest::inflatebuffer(stream, n, pieces, piece);
    if (a != b)
        return "status " + std::to_string(a) + " whole, " + std::to_string(b) + " in pieces of " +
            std::to_string(piece);
    if (whole != pieces) return "output differs in pieces of " + std::to_string(piece);
    if (const std::optional<Bytes> reference = zlibinflate(stream, n)) {
        if (a != selfshow::inflate::good) return "zlib decodes the stream, the inflate says " + std::to_string(a);
        if (whole != *reference)
            return "output differs from zlib's (" + std::to_string(whole.size()) + " bytes, zlib " +
                std::to_string(reference->size()) + ")";
    }
    return "";
}

std::string pngchunks(const uint8_t* data, size_t size)
{
    if (size == 0) return "";
    static const int32_t readsizes[16] = {32768, 1, 2, 3, 4, 7, 8, 12, 13, 16, 100, 1000, 4096, 8192, 16384, 32767};
    static const double gammas[4] = {2.2, 0.0, 1e-300, 1e300};
    const uint8_t pick = data[0];
    Bytes png(pngsignature.begin(), pngsignature.end());
    png.insert(png.end(), data + 1, data + size);
    if (pick & 128) fixcrcs(png);
    const Bytes own = packed(png);
    const uint32_t payloadoffset = 32;
    auto body = [&] {
        vs = selfshow::ViewerState{};
        vs.buflen = readsizes[pick & 15];
        vs.ignorefilters = (pick & 16) ? 1 : 0;
        vs.displaygamma = gammas[(pick >> 5) & 3];
        vs.format = selfshow::PayloadFormat::png;
        pc::fileopen(pc::paramstr(0), 0x40, vs.payloadfile);
        vs.payloadopen = 1;
        vs.payloadoffset = payloadoffset;
        selfshow::fileseekto(payloadoffset + 8);
        selfshow::decodepng();
        // Every row the store holds can be read back.
        Bytes row(65536);
        for (uint32_t r = 0; r < vs.imageheight(); ++r)
            selfshow::getrow(vs.imagerows, static_cast<uint16_t>(r), row.data());
        selfshow::releasestore(vs.imagerows);
        pc::fileclose(vs.payloadfile);
    };
    return judge(runcore(body, own, ""));
}

std::string png(const uint8_t* data, size_t size)
{
    const Bytes p = pngwithcrcs(data, size);
    return judge(runviewer(packed(p), {}, "limit=4 xms=256K"));
}

std::string targa(const uint8_t* data, size_t size)
{
    Bytes t = bytesof(data, size);
    std::vector<std::string> switches = {"/L1"};
    if (t.size() >= 18) {
        static const uint8_t types[5] = {1, 2, 3, 10, 11};
        static const uint8_t depths[4] = {8, 16, 24, 32};
        t[2] = types[t[2] % 5];
        t[16] = depths[t[16] % 4];
        // The descriptor's two top bits are not read: they pick the switches.
        if (t[17] & 0x40) switches.push_back("/FS");
        if (t[17] & 0x80) switches.push_back("/FV");
    }
    return judge(runviewer(packed(t), switches, "limit=4 xms=256K"));
}

std::string ppm(const uint8_t* data, size_t size)
{
    Bytes p = {'P', '6'};
    p.insert(p.end(), data, data + size);
    return judge(runviewer(packed(p), {}, "limit=4"));
}

std::string flic(const uint8_t* data, size_t size)
{
    if (size < 2) return "";
    const uint8_t c0 = data[0], c1 = data[1];
    Bytes a = bytesof(data + 2, size - 2);
    if (a.size() >= 14) {
        static const uint16_t magics[4] = {0xAF11, 0xAF12, 0xAF43, 0xAF44};
        static const uint16_t depths[6] = {1, 8, 15, 16, 24, 32};
        put16(a, 4, magics[a[4] & 3]);
        if (a[12] % 8 < 6) put16(a, 12, depths[a[12] % 8]);
    }
    std::string machine = "limit=24";
    machine += (c0 & 1) ? " card=vga" : " card=vbe2";
    if (c0 & 0x80) machine += " gran=4";
    static const char* const modelists[4] = {
        "", "modes=640x480x8:1000,320x200x24:1024,640x480x15:1400,640x480x16:1300,640x480x32:2600",
        "modes=640x480x8,320x200x24,640x480x24,640x480x15,640x480x16,640x480x32", "vram=1"};
    if (*modelists[c1 & 3]) machine += std::string(" ") + modelists[c1 & 3];
    if (c1 & 4) machine += " xms=0";
    static const char* const keys[8] = {"", "pgup,pgup,pgup", "pgdn", "1", "9,0", "2,space", "5,pgup,8", "3@40"};
    if (*keys[(c1 >> 4) & 7]) machine += std::string(" keys=") + keys[(c1 >> 4) & 7];

    std::vector<std::string> switches = {"/L" + std::to_string(1 + ((c0 >> 4) & 3))};
    if (c0 & 2) switches.push_back("/FS");
    if (c0 & 4) switches.push_back("/FV");
    if (c0 & 8) switches.push_back("/NOXMS");
    if (c0 & 0x40) switches.push_back((c1 & 8) ? "/S55555" : "/S44444");
    if (c1 & 0x80) switches.push_back("/S0");
    if (c0 & 0x40) machine += " keys=space,space,enter,space,space"; // the step modes wait for keys
    return judge(runviewer(packed(a), switches, machine));
}

std::string switches(const uint8_t* data, size_t size)
{
    if (size == 0) return "";
    std::vector<std::string> params;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t start = 0;
    while (start <= text.size() && params.size() < 16) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        params.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    for (const std::string& p : params) {
        std::string fault = checkparsers(p);
        if (!fault.empty()) return fault;
        if (p.size() > 3) {
            fault = checkparsers(p.substr(2));
            if (fault.empty()) fault = checkparsers(p.substr(3));
            if (!fault.empty()) return fault;
        }
    }
    static const Bytes payloads[3] = {tinytarga(), tinyflic(), tinypng()};
    return judge(runviewer(packed(payloads[data[0] % 3]), params, "limit=6", "\n\n"));
}

std::string packer(const uint8_t* data, size_t size)
{
    const Bytes payload = bytesof(data, size);
    const tools::Prepared p = tools::prepare(payload, preparelimits());
    if (!p.error.empty()) return p.bytes.empty() && !p.changed ? "" : "prepare refused a payload but gave bytes";
    const Bytes& used = p.changed ? p.bytes : payload;
    if (!p.changed && p.bytes != payload) return "prepare changed the bytes but says it did not";
    const std::span<const uint8_t> head = std::span<const uint8_t>(payload).first(std::min(tools::headbytes, size));
    if (!tools::mayprepare(head) && (p.changed || !p.notes.empty()))
        return "prepare touched a payload that mayprepare refuses";
    const std::string before = tools::payloadformat(payload.data(), payload.size());
    const std::string after = tools::payloadformat(used.data(), used.size());
    // A payload of the viewer's formats keeps its format, but for an
    // animated PNG, which becomes an animation, and a PBM, PGM or PPM of the
    // other kinds, whose header the viewer's Targa test may take (a line
    // end in byte 2 is Targa's type 10), which becomes a P6.  Anything else
    // may become any of them.
    const bool animatedpng = before == "PNG" && after == "FLI/FLC";
    const bool pnm =
        before == "Targa" && after == "PPM" && size >= 2 && data[0] == 'P' && data[1] >= '1' && data[1] <= '5';
    if (!before.empty() && before != after && !animatedpng && !pnm)
        return "preparation turned a " + before + " payload into a " + after + " one";
    return judge(runviewer(packed(used), {"/L1"}, "limit=8"));
}

std::string packedfile(const uint8_t* data, size_t size)
{
    Bytes file = bytesof(data, size);
    tools::Packed packed;
    std::string error;
    switch (tools::readpacked({file, nullptr}, packed, error)) {
    case tools::PackedKind::damaged:
        if (error.empty()) return "a damaged packed file without its reason";
        break;
    case tools::PackedKind::packed:
        if (packed.payloads.empty()) return "a packed file of no payload";
        for (const pc::album::Payload& p : packed.payloads)
            if (static_cast<uint64_t>(p.offset) + p.size > packed.file.bytes.size())
                return "a payload outside the file";
        if (tools::listing("FILE", packed).empty()) return "an empty listing";
        break;
    case tools::PackedKind::none: break;
    }
    // As the stub shows it: each payload in turn, its own file presented
    // through the table.
    tools::AlbumShow show;
    if (!tools::packedshow(pc::album::memoryreader(file), file.size(), show, error))
        return error.empty() ? "a damaged album table without its reason" : "";
    if (show.count == 0 || show.count > pc::album::maxpayloads) return "an album of " + std::to_string(show.count);
    show.count = std::min<size_t>(show.count, 4);
    pc::Settings settings;
    if (!pc::parsesettings(std::string(basemachine) + " limit=4", settings, error)) return "settings: " + error;
    pc::Machine machine(settings, {"/FUZZ/SHOW.EXE", "/L1"});
    machine.quiet(true);
    machine.captureoutput(true);
    machine.input("\n\n");
    machine.ownfile(std::move(file));
    tools::showalbum(machine, show, selfshow::viewermain, settings, {}, [](const std::string&) {});
    return "";
}

std::string prepare(const uint8_t* data, size_t size)
{
    const Bytes payload = pngwithcrcs(data, size);
    const tools::Prepared p = tools::prepare(payload, preparelimits());
    if (!p.error.empty()) return p.bytes.empty() && !p.changed ? "" : "prepare refused a payload but gave bytes";
    if (!p.changed && p.bytes != payload) return "prepare changed the bytes but says it did not";
    if (p.changed) {
        if (p.notes.empty()) return "prepare changed the payload without a note";
        const tools::Prepared again = tools::prepare(p.bytes);
        if (again.changed) return "a prepared payload was prepared again";
        if (!again.notes.empty()) return "a prepared payload draws a note: " + again.notes.front();
    }
    return "";
}

std::string convert(const uint8_t* data, size_t size)
{
    const Bytes payload = bytesof(data, size);
    tools::PrepareOptions options = preparelimits();
    options.fullsize = size > 0 && (data[size - 1] & 1) != 0;
    const tools::Prepared p = tools::prepare(payload, options);
    if (!p.error.empty()) return p.bytes.empty() && !p.changed ? "" : "prepare refused a payload but gave bytes";
    if (!p.changed) return p.bytes == payload ? "" : "prepare changed the bytes but says it did not";
    if (p.notes.empty()) return "prepare changed the payload without a note";
    const tools::Prepared again = tools::prepare(p.bytes, options);
    if (again.changed || !again.error.empty() || !again.notes.empty())
        return "a prepared payload is prepared again: " + (again.notes.empty() ? again.error : again.notes.front());
    return judge(runviewer(packed(p.bytes), {"/L1"}, "limit=8"));
}

} // namespace fuzzharness
