// Preparation of a payload (prepare.h): what the payload is, and the road
// from it to a payload the viewer shows.
#include "tools/prepare/prepare.h"

#include "base/formats.h"
#include "tools/prepare/readers/readers.h"
#include "tools/prepare/steps/steps.h"
#include "tools/prepare/writers/writers.h"

#include <algorithm>
#include <cstring>

namespace tools {
namespace {

using namespace convert;

enum class Format { none, flic, png, damagedpng, jpeg, gif, webp, bmp, pnm, targa };

bool startswith(View p, const char* text)
{
    const size_t n = std::strlen(text);
    return p.size() >= n && std::memcmp(p.data(), text, n) == 0;
}

// The signatures of the formats that have one come first (their bytes 4 and
// 5 may hold anything); then the viewer's own order: an animation magic, a
// PNG, a PPM start, a Targa header.
Format sniff(View p)
{
    if (p.size() >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return Format::jpeg;
    if (startswith(p, "GIF87a") || startswith(p, "GIF89a")) return Format::gif;
    if (p.size() >= 12 && startswith(p, "RIFF") && std::memcmp(&p[8], "WEBP", 4) == 0) return Format::webp;
    if (p.size() >= 18 && startswith(p, "BM")) {
        const uint32_t h = static_cast<uint32_t>(p[14]) | static_cast<uint32_t>(p[15]) << 8 |
            static_cast<uint32_t>(p[16]) << 16 | static_cast<uint32_t>(p[17]) << 24;
        if (h == 12 || h == 16 || h == 40 || h == 52 || h == 56 || h == 64 || h == 108 || h == 124) return Format::bmp;
    }
    switch (selfshow::detectformat(p.data(), p.size())) {
    case selfshow::PayloadFormat::fli: return Format::flic;
    case selfshow::PayloadFormat::png: return Format::png;
    default: break;
    }
    // "PNG" in bytes 1 to 3: one whose signature has been damaged (line
    // ends translated, the high bit stripped).
    if (p.size() >= 4 && p[1] == 'P' && p[2] == 'N' && p[3] == 'G') return Format::damagedpng;
    if (p.size() >= 2 && p[0] == 'P' && p[1] == '6') return Format::pnm;
    if (p.size() >= 3 && p[0] == 'P' && p[1] >= '1' && p[1] <= '5' &&
        (std::strchr(" \t\n\r\v\f#", p[2]) != nullptr && p[2] != 0))
        return Format::pnm;
    // The viewer's Targa types and depths, and the others of the format.
    if (p.size() >= selfshow::tgaheadersize) {
        const uint8_t type = p[2], depth = p[16];
        const bool typeok = selfshow::istgatype(type) || type == 9;
        const bool depthok = selfshow::istgadepth(depth) || depth == 15;
        if (p[1] <= 1 && typeok && depthok) return Format::targa;
    }
    return Format::none;
}

std::string size(uint32_t w, uint32_t h) { return std::to_string(w) + "x" + std::to_string(h); }

constexpr uint64_t maxrow = 65534, maxheight = 65535;

// The conversion under way: its input, its options and what it says.
struct Work {
    View in;
    const PrepareOptions& options;
    Report report;
    Prepared result;

    Work(View payload, const PrepareOptions& o) : in(payload), options(o) { report.maxpixels = o.maxpixels; }

    Prepared unchanged()
    {
        Prepared r;
        if (options.copyunchanged) r.bytes.assign(in.begin(), in.end());
        r.notes = std::move(report.notes);
        return r;
    }
    Prepared failed(const std::string& format)
    {
        Prepared r;
        r.error = format + ": " + report.error;
        return r;
    }
    Prepared converted(Bytes bytes, const std::string& from, const std::string& to)
    {
        Prepared r;
        r.bytes = std::move(bytes);
        r.changed = true;
        r.notes.push_back("converted " + options.name + " (" + from + ") to " + to);
        r.notes.insert(r.notes.end(), report.notes.begin(), report.notes.end());
        return r;
    }

    // A still picture whose rows the viewer holds (scaled down first with
    // --fit), or false with the reason.
    bool toolarge(uint32_t w, uint32_t h, uint64_t rowbytes)
    {
        return report.fail("too large for the viewer: " + size(w, h) + ", rows of " + std::to_string(rowbytes) +
                           " bytes (at most " + std::to_string(maxrow) + " bytes and " + std::to_string(maxheight) +
                           " rows; --fit scales it down)");
    }

    bool fits(Still& s)
    {
        if (s.rowbytes() <= maxrow && s.height <= maxheight) return true;
        if (!options.fit) return toolarge(s.width, s.height, s.rowbytes());
        const uint32_t bpp = s.kind == Still::Kind::palette ? 3 : static_cast<uint32_t>(s.bpp());
        return fit(s, static_cast<uint32_t>(maxrow / bpp), static_cast<uint32_t>(maxheight), report);
    }

    Prepared still(Still s, const std::string& format, const std::string& from, uint32_t gamma = 45455)
    {
        if (!fits(s)) return failed(format);
        return converted(writepng(s, gamma), from,
                         s.kind == Still::Kind::rgb        ? "PNG"
                             : s.kind == Still::Kind::rgba ? "RGBA PNG"
                                                           : "palette PNG");
    }

    Prepared movie(Movie m, Still s, const std::string& format)
    {
        if (m.frames.empty()) return still(std::move(s), format, format + " " + size(s.width, s.height));
        const std::string from =
            format + " " + size(m.width, m.height) + ", " + std::to_string(m.frames.size()) + " frames";
        if (m.frames.size() == 1) {
            s.kind = Still::Kind::rgba;
            s.width = m.width;
            s.height = m.height;
            s.pixels = std::move(m.frames[0]);
            dropopaquealpha(s);
            return still(std::move(s), format, from);
        }
        if (options.fit && !fit(m, flcwidth, flcheight, report)) return failed(format);
        Bytes out;
        std::string what;
        if (!writeflc(m, out, what, report)) return failed(format);
        return converted(std::move(out), from, what);
    }

    Prepared png()
    {
        const PngFacts f = lookatpng(in);
        if (!f.fault.empty()) return cleanpng(in, options.copyunchanged);
        // A converted PNG keeps its own gamma, or shows its samples as they are.
        const uint32_t gamma = f.gamma != 0 ? f.gamma : 45455;
        if (f.animated) {
            Movie m;
            if (!readapng(in, m, report)) return failed("APNG");
            return movie(std::move(m), Still{}, "APNG");
        }
        // The bytes of a row as the viewer stores it.
        const uint64_t bpp = f.colortype == 0 ? (f.depth == 16 ? 2 : 1)
            : f.colortype == 2                ? 3
            : f.colortype == 3                ? 1
                                              : 4;
        const bool large = static_cast<uint64_t>(f.width) * bpp > maxrow || f.height > maxheight;
        if (large && !options.fit) {
            toolarge(f.width, f.height, static_cast<uint64_t>(f.width) * bpp);
            return failed("PNG");
        }
        if (f.transparency || large) {
            Still s;
            if (!readpng(in, s, report)) {
                // Damaged inside its image data: the viewer's own report follows.
                report.notes.push_back("warning: the payload is not a valid PNG (" + report.error + "); left as it is");
                return unchanged();
            }
            dropopaquealpha(s);
            const std::string from = "PNG " + size(f.width, f.height) + (f.transparency ? " with transparency" : "");
            if (s.kind == Still::Kind::rgba || large) return still(std::move(s), "PNG", from, gamma);
        }
        return cleanpng(in, options.copyunchanged);
    }

    Prepared pnm()
    {
        Still s;
        PnmInfo info;
        static const char* const names[] = {"PBM", "PGM", "PPM", "PBM", "PGM", "PPM"};
        const std::string name = names[in[1] - '1'];
        if (!readpnm(in, s, info, report)) return failed(name);
        const bool large = s.rowbytes() > maxrow || s.height > maxheight;
        if (info.viewerready && !large) return unchanged();
        std::string from = name + " P" + info.kind + " " + size(s.width, s.height);
        if (info.maxval != 255 && info.kind != '1' && info.kind != '4')
            from += ", maximum value " + std::to_string(info.maxval);
        if (!fits(s)) return failed(name);
        return converted(writeppm(s), from, "P6");
    }

    Prepared targa()
    {
        TgaPicture p;
        TgaInfo info;
        if (!readtga(in, p, info, report)) return failed("Targa");
        const bool large = static_cast<uint64_t>(p.width) * (p.depth / 8u) > maxrow;
        if (info.viewerready && !large) return unchanged();
        const std::string from = "Targa type " + std::to_string(info.type) + " " + size(p.width, p.height) + ", " +
            std::to_string(info.depth) + " bits";
        if (large) {
            Still s = tgatostill(p);
            if (!fits(s)) return failed("Targa");
            p = stilltotga(s);
        }
        std::string to = "Targa type " + std::to_string(p.type) + ", " + std::to_string(p.depth) + " bits";
        for (size_t i = 0; i < info.changes.size(); i++) to += (i ? ", " : " (") + info.changes[i];
        if (!info.changes.empty()) to += ")";
        return converted(writetga(p), from, to);
    }

    Prepared run()
    {
        Still s;
        Movie m;
        switch (sniff(in)) {
        case Format::none:
        case Format::flic: return unchanged();
        case Format::damagedpng: return cleanpng(in, options.copyunchanged);
        case Format::png: return png();
        case Format::pnm: return pnm();
        case Format::targa: return targa();
        case Format::jpeg:
            if (!readjpeg(in, s, report)) return failed("JPEG");
            return still(std::move(s), "JPEG", "JPEG " + size(s.width, s.height));
        case Format::bmp:
            if (!readbmp(in, s, report)) return failed("BMP");
            dropopaquealpha(s);
            return still(std::move(s), "BMP", "BMP " + size(s.width, s.height));
        case Format::gif:
            if (!readgif(in, s, m, report)) return failed("GIF");
            return movie(std::move(m), std::move(s), "GIF");
        case Format::webp:
            if (!readwebp(in, s, m, report)) return failed("WebP");
            return movie(std::move(m), std::move(s), "WebP");
        }
        return unchanged();
    }
};

} // namespace

bool mayprepare(std::span<const uint8_t> head)
{
    const Format f = sniff(head);
    return f != Format::none && f != Format::flic;
}

Prepared prepare(std::span<const uint8_t> payload, const PrepareOptions& options)
{
    Work work(payload, options);
    return work.run();
}

Prepared prepare(std::span<const uint8_t> payload, bool copyunchanged)
{
    PrepareOptions options;
    options.copyunchanged = copyunchanged;
    return prepare(payload, options);
}

} // namespace tools
