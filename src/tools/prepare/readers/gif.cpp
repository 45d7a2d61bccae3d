// GIF: the records read by the reader's own parser and the pixels by its own
// LZW decoder, the frames composed on the logical screen as browsers
// compose them: the screen starts transparent, a frame's transparent colour
// leaves what is under it, and after the frame its disposal method leaves
// it (0, 1), clears its rectangle to transparent (2) or brings back what
// was there before it (3).
//
// The file is read in two passes.  The first walks every record, checking
// it and counting the frames and what they take before any is decoded; the
// second decodes and composes one frame at a time, in place on one screen,
// as the payload writer takes them (Movie's source), so that no animation
// is held whole in memory.  A frame larger than the screen is decoded only
// as far as its last row on the screen.
#include "tools/prepare/readers/readers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tools::convert {
namespace {

constexpr int disposebackground = 2, disposeprevious = 3;

// What a graphic control extension sets for the frame after it.
struct Control {
    int disposal = 0;
    int transparent = -1; // none
    uint32_t delayms = 0;
};

// An image record as the first pass finds it.
struct Frame {
    uint32_t left = 0, top = 0, width = 0, height = 0;
    bool interlace = false;
    View colours; // its colour table (its own or the file's), 3 bytes an entry
    Control control;
    size_t data = 0;      // where its LZW code size stands, its data blocks after it
    uint64_t visible = 0; // its rows on the screen, from its top
    uint64_t decoded = 0; // its rows decoded, in the order of its data
};

// The rows of a frame in the order its data holds them.
template <typename Row> bool eachrow(uint64_t height, bool interlace, Row&& row)
{
    static const uint64_t start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int pass = interlace ? 0 : 3; pass < 4; pass++)
        for (uint64_t y = interlace ? start[pass] : 0; y < height; y += interlace ? step[pass] : 1)
            if (!row(y)) return false;
    return true;
}

// How many of the frame's rows are decoded: up to the last one of the
// `visible` on the screen (what lies beyond the screen is not drawn, so the
// data after it is passed over undecoded).
uint64_t rowstodecode(uint64_t height, bool interlace, uint64_t visible)
{
    uint64_t rows = 0, left = visible;
    eachrow(height, interlace, [&](uint64_t y) {
        if (left == 0) return false;
        rows++;
        if (y < visible) left--;
        return true;
    });
    return rows;
}

// ---- The first pass

struct Scan {
    View in;
    size_t at = 0;
    uint32_t width = 0, height = 0; // the logical screen
    View colours;                   // the file's colour table
    std::vector<Frame> frames;
    std::vector<uint32_t> delays;
    uint64_t total = 0; // pixels composed and decoded so far

    bool has(size_t n) const { return in.size() - at >= n; }
    // Past a record's data blocks, up to the one of length 0 that ends them.
    bool skipblocks()
    {
        for (;;) {
            if (!has(1)) return false;
            const size_t n = in[at++];
            if (n == 0) return true;
            if (!has(n)) return false;
            at += n;
        }
    }
};

// A colour table of 2^(bits + 1) entries where `packed` has its flag.
bool colourtable(Scan& scan, uint8_t packed, View& table)
{
    if ((packed & 0x80) == 0) return true;
    const size_t n = 3u << ((packed & 7) + 1);
    if (!scan.has(n)) return false;
    table = scan.in.subspan(scan.at, n);
    scan.at += n;
    return true;
}

// An extension: a graphic control extension sets what the next frame is
// drawn with (when its block is the 4 bytes it is); every other one is
// passed over.
bool extension(Scan& scan, Control& control, Report& report)
{
    const char* const cut = "damaged: the file ends inside an extension";
    if (!scan.has(1)) return report.fail(cut);
    const uint8_t label = scan.in[scan.at++];
    if (label == 0xF9 && scan.has(5) && scan.in[scan.at] == 4) {
        const uint8_t* b = &scan.in[scan.at + 1];
        control.disposal = (b[0] >> 2) & 7;
        control.transparent = (b[0] & 1) ? b[3] : -1;
        control.delayms = le16(b + 1) * 10;
    }
    return scan.skipblocks() || report.fail(cut);
}

// An image record: checked before anything is decoded.  Each frame counts
// the screen it is composed on, or the pixels decoded for it when they are
// more (a frame wider than the screen).
bool image(Scan& scan, Control& control, Report& report)
{
    const char* const cut = "damaged: the file ends inside a frame";
    if (!scan.has(9)) return report.fail(cut);
    Frame f;
    const uint8_t* d = &scan.in[scan.at];
    f.left = le16(d), f.top = le16(d + 2), f.width = le16(d + 4), f.height = le16(d + 6);
    f.interlace = (d[8] & 0x40) != 0;
    scan.at += 9;
    if (!colourtable(scan, d[8], f.colours) || !scan.has(1)) return report.fail(cut);
    f.data = scan.at++;
    if (!scan.skipblocks()) return report.fail(cut);
    if (f.width == 0 || f.height == 0) return report.fail("damaged: a frame of " + sizetext(f.width, f.height));
    f.visible = f.top >= scan.height || f.left >= scan.width ? 0 : std::min<uint64_t>(f.height, scan.height - f.top);
    f.decoded = rowstodecode(f.height, f.interlace, f.visible);
    const uint64_t decoded = f.decoded * f.width, area = static_cast<uint64_t>(scan.width) * scan.height;
    scan.total += std::max(area, decoded);
    if (decoded > area && scan.total > report.maxpixels)
        return report.fail("too much to decode: frames of " + sizetext(f.width, f.height) + " on a screen of " +
                           sizetext(scan.width, scan.height) + " (at most " +
                           std::to_string(report.maxpixels / 1000000) + " megapixels in all)");
    if (!report.checkframes(scan.total, scan.frames.size() + 1, scan.width, scan.height)) return false;
    if (f.colours.empty()) f.colours = scan.colours;
    if (f.colours.empty()) return report.fail("damaged: a frame without a colour table");
    f.control = control;
    control = Control{};
    scan.frames.push_back(f);
    scan.delays.push_back(shownfor(f.control.delayms));
    return true;
}

bool scanfile(Scan& scan, Report& report)
{
    const View in = scan.in;
    if (in.size() < 13) return report.fail("damaged: the file ends inside its header");
    scan.width = le16(&in[6]);
    scan.height = le16(&in[8]);
    scan.at = 13;
    if (!colourtable(scan, in[10], scan.colours)) return report.fail("damaged: the file ends inside its colour table");
    if (!report.checksize(scan.width, scan.height)) return false;
    Control control;
    for (;;) {
        // A file cut after its last whole frame is shown as it is.
        if (!scan.has(1)) {
            if (!scan.frames.empty()) return true;
            return report.fail("damaged: the file ends before its first picture");
        }
        const uint8_t type = in[scan.at++];
        if (type == 0x3B) break;
        if (type == 0x21) {
            if (!extension(scan, control, report)) return false;
        } else if (type == 0x2C) {
            if (!image(scan, control, report)) return false;
        } else {
            char text[8];
            std::snprintf(text, sizeof text, "0x%02X", type);
            return report.fail(std::string("damaged: a record of no known type (") + text + ")");
        }
    }
    if (scan.frames.empty()) return report.fail("damaged: no picture in it");
    return true;
}

// ---- LZW

// A frame's pixels in the order its data holds them, `out.size()` of them.
// The data blocks are joined first; then each code is read with one load
// and its whole string copied at once from where it stands in what is
// decoded already (a code's string is always there: the string of the code
// before it and the first pixel after that).  False when the data end, or
// hold a code not in the table, before every pixel is decoded.
class Lzw {
public:
    bool decode(View in, size_t at, Bytes& out, Report& report)
    {
        if (out.empty()) return true;
        const unsigned minimum = in[at++];
        if (minimum < 1 || minimum > 11)
            return report.fail("damaged: a frame's LZW codes start at " + std::to_string(minimum) + " bits");
        join(in, at);
        const uint32_t clear = 1u << minimum, end = clear + 1;
        const size_t total = out.size();
        uint8_t* const o = out.data();
        const uint64_t bits = static_cast<uint64_t>(data_.size() - padding) * 8;
        uint64_t bit = 0;
        unsigned width = minimum + 1;
        uint32_t next = clear + 2;
        size_t pos = 0, prevstart = 0, prevlength = 0; // the string of the code before, in the output
        bool first = true;                             // no code before since the last clear code
        while (pos < total) {
            if (bit + width > bits) break;
            uint64_t word;
            std::memcpy(&word, &data_[bit >> 3], sizeof word);
            const auto code = static_cast<uint32_t>((word >> (bit & 7)) & ((1u << width) - 1));
            bit += width;
            if (code == clear) {
                width = minimum + 1;
                next = clear + 2;
                first = true;
                continue;
            }
            if (code == end) break;
            size_t length;
            if (code < clear) {
                o[pos] = static_cast<uint8_t>(code);
                length = 1;
            } else if (code < next && !first) {
                length = copy(o, pos, start_[code], length_[code], total);
            } else if (code == next && !first) {
                // The string of the code before and its own first pixel.
                length = copy(o, pos, prevstart, prevlength + 1, total);
            } else {
                return report.fail("damaged: a frame's data hold an LZW code not in its table");
            }
            if (!first && next < 4096) {
                start_[next] = static_cast<uint32_t>(prevstart);
                length_[next] = static_cast<uint16_t>(prevlength + 1);
                next++;
            }
            // (with codes of 1 bit the first entry needs the wider codes)
            if (next >= 1u << width && width < 12) width++;
            first = false;
            prevstart = pos;
            prevlength = length;
            pos += length;
        }
        if (pos < total) return report.fail("damaged: a frame's data end before its last pixel");
        return true;
    }

private:
    static constexpr size_t padding = 8; // zeros after the data, for the last loads
    Bytes data_;
    uint32_t start_[4096];
    uint16_t length_[4096];

    // The data blocks from `at` as one run of bytes.
    void join(View in, size_t at)
    {
        data_.clear();
        while (at < in.size() && in[at] != 0) {
            const size_t n = std::min<size_t>(in[at], in.size() - at - 1);
            data_.insert(data_.end(), &in[at + 1], &in[at + 1] + n);
            at += 1 + n;
        }
        data_.resize(data_.size() + padding, 0);
    }

    // `length` pixels from `from` to `to` (earlier in the same output, maybe
    // overlapping it), cut at `total`; what is copied.  Eight at a time
    // where the source is eight or more behind.
    static size_t copy(uint8_t* o, size_t to, size_t from, size_t length, size_t total)
    {
        const size_t n = std::min(length, total - to);
        size_t i = 0;
        if (to - from >= 8)
            for (; i + 8 <= n; i += 8) std::memcpy(o + to + i, o + from + i, 8);
        for (; i < n; i++) o[to + i] = o[from + i];
        return n;
    }
};

// ---- The second pass: frames composed on the screen

class Composer {
public:
    explicit Composer(std::shared_ptr<const Scan> scan)
        : scan_(std::move(scan)), width_(scan_->width), height_(scan_->height), frames_(scan_->frames)
    {
        canvas_.assign(static_cast<size_t>(width_) * height_ * 4, 0);
    }

    // The next frame over the screen as the one before left it.
    const Bytes* next(Report& report)
    {
        if (next_ >= frames_.size()) {
            report.fail("no frame after the last");
            return nullptr;
        }
        if (next_ > 0) dispose(frames_[next_ - 1]);
        const Frame& f = frames_[next_++];
        if (f.control.disposal == disposeprevious) keep(f);
        indexes_.resize(f.decoded * f.width);
        if (!lzw_.decode(scan_->in, f.data, indexes_, report)) return nullptr;
        draw(f);
        return &canvas_;
    }
    void rewind()
    {
        std::fill(canvas_.begin(), canvas_.end(), 0);
        next_ = 0;
    }

    // The last frame's pixels as its data give them, and the screen.
    const Bytes& indexes() const { return indexes_; }
    const Bytes& canvas() const { return canvas_; }

private:
    std::shared_ptr<const Scan> scan_;
    uint32_t width_, height_;
    const std::vector<Frame>& frames_;
    size_t next_ = 0;
    Bytes canvas_, kept_, indexes_;
    Lzw lzw_;

    // The part of the frame on the screen: columns and rows.
    uint32_t columns(const Frame& f) const { return f.left >= width_ ? 0 : std::min(f.width, width_ - f.left); }
    uint8_t* at(uint64_t x, uint64_t y) { return &canvas_[(y * width_ + x) * 4]; }

    // Draws the decoded pixels, its transparent colour leaving what is
    // under it; the parts outside the screen are not drawn.
    void draw(const Frame& f)
    {
        uint8_t colours[256][4];
        const size_t entries = f.colours.size() / 3;
        for (size_t i = 0; i < 256; i++) {
            if (i < entries)
                std::memcpy(colours[i], &f.colours[3 * i], 3);
            else
                std::memset(colours[i], 0, 3);
            colours[i][3] = 255;
        }
        const uint32_t n = columns(f);
        const int transparent = f.control.transparent;
        uint64_t row = 0; // in the order of the data
        eachrow(f.height, f.interlace, [&](uint64_t y) {
            if (row == f.decoded) return false;
            const uint8_t* from = &indexes_[row++ * f.width];
            if (y >= f.visible) return true;
            uint8_t* to = at(f.left, f.top + y);
            for (uint32_t x = 0; x < n; x++, to += 4)
                if (from[x] != transparent) std::memcpy(to, colours[from[x]], 4);
            return true;
        });
    }

    // What is under a frame that brings it back afterwards.
    void keep(const Frame& f)
    {
        const size_t row = static_cast<size_t>(columns(f)) * 4;
        kept_.resize(row * f.visible);
        for (uint64_t y = 0; y < f.visible; y++) std::memcpy(&kept_[y * row], at(f.left, f.top + y), row);
    }

    // What the frame's disposal method leaves for the next one.
    void dispose(const Frame& f)
    {
        const size_t row = static_cast<size_t>(columns(f)) * 4;
        if (f.control.disposal == disposebackground)
            for (uint64_t y = 0; y < f.visible; y++) std::memset(at(f.left, f.top + y), 0, row);
        else if (f.control.disposal == disposeprevious)
            for (uint64_t y = 0; y < f.visible; y++) std::memcpy(at(f.left, f.top + y), &kept_[y * row], row);
    }
};

// A file of one picture: a palette picture when it covers the screen
// without a transparent pixel, else what it leaves on the screen.
bool tostill(std::shared_ptr<const Scan> scan, Still& still, Report& report)
{
    Composer composer(scan);
    if (!composer.next(report)) return false;
    const Frame& f = scan->frames[0];
    still.width = scan->width;
    still.height = scan->height;
    const Bytes& indexes = composer.indexes();
    const bool covers = f.left == 0 && f.top == 0 && f.width == scan->width && f.height == scan->height;
    const bool transparent = f.control.transparent >= 0 &&
        std::find(indexes.begin(), indexes.end(), static_cast<uint8_t>(f.control.transparent)) != indexes.end();
    if (covers && !transparent) {
        // Its rows in the order they are shown.
        still.kind = Still::Kind::palette;
        still.pixels.resize(indexes.size());
        uint64_t row = 0;
        eachrow(f.height, f.interlace, [&](uint64_t y) {
            std::memcpy(&still.pixels[y * f.width], &indexes[row++ * f.width], f.width);
            return true;
        });
        for (size_t i = 0; i + 3 <= f.colours.size(); i += 3)
            still.palette.push_back({f.colours[i], f.colours[i + 1], f.colours[i + 2]});
        const uint8_t top = indexes.empty() ? 0 : *std::max_element(indexes.begin(), indexes.end());
        if (still.palette.size() <= top) still.palette.resize(static_cast<size_t>(top) + 1, Colour{0, 0, 0});
    } else {
        still.kind = Still::Kind::rgba;
        still.pixels = composer.canvas();
    }
    return true;
}

} // namespace

bool readgif(View in, Still& still, Movie& movie, Report& report)
{
    auto scan = std::make_shared<Scan>();
    scan->in = in;
    if (!scanfile(*scan, report)) return false;
    if (scan->frames.size() == 1) return tostill(scan, still, report);
    movie.width = scan->width;
    movie.height = scan->height;
    movie.delays = scan->delays;
    auto composer = std::make_shared<Composer>(scan);
    movie.source.count = scan->frames.size();
    movie.source.next = [composer](Report& r) { return composer->next(r); };
    movie.source.rewind = [composer] { composer->rewind(); };
    return true;
}

} // namespace tools::convert
