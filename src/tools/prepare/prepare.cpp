// Preparation of a payload (prepare.h): what the payload is, and the road
// from it to a payload the viewer shows.
#include "tools/prepare/prepare.h"

#include "base/formats.h"
#include "tools/prepare/readers/readers.h"
#include "tools/prepare/signatures.h"
#include "tools/prepare/steps/steps.h"
#include "tools/prepare/writers/writers.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace tools {
namespace {

using namespace convert;

enum class Format { none, flic, png, damagedpng, jpeg, gif, webp, bmp, pnm, targa, heif, jxl, tiff, ico, svg, clip };

bool startswith(View p, std::string_view text)
{
    return p.size() >= text.size() && std::memcmp(p.data(), text.data(), text.size()) == 0;
}

// The signatures of the formats that have one come first (their bytes 4 and
// 5 may hold anything); then the viewer's own order: an animation magic, a
// PNG, a PPM start, a Targa header.
Format sniff(View p)
{
    if (p.size() >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return Format::jpeg;
    if (startswith(p, "GIF87a") || startswith(p, "GIF89a")) return Format::gif;
    if (p.size() >= 12 && startswith(p, "RIFF") && std::memcmp(&p[8], "WEBP", 4) == 0) return Format::webp;
    if (const std::string brand = heifbrand(p); !brand.empty()) return Format::heif;
    if (!clipcontainer(p).empty()) return Format::clip;
    if (startswith(p, "\xFF\x0A") || startswith(p, std::string_view("\0\0\0\x0CJXL \x0D\x0A\x87\x0A", 12)))
        return Format::jxl;
    if (startswith(p, "II*") || startswith(p, std::string_view("MM\0*", 4)) || startswith(p, "II+") ||
        startswith(p, std::string_view("MM\0+", 4)))
        return Format::tiff;
    if (isico(p)) return Format::ico;
    if (issvg(p)) return Format::svg;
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
    // The start of a PNG's signature and no more: a PNG cut short.
    if (!p.empty() && p.size() < selfshow::pngsignature.size() &&
        std::memcmp(p.data(), selfshow::pngsignature.data(), p.size()) == 0)
        return Format::damagedpng;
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

    // A still of the new readers: 16-bit samples brought to 8 (rounded),
    // opaque alpha dropped, then as every still.
    Prepared picture(Still s, const std::string& format, const std::string& from)
    {
        if (s.depth == 16) {
            Bytes eight(s.pixels.size() / 2);
            for (size_t i = 0; i < eight.size(); i++) {
                uint16_t v;
                std::memcpy(&v, &s.pixels[2 * i], 2);
                eight[i] = static_cast<uint8_t>((v + 128u) / 257u);
            }
            s.pixels = std::move(eight);
            s.depth = 8;
        }
        dropopaquealpha(s);
        return still(std::move(s), format, from);
    }

    Prepared movie(Movie m, Still s, const std::string& format)
    {
        if (m.frames.empty()) return picture(std::move(s), format, format + " " + size(s.width, s.height));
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
            Still s;
            if (!readapng(in, s, m, report)) return failed("APNG");
            return movie(std::move(m), std::move(s), "APNG");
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

    // The screen a picture is fitted to, the size a drawing or a clip is
    // made at: the largest of the viewer's screens.
    std::pair<uint32_t, uint32_t> screen() const { return {flcwidth, flcheight}; }

    Prepared run()
    {
        Still s;
        Movie m;
        switch (sniff(in)) {
        case Format::none: {
            // What the viewer reads without a signature of its own is left
            // to it; anything else is no picture.
            if (selfshow::detectformat(in.data(), in.size()) != selfshow::PayloadFormat::none) return unchanged();
            Prepared r;
            r.error = notapicture(in);
            return r;
        }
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
        case Format::heif: {
            const std::string name = heifname(in);
            if (!readheif(in, s, report)) return failed(name);
            return picture(std::move(s), name, name + " " + size(s.width, s.height));
        }
        case Format::jxl:
            if (!readjxl(in, s, m, report)) return failed("JPEG XL");
            return movie(std::move(m), std::move(s), "JPEG XL");
        case Format::tiff:
            if (!readtiff(in, s, report)) return failed("TIFF");
            return picture(std::move(s), "TIFF", "TIFF " + size(s.width, s.height));
        case Format::ico: {
            const std::string name = in[2] == 2 ? "CUR" : "ICO";
            if (!readico(in, s, report)) return failed(name);
            return picture(std::move(s), name, name + " " + size(s.width, s.height));
        }
        case Format::svg: {
            const auto [w, h] = screen();
            if (!readsvg(in, s, w, h, report)) return failed("SVG");
            return picture(std::move(s), "SVG", "SVG " + size(s.width, s.height));
        }
        case Format::clip: {
            const std::string name = clipcontainer(in);
            const auto [w, h] = screen();
            ClipBounds bounds;
            bounds.maxwidth = std::min(w, flcwidth);
            bounds.maxheight = std::min(h, flcheight);
            if (!readvideo(in, m, bounds, report)) return failed(name);
            if (m.frames.size() == 1) m.delays.assign(1, 100);
            return movie(std::move(m), Still{}, name + " video");
        }
        }
        return unchanged();
    }
};

} // namespace

bool mayprepare(std::span<const uint8_t> head) { return sniff(head) != Format::flic; }

Prepared prepare(std::span<const uint8_t> payload, const PrepareOptions& options)
{
    Work work(payload, options);
    return work.run();
}

Prepared preparepixels(const std::string& format, uint32_t width, uint32_t height, std::vector<Bytes> frames,
                       const std::vector<uint32_t>& delays, const PrepareOptions& options)
{
    Work work({}, options);
    const uint64_t pixels = static_cast<uint64_t>(width) * height;
    if (!work.report.checksize(width, height) ||
        !work.report.checkframes(pixels * frames.size(), frames.size(), width, height))
        return work.failed(format);
    if (frames.empty() || frames.size() != delays.size() ||
        std::any_of(frames.begin(), frames.end(), [&](const Bytes& f) { return f.size() != pixels * 4; })) {
        work.report.fail("frames of another size than the picture");
        return work.failed(format);
    }
    Movie m;
    m.width = width;
    m.height = height;
    m.frames = std::move(frames);
    for (uint32_t d : delays) m.delays.push_back(shownfor(d));
    if (m.frames.size() > 1) return work.movie(std::move(m), Still{}, format);
    Still s;
    s.kind = Still::Kind::rgba;
    s.width = width;
    s.height = height;
    s.pixels = std::move(m.frames[0]);
    return work.picture(std::move(s), format, format + " " + size(width, height));
}

Prepared prepare(std::span<const uint8_t> payload, bool copyunchanged)
{
    PrepareOptions options;
    options.copyunchanged = copyunchanged;
    return prepare(payload, options);
}

} // namespace tools
