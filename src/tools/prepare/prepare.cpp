// Preparation of a payload (prepare.h): what the payload is, and the road
// from it to a payload the viewer shows.  Every format takes the same road:
//
//   1. sniff: what the payload is, from its first bytes;
//   2. what the viewer shows as it is goes as it is: FLI/FLC, and a PNG, PPM
//      or Targa that fits the screen and asks for no colour conversion (a
//      PNG only cleaned of the chunks the viewer would stop on);
//   3. read: the format's reader decodes it into one picture record, a Still
//      or a Movie (readers/);
//   4. the steps, in order (steps/): orientation, colour to sRGB, alpha,
//      fitting to the screen;
//   5. write: the payload writer (writers/): a PNG for a still (a P6 or a
//      Targa for what came as one), an FLC for an animation.
#include "tools/prepare/prepare.h"

#include "base/formats.h"
#include "tools/media/media.h"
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
    if (p.size() >= 18 && startswith(p, "BM") && bmpheadersize(le32(&p[14]))) return Format::bmp;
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

// A still's size in its file (its reader may have decoded it smaller).
std::string filesize(const Still& s)
{
    return s.reduction > 1 ? sizetext(s.filewidth, s.fileheight) : sizetext(s.width, s.height);
}

// The conversion under way: its input, its options and what it says.
struct Work {
    View in;
    const PrepareOptions& options;
    Report report;
    Scaling scaling;

    Work(View payload, const PrepareOptions& o) : in(payload), options(o) { report.maxpixels = o.maxpixels; }

    // ---- What comes out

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
    // The one conversion line, then what else the road has to say.
    Prepared converted(Bytes bytes, const std::string& from, const std::string& to, uint32_t w, uint32_t h)
    {
        Prepared r;
        r.bytes = std::move(bytes);
        r.changed = true;
        std::string line = "converted " + options.name + " (" + from + ") to " + to;
        if (scaling.fromwidth != 0) {
            line += ", scaled " + sizetext(scaling.fromwidth, scaling.fromheight) + " to " + sizetext(w, h) +
                " to fit " + scaling.fits;
            r.fromwidth = scaling.fromwidth, r.fromheight = scaling.fromheight, r.width = w, r.height = h;
        }
        r.notes.push_back(line);
        r.notes.insert(r.notes.end(), report.notes.begin(), report.notes.end());
        return r;
    }

    // ---- Steps 4 and 5: the steps and the payload writer

    enum class Writer { png, ppm, targa };

    Prepared still(Still s, const std::string& format, const std::string& from, Writer writer = Writer::png,
                   const std::string& targachanges = "")
    {
        if (s.orientation != 1)
            report.notes.push_back("turned as its EXIF orientation " + std::to_string(s.orientation) + " says");
        orient(s);
        colour(s, report);
        dropopaquealpha(s);
        if (!fit(s, options.screens, options.fullsize, scaling, report)) return failed(format);
        switch (writer) {
        case Writer::ppm: return converted(writeppm(s), from, "P6", s.width, s.height);
        case Writer::targa: {
            const TgaPicture p = stilltotga(s);
            return converted(writetga(p), from, targaname(p) + targachanges, s.width, s.height);
        }
        case Writer::png: break;
        }
        const char* to = s.kind == Still::Kind::rgb ? "PNG" : s.kind == Still::Kind::rgba ? "RGBA PNG" : "palette PNG";
        return converted(writepng(s), from, to, s.width, s.height);
    }

    // An animation; one of a single frame is a still.
    Prepared movie(Movie m, const std::string& format)
    {
        const std::string from =
            format + " " + sizetext(m.width, m.height) + ", " + std::to_string(m.count()) + " frames";
        if (m.count() == 1) {
            Still s;
            s.kind = Still::Kind::rgba;
            s.width = m.width;
            s.height = m.height;
            if (m.source) {
                const Bytes* f = m.source.next(report);
                if (!f) return failed(format);
                s.pixels = *f;
            } else {
                s.pixels = std::move(m.frames[0]);
            }
            s.colour = std::move(m.colour);
            return still(std::move(s), format, from);
        }
        colour(m, report);
        if (!fit(m, options.screens, options.fullsize, scaling, report)) return failed(format);
        Bytes out;
        std::string what;
        if (!writeflc(m, out, what, report)) return failed(format);
        return converted(std::move(out), from, what, m.width, m.height);
    }

    static std::string targaname(const TgaPicture& p)
    {
        return "Targa type " + std::to_string(p.type) + ", " + std::to_string(p.depth) + " bits";
    }

    // ---- Steps 2 and 3 for each format: as it is, or read

    Prepared png()
    {
        const PngFacts f = lookatpng(in);
        if (!f.fault.empty()) return cleanpng(in, options.copyunchanged);
        if (f.animated) {
            Movie m;
            Still s;
            if (!readapng(in, s, m, report)) return failed("APNG");
            if (m.frames.empty()) return still(std::move(s), "APNG", "APNG " + sizetext(s.width, s.height));
            return movie(std::move(m), "APNG");
        }
        // As the viewer stores it: bytes a pixel, and whether it is shown
        // in 256 colours.
        const uint32_t bpp = f.colortype == 0 ? (f.depth == 16 ? 2 : 1)
            : f.colortype == 2                ? 3
            : f.colortype == 3                ? 1
                                              : 4;
        const bool large = !fitsasitis(f.width, f.height, f.colortype == 0 || f.colortype == 3, bpp, options.screens,
                                       options.fullsize);
        const bool colours = colourmanaged() && needscolourwork(f.colour);
        if (!f.transparency && !large && !colours) return cleanpng(in, options.copyunchanged);
        Still s;
        if (!readpng(in, s, report)) {
            // Damaged inside its image data: the viewer's own report follows.
            report.notes.push_back("warning: the payload is not a valid PNG (" + report.error + "); left as it is");
            report.error.clear();
            return unchanged();
        }
        // Read for its transparency alone, which it turns out not to use.
        if (!large && !colours && allopaque(s)) return cleanpng(in, options.copyunchanged);
        return still(std::move(s), "PNG",
                     "PNG " + sizetext(f.width, f.height) + (f.transparency ? " with transparency" : ""));
    }

    Prepared pnm()
    {
        Still s;
        PnmInfo info;
        static const char* const names[] = {"PBM", "PGM", "PPM", "PBM", "PGM", "PPM"};
        const std::string name = names[in[1] - '1'];
        if (!readpnm(in, s, info, report)) return failed(name);
        if (info.viewerready && fitsasitis(s.width, s.height, false, 3, options.screens, options.fullsize))
            return unchanged();
        std::string from = name + " P" + info.kind + " " + sizetext(s.width, s.height);
        if (info.maxval != 255 && info.kind != '1' && info.kind != '4')
            from += ", maximum value " + std::to_string(info.maxval);
        return still(std::move(s), name, from, Writer::ppm);
    }

    Prepared targa()
    {
        TgaPicture p;
        TgaInfo info;
        if (!readtga(in, p, info, report)) return failed("Targa");
        const std::string from = "Targa type " + std::to_string(info.type) + " " + sizetext(p.width, p.height) + ", " +
            std::to_string(info.depth) + " bits";
        std::string changes;
        for (size_t i = 0; i < info.changes.size(); i++) changes += (i ? ", " : " (") + info.changes[i];
        if (!info.changes.empty()) changes += ")";
        const uint32_t bpp = p.depth == 15 ? 2u : p.depth / 8u;
        if (fitsasitis(p.width, p.height, p.depth == 8, bpp, options.screens, options.fullsize)) {
            if (info.viewerready) return unchanged();
            return converted(writetga(p), from, targaname(p) + changes, p.width, p.height);
        }
        return still(tgatostill(p), "Targa", from, Writer::targa, changes);
    }

    // The screen a drawing is drawn for and a clip's frames are scaled to as
    // they are decoded: the one fitting fits pictures to, or with fullsize
    // the largest the viewer holds.
    Screen screen() const
    {
        if (options.fullsize) return {65534 / 4, 65535}; // the viewer's limits for RGBA rows
        return options.screens.rgb();
    }

    // ---- Step 1: what the payload is

    // The name of a format the media module reads (media.h); "" for the others.
    std::string medianame(Format format) const
    {
        switch (format) {
        case Format::heif: return heifname(in);
        case Format::jxl: return "JPEG XL";
        case Format::svg: return "SVG";
        case Format::clip: return clipcontainer(in);
        default: return "";
        }
    }

    Prepared run()
    {
        const Format format = sniff(in);
        // What the media module reads is refused as a whole without it.
        if (const std::string name = medianame(format); !name.empty())
            if (std::string why = media::refusal(name); !why.empty()) {
                Prepared r;
                r.error = std::move(why);
                return r;
            }
        Still s;
        Movie m;
        switch (format) {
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
            if (!readjpeg(in, s, fitbox(options.screens, options.fullsize), report)) return failed("JPEG");
            return still(std::move(s), "JPEG", "JPEG " + filesize(s));
        case Format::bmp:
            if (!readbmp(in, s, report)) return failed("BMP");
            return still(std::move(s), "BMP", "BMP " + sizetext(s.width, s.height));
        case Format::gif:
            if (!readgif(in, s, m, report)) return failed("GIF");
            if (m.count() == 0) return still(std::move(s), "GIF", "GIF " + sizetext(s.width, s.height));
            return movie(std::move(m), "GIF");
        case Format::webp:
            if (!readwebp(in, s, m, report)) return failed("WebP");
            if (m.frames.empty()) return still(std::move(s), "WebP", "WebP " + sizetext(s.width, s.height));
            return movie(std::move(m), "WebP");
        case Format::heif: {
            const std::string name = heifname(in);
            if (!readheif(in, s, report)) return failed(name);
            return still(std::move(s), name, name + " " + sizetext(s.width, s.height));
        }
        case Format::jxl:
            if (!readjxl(in, s, m, report)) return failed("JPEG XL");
            if (m.frames.empty()) return still(std::move(s), "JPEG XL", "JPEG XL " + sizetext(s.width, s.height));
            return movie(std::move(m), "JPEG XL");
        case Format::tiff:
            if (!readtiff(in, s, report)) return failed("TIFF");
            return still(std::move(s), "TIFF", "TIFF " + sizetext(s.width, s.height));
        case Format::ico: {
            const std::string name = in[2] == 2 ? "CUR" : "ICO";
            if (!readico(in, s, report)) return failed(name);
            return still(std::move(s), name, name + " " + sizetext(s.width, s.height));
        }
        case Format::svg: {
            const Screen fitted = screen();
            if (!readsvg(in, s, fitted.width, fitted.height, report)) return failed("SVG");
            return still(std::move(s), "SVG", "SVG " + sizetext(s.width, s.height));
        }
        case Format::clip: {
            const std::string name = clipcontainer(in);
            const Screen fitted = screen();
            ClipBounds bounds;
            bounds.maxwidth = std::min(fitted.width, flcwidth);
            bounds.maxheight = std::min(fitted.height, flcheight);
            if (!readvideo(in, m, bounds, report)) return failed(name);
            if (m.frames.size() == 1) m.delays.assign(1, 100);
            return movie(std::move(m), name + " video");
        }
        }
        return unchanged();
    }
};

} // namespace

bool mayprepare(std::span<const uint8_t> head) { return sniff(head) != Format::flic; }

bool knownformat(std::span<const uint8_t> head)
{
    return sniff(head) != Format::none ||
        selfshow::detectformat(head.data(), head.size()) != selfshow::PayloadFormat::none;
}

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
    if (m.frames.size() > 1) return work.movie(std::move(m), format);
    Still s;
    s.kind = Still::Kind::rgba;
    s.width = width;
    s.height = height;
    s.pixels = std::move(m.frames[0]);
    return work.still(std::move(s), format, format + " " + sizetext(width, height));
}

Prepared prepare(std::span<const uint8_t> payload, bool copyunchanged)
{
    PrepareOptions options;
    options.copyunchanged = copyunchanged;
    return prepare(payload, options);
}

} // namespace tools
