// The signatures of the formats the tools convert, and of the files they
// are asked to show by mistake (signatures.h).
#include "tools/prepare/signatures.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>

namespace tools::convert {
namespace {

using namespace std::string_view_literals;

// The length is checked before the bytes, so a payload too short for the text simply does not
// match: "ustar" at 257 needs 262 bytes. The text's length is explicit, so zero bytes in it are
// compared too.
bool at(View p, size_t offset, std::string_view text)
{
    return p.size() >= offset + text.size() && std::memcmp(p.data() + offset, text.data(), text.size()) == 0;
}

using Texts = std::span<const std::string_view>;

bool oneof(View p, size_t offset, Texts texts)
{
    return std::any_of(texts.begin(), texts.end(), [&](std::string_view t) { return at(p, offset, t); });
}

constexpr std::string_view hevcbrands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm", "hevs"};
constexpr std::string_view avifbrands[] = {"avif", "avis"};
// The AVIF brands are here as well, since this list decides whether a file is HEIF at all;
// heifname tells the kinds apart.
constexpr std::string_view heifbrands[] = {"mif1", "msf1", "mif2", "avif", "avis"};
constexpr std::string_view compatiblebrands[] = {"mif1", "msf1", "heic", "avif"};
constexpr std::string_view qtboxes[] = {"moov", "mdat", "wide", "free", "pnot"};
constexpr std::string_view threegpbrands[] = {"3gp4", "3gp5", "3gp6", "3g2a"};
constexpr std::string_view svgstarts[] = {"<?xml", "<!--", "<!DOCTYPE"};

// The compatible brands of the ftyp box that lie within `p`.
bool compatible(View p, Texts brands)
{
    // The box's stated size is capped by the payload and by 256 bytes. The list starts at 16,
    // after size, type, major brand and minor version: a box of 28 bytes has brands at 16, 20 and
    // 24. The caller must make sure of the four bytes read for the size.
    const size_t size = std::min<size_t>(be32(p.data()), std::min<size_t>(p.size(), 256));
    for (size_t i = 16; i + 4 <= size; i += 4)
        if (oneof(p, i, brands)) return true;
    return false;
}

constexpr const char* reads = "selfshow reads FLI/FLC, PNG, JPEG, GIF, WebP, BMP, HEIC, AVIF, JPEG XL, TIFF, ICO, "
                              "SVG, PNM, Targa and video clips";

// Files of kinds that are not pictures, and pictures and videos in formats
// that are not read, by their signatures.
struct Kind {
    size_t offset;
    std::string_view signature;
    // Empty where the signature alone is too weak and notapicture has to look further.
    const char* what;
    bool picture; // a picture or a video, of a format the tools do not read
};
// The first match wins. The sv suffix keeps the length of signatures with zero bytes, which would
// otherwise end at the first zero, and an empty text matches everything. "\x7F" and "\xFD" stand
// apart from the text after them because a hex escape would swallow the E or the 7.
constexpr Kind kinds[] = {
    {0,
     "\x7F"
     "ELF"sv,
     "an ELF program", false},
    {0, "MZ"sv, "a DOS or Windows program", false},
    {0, "#!"sv, "a script", false},
    {0, "%PDF"sv, "a PDF document", false},
    {0, "%!PS"sv, "a PostScript document", false},
    {0, "PK\x03\x04"sv, "a ZIP archive", false},
    {0, "\x1F\x8B"sv, "a gzip-compressed file", false},
    {0, "BZh"sv, "a bzip2-compressed file", false},
    {0,
     "\xFD"
     "7zXZ"sv,
     "an xz-compressed file", false},
    {0, "7z\xBC\xAF"sv, "a 7-Zip archive", false},
    {0, "Rar!"sv, "a RAR archive", false},
    {257, "ustar"sv, "a tar archive", false},
    {0, "ID3"sv, "an MP3 sound", false},
    {0, "OggS"sv, "an Ogg file", false},
    {0, "fLaC"sv, "a FLAC sound", false},
    {8, "WAVE"sv, "a WAV sound", false},
    {0, "8BPS"sv, "a Photoshop document", true},
    {0, "\0\0\0\x0CjP  "sv, "a JPEG 2000 picture", true},
    {0, "\xFF\x4F\xFF\x51"sv, "a JPEG 2000 picture", true},
    {0, "v/1\x01"sv, "an OpenEXR picture", true},
    {0, "qoif"sv, "a QOI picture", true},
    {0, "DDS "sv, "a DDS texture", true},
    {0, "gimp xcf"sv, "a GIMP picture", true},
    {0, "FLV"sv, "a Flash video", true},
    {0, "\x47"sv, "", true}, // an MPEG transport stream, checked below
    {0, "\0\0\x01\xBA"sv, "an MPEG video", true},
    {0, "\x30\x26\xB2\x75"sv, "a Windows Media file", true},
};

} // namespace

// The major brand is what is returned, even where a compatible brand decided: major "mp42" with
// "heic" among the compatible ones gives "mp42".
std::string heifbrand(View p)
{
    if (p.size() < 16 || !at(p, 4, "ftyp")) return "";
    if (oneof(p, 8, hevcbrands) || oneof(p, 8, heifbrands)) return std::string(reinterpret_cast<const char*>(&p[8]), 4);
    if (compatible(p, compatiblebrands)) return std::string(reinterpret_cast<const char*>(&p[8]), 4);
    return "";
}

// Expects a payload that heifbrand has accepted. The major brand goes first for AVIF, then HEVC
// brands anywhere, then AVIF among the compatible ones: "mif1" listing both "heic" and "avif" is
// named HEIC, and "mif1" listing neither HEIF.
std::string heifname(View p)
{
    if (oneof(p, 8, avifbrands)) return "AVIF";
    if (oneof(p, 8, hevcbrands) || compatible(p, hevcbrands)) return "HEIC";
    if (compatible(p, avifbrands)) return "AVIF";
    return "HEIF";
}

// Any ftyp brand not named here counts as MP4, that of a HEIC file too, so heifbrand has to be
// asked first.
std::string clipcontainer(View p)
{
    if (at(p, 0, "RIFF") && at(p, 8, "AVI ")) return "AVI";
    if (at(p, 0, "\x1A\x45\xDF\xA3")) {
        // The EBML header names its document type near its start.
        const size_t n = std::min<size_t>(p.size(), 64);
        // The type is searched for at every offset, without parsing the header's elements.
        for (size_t i = 4; i + 4 <= n; i++)
            if (at(p, i, "webm")) return "WebM";
        return "Matroska";
    }
    if (at(p, 4, "ftyp")) {
        if (at(p, 8, "qt  ")) return "QuickTime";
        if (oneof(p, 8, threegpbrands)) return "3GP";
        return p.size() >= 12 ? "MP4" : "";
    }
    // QuickTime files without an ftyp box are known by the type of their first box.
    if (p.size() >= 8 && oneof(p, 4, qtboxes)) return "QuickTime";
    return "";
}

bool isico(View p)
{
    // The directory's header and its first entry up to the entry's size.
    if (p.size() < 18 || p[0] != 0 || p[1] != 0 || (p[2] != 1 && p[2] != 2) || p[3] != 0) return false;
    const uint32_t count = le16(&p[4]);
    // The signature is only four bytes, mostly zeros, so the fields after it must be plausible
    // too: a sensible count and a zero in the first entry's reserved byte.
    if (count == 0 || count > 1024 || p[9] != 0) return false;
    // The first image must lie behind the whole directory, 6 bytes and 16 an entry: with two
    // entries at 38 or later. A payload that ends before this field is not refused for it.
    const bool offsetok = p.size() < 22 || le32(&p[18]) >= 6 + 16 * count;
    // Bytes 10 and 11 hold the colour planes in an icon, 0 or 1, but the hotspot in a cursor,
    // where any value will do.
    return le32(&p[14]) >= 16 && offsetok && (p[2] == 2 || le16(&p[10]) <= 1);
}

bool issvg(View p)
{
    size_t i = at(p, 0, "\xEF\xBB\xBF") ? 3 : 0;
    while (i < p.size() && std::strchr(" \t\r\n", p[i]) && p[i]) i++;
    if (at(p, i, "<svg")) return true;
    // Without an <svg> at the very start, only a prolog, comment or doctype justifies the search,
    // so that other text mentioning <svg is not taken for a drawing.
    if (!oneof(p, i, svgstarts)) return false;
    const std::string_view text(reinterpret_cast<const char*>(p.data()), std::min<size_t>(p.size(), 4096));
    return text.find("<svg") != std::string_view::npos;
}

std::string notapicture(View p)
{
    if (p.empty()) return "an empty file";
    for (const Kind& k : kinds) {
        if (!at(p, k.offset, k.signature)) continue;
        std::string what = k.what;
        // The sync byte is the letter G, with which plain text may start too, so it must recur at
        // 188 and 376, which takes 377 bytes. Otherwise the search goes on with the remaining
        // kinds.
        if (what.empty()) {
            // A transport stream: its sync byte every 188 bytes.
            if (p.size() < 377 || p[188] != 0x47 || p[376] != 0x47) continue;
            what = "an MPEG transport stream video";
        }
        if (k.picture) return what + ", which selfshow does not read (" + reads + ")";
        return what + ", not a picture (" + reads + ")";
    }
    return std::string("not a picture (") + reads + ")";
}

} // namespace tools::convert
