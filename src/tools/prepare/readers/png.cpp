// PNG pictures through libpng, for the PNGs the viewer cannot take as they
// are: those with transparency (tRNS), those larger than the screen, those
// whose colours are to be converted, and APNG
// animations, whose frames are composed as the APNG definition says (blend
// "source" or "over", dispose "none", "background" or "previous").  Samples
// are taken as they are stored (no gamma applied), with the colour space its
// chunks give; a still keeps 16-bit samples for the colour step, animation
// frames take their most significant byte as the viewer takes them.
#include "base/formats.h"
#include "tools/prepare/readers/readers.h"
#include "tools/prepare/writers/writers.h"

#include <png.h>

#include <bit>
#include <csetjmp>
#include <cstring>

namespace tools::convert {
namespace {

struct Source {
    View in;
    size_t at = 0;
    char message[200] = {};
};

void readsource(png_structp png, png_bytep to, size_t n)
{
    auto* s = static_cast<Source*>(png_get_io_ptr(png));
    if (s->in.size() - s->at < n) png_error(png, "the data end early");
    std::memcpy(to, s->in.data() + s->at, n);
    s->at += n;
}

void error(png_structp png, png_const_charp message)
{
    auto* s = static_cast<Source*>(png_get_error_ptr(png));
    std::strncpy(s->message, message, sizeof s->message - 1);
    png_longjmp(png, 1);
}

void warning(png_structp, png_const_charp) {}

struct Reader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~Reader() { png_destroy_read_struct(&png, &info, nullptr); }
};

// Between setjmp and the end only plain data lives in this frame (no text
// is made here): the pixels go to `out`, whose rows `rows` points at.  False
// when libpng failed (its message in source) or the picture is larger than
// `maxpixels` (out's size set, its pixels empty).  With `rgba8` every
// picture comes as 8-bit RGBA; otherwise grey stays grey and 16-bit samples
// stay 16-bit.
bool decode(Reader& r, Source& source, uint64_t maxpixels, bool rgba8, Still& out, std::vector<png_bytep>& rows)
{
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, error, warning);
    if (r.png) r.info = png_create_info_struct(r.png);
    if (!r.png || !r.info) {
        std::strcpy(source.message, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_set_read_fn(r.png, &source, readsource);
    png_set_benign_errors(r.png, 0);
    // The colour chunks are read by lookatpng (for the colour step), not by
    // libpng, which would refuse the whole picture for one it finds wrong.
    static const png_byte colourchunks[] = "cHRM\0gAMA\0iCCP\0sRGB\0cICP";
    png_set_keep_unknown_chunks(r.png, PNG_HANDLE_CHUNK_NEVER, colourchunks, 5);
    png_set_user_limits(r.png, 0x7fffffff, 0x7fffffff);
    png_read_info(r.png, r.info);
    out.width = png_get_image_width(r.png, r.info);
    out.height = png_get_image_height(r.png, r.info);
    if (out.width == 0 || out.height == 0 || static_cast<uint64_t>(out.width) * out.height > maxpixels) return false;
    // No memory for rows whose data cannot be in the rest of the file: the
    // deflate format makes at most 1032 bytes of one.
    if ((static_cast<uint64_t>(png_get_rowbytes(r.png, r.info)) + 1) * out.height / 1032 >
        source.in.size() - source.at) {
        std::strcpy(source.message, "Not enough image data"); // as libpng says it when it finds out
        return false;
    }
    const int type = png_get_color_type(r.png, r.info);
    const bool transparent = png_get_valid(r.png, r.info, PNG_INFO_tRNS) != 0;
    png_set_expand(r.png);
    if (rgba8) {
        png_set_strip_16(r.png);
        png_set_gray_to_rgb(r.png);
        png_set_add_alpha(r.png, 0xFF, PNG_FILLER_AFTER);
    } else {
        if (type == PNG_COLOR_TYPE_GRAY_ALPHA || (type == PNG_COLOR_TYPE_GRAY && transparent))
            png_set_gray_to_rgb(r.png);
        if constexpr (std::endian::native == std::endian::little) png_set_swap(r.png);
    }
    png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    const unsigned channels = png_get_channels(r.png, r.info), depth = png_get_bit_depth(r.png, r.info);
    out.kind = channels == 1 ? Still::Kind::grey : channels == 3 ? Still::Kind::rgb : Still::Kind::rgba;
    out.depth = static_cast<uint8_t>(depth);
    if ((channels != 1 && channels != 3 && channels != 4) || (depth != 8 && depth != 16) ||
        png_get_rowbytes(r.png, r.info) != out.rowbytes()) {
        std::strcpy(source.message, "unsupported colour type");
        return false;
    }
    out.pixels.resize(out.rowbytes() * out.height);
    rows.resize(out.height);
    for (size_t y = 0; y < out.height; y++) rows[y] = out.pixels.data() + y * out.rowbytes();
    png_read_image(r.png, rows.data());
    return true;
}

bool read(View in, bool rgba8, Still& out, Report& report)
{
    Reader r;
    Source source{in, 0, {}};
    std::vector<png_bytep> rows;
    if (decode(r, source, report.maxpixels, rgba8, out, rows)) return true;
    if (source.message[0] == 0 && out.pixels.empty() && !report.checksize(out.width, out.height)) return false;
    out.pixels.clear();
    return report.fail(std::string("damaged: ") + source.message);
}

struct Frame {
    uint32_t width = 0, height = 0, x = 0, y = 0, delayms = 0;
    uint8_t dispose = 0, blend = 0;
    Bytes data; // the compressed image data
};

// The picture of one frame: a PNG of the frame's size with the file's
// palette and transparency, and the frame's image data.
bool decodeframe(const Bytes& ihdr, const std::vector<PngChunk>& shared, const Frame& f, Still& out, Report& report)
{
    Bytes png(selfshow::pngsignature.begin(), selfshow::pngsignature.end());
    Bytes header = ihdr;
    for (int i = 0; i < 4; i++) {
        header[static_cast<size_t>(i)] = static_cast<uint8_t>(f.width >> (24 - 8 * i));
        header[static_cast<size_t>(4 + i)] = static_cast<uint8_t>(f.height >> (24 - 8 * i));
    }
    putpngchunk(png, "IHDR", header.data(), header.size());
    for (const PngChunk& c : shared) putpngchunk(png, c.type.c_str(), c.data.data(), c.data.size());
    putpngchunk(png, "IDAT", f.data.data(), f.data.size());
    putpngchunk(png, "IEND", nullptr, 0);
    return read(png, true, out, report);
}

// Source over destination, straight alpha, rounded.
void over(const uint8_t* s, uint8_t* d)
{
    const uint32_t sa = s[3], da = d[3];
    if (sa == 255 || da == 0) {
        if (sa != 0) std::memcpy(d, s, 4);
        return;
    }
    if (sa == 0) return;
    const uint32_t a = sa * 255 + da * (255 - sa); // the new alpha times 255
    for (int k = 0; k < 3; k++)
        d[k] = static_cast<uint8_t>(
            (static_cast<uint64_t>(s[k]) * sa * 255 + static_cast<uint64_t>(d[k]) * da * (255 - sa) + a / 2) / a);
    d[3] = static_cast<uint8_t>((a + 127) / 255);
}

} // namespace

bool readpng(View in, Still& out, Report& report)
{
    if (!read(in, false, out, report)) return false;
    out.colour = lookatpng(in).colour;
    return true;
}

// What makes an APNG's animation invalid (the APNG definition then has its
// default image shown as a still): a second acTL, sequence numbers that do
// not count up from 0, a frame count that is not the number of fcTL chunks.
std::string brokenanimation(const std::vector<PngChunk>& chunks)
{
    uint32_t controls = 0, announced = 0, fctls = 0, sequence = 0;
    for (const PngChunk& c : chunks) {
        if (c.type == "acTL") {
            if (++controls > 1) return "it has two acTL chunks";
            if (c.data.size() != 8) return "its acTL chunk is of " + std::to_string(c.data.size()) + " bytes";
            announced = be32(c.data.data());
        } else if (c.type == "fcTL" || c.type == "fdAT") {
            if (c.data.size() < 4) return "its " + c.type + " chunk is cut short";
            const uint32_t n = be32(c.data.data());
            if (n != sequence)
                return "its sequence numbers are out of order (" + std::to_string(n) + " where " +
                    std::to_string(sequence) + " was due)";
            sequence++;
            if (c.type == "fcTL") fctls++;
        }
    }
    if (announced != fctls)
        return "its acTL chunk announces " + std::to_string(announced) + " frames, it has " + std::to_string(fctls);
    return "";
}

bool readapng(View in, Still& still, Movie& movie, Report& report)
{
    const std::vector<PngChunk> chunks = listpngchunks(in);
    if (chunks.empty() || chunks[0].data.size() != 13) return report.fail("damaged: no header");
    if (const std::string broken = brokenanimation(chunks); !broken.empty()) {
        report.notes.push_back("warning: APNG: " + broken + "; shown as its default image");
        return readpng(in, still, report);
    }
    const Bytes ihdr(chunks[0].data.begin(), chunks[0].data.end());
    const uint32_t cw = be32(ihdr.data()), ch = be32(ihdr.data() + 4);
    if (!report.checksize(cw, ch)) return false;
    std::vector<PngChunk> shared;
    std::vector<Frame> frames;
    bool seenidat = false;
    for (const PngChunk& c : chunks) {
        if ((c.type == "PLTE" || c.type == "tRNS") && !seenidat) shared.push_back(c);
        if (c.type == "fcTL") {
            if (c.data.size() != 26)
                return report.fail("damaged: an fcTL chunk of " + std::to_string(c.data.size()) + " bytes");
            Frame f;
            const uint8_t* p = c.data.data();
            f.width = be32(p + 4), f.height = be32(p + 8), f.x = be32(p + 12), f.y = be32(p + 16);
            const uint32_t num = static_cast<uint32_t>(p[20] << 8 | p[21]),
                           den = static_cast<uint32_t>(p[22] << 8 | p[23]);
            f.delayms = shownfor(den == 0 ? num * 10 : (num * 1000 + den / 2) / den);
            f.dispose = p[24];
            f.blend = p[25];
            if (f.width == 0 || f.height == 0 || f.x > cw || f.y > ch || f.width > cw - f.x || f.height > ch - f.y)
                return report.fail("damaged: frame " + std::to_string(frames.size() + 1) + " lies outside the picture");
            if (f.dispose > 2 || f.blend > 1) return report.fail("damaged: unknown dispose or blend operation");
            frames.push_back(std::move(f));
        } else if (c.type == "IDAT") {
            // The default image is the first frame only when an fcTL comes before it.
            if (frames.size() == 1) frames[0].data.insert(frames[0].data.end(), c.data.begin(), c.data.end());
            seenidat = true;
        } else if (c.type == "fdAT" && !frames.empty() && c.data.size() >= 4) {
            Bytes& d = frames.back().data;
            d.insert(d.end(), c.data.begin() + 4, c.data.end());
        }
    }
    if (frames.empty()) return report.fail("damaged: an animation without frames");
    movie.colour = lookatpng(in).colour;
    movie.width = cw;
    movie.height = ch;
    Bytes canvas(static_cast<size_t>(cw) * ch * 4, 0), saved;
    uint64_t total = 0;
    for (size_t i = 0; i < frames.size(); i++) {
        const Frame& f = frames[i];
        total += static_cast<uint64_t>(cw) * ch;
        if (!report.checkframes(total, i + 1, cw, ch)) return false;
        if (f.data.empty()) return report.fail("damaged: frame " + std::to_string(i + 1) + " has no image data");
        Still picture;
        if (!decodeframe(ihdr, shared, f, picture, report)) return false;
        const uint8_t dispose = i == 0 && f.dispose == 2 ? 1 : f.dispose;
        if (dispose == 2) saved = canvas;
        const size_t row = static_cast<size_t>(f.width) * 4;
        for (uint32_t y = 0; y < f.height; y++) {
            const uint8_t* s = &picture.pixels[y * row];
            uint8_t* d = &canvas[((static_cast<size_t>(f.y) + y) * cw + f.x) * 4];
            if (f.blend == 0)
                std::memcpy(d, s, row);
            else
                for (size_t x = 0; x < row; x += 4) over(s + x, d + x);
        }
        movie.frames.push_back(canvas);
        movie.delays.push_back(f.delayms);
        if (dispose == 1) {
            for (uint32_t y = 0; y < f.height; y++)
                std::memset(&canvas[((static_cast<size_t>(f.y) + y) * cw + f.x) * 4], 0,
                            static_cast<size_t>(f.width) * 4);
        } else if (dispose == 2) {
            canvas = saved;
        }
    }
    return true;
}

} // namespace tools::convert
