// The APNG writer, the image data made by the PNG writer of the preparation
// (its filters, its deflate, its chunks).  A pass of at most 255 colours is
// written in a palette of them (APNG has one palette for all frames) with
// one more entry, transparent, for the pixels that did not change; any
// other in 8-bit RGB.  The first frame is the PNG's own image; every later
// one is the smallest rectangle that changed, left in place for the next.
// A pass of one screen is a plain PNG.  The frame count, which comes
// before the frames, and the palette are known from a first pass.  The
// frames are filtered and deflated on several threads.
#include "tools/export/exportimpl.h"
#include "tools/prepare/writers/writers.h"

#include <cstring>

namespace tools::exporting {

namespace {

using convert::putbe32;
using convert::putpngchunk;

// Deflated at libdeflate's level 9, not the payloads' fastest: on the frames
// of an animation 15 % smaller at a few per cent more time (level 12 saves
// another tenth at eight times the time).
constexpr int deflatelevel = 9;

struct Encoded {
    Rect r;
    Bytes data; // the zlib stream of the rectangle; empty: it failed
    uint64_t steps = 0;
};

Encoded encode(const Frame& before, const Frame& after, uint64_t steps, const Colours* palette)
{
    Encoded e;
    e.steps = steps;
    e.r = before ? changed(*before, *after) : Rect{0, 0, after->width, after->height};
    if (e.r.width == 0) e.r = Rect{0, 0, 1, 1}; // the screen again: one pixel, as it is
    convert::Still s;
    s.width = e.r.width;
    s.height = e.r.height;
    if (palette) {
        s.kind = convert::Still::Kind::palette;
        s.pixels.resize(s.rowbytes() * s.height);
        paletteindices(before.get(), *after, e.r, *palette, static_cast<uint8_t>(palette->size()), s.pixels.data());
    } else {
        s.pixels.resize(s.rowbytes() * s.height);
        for (uint32_t y = 0; y < e.r.height; ++y)
            std::memcpy(s.pixels.data() + y * s.rowbytes(),
                        after->rgb.data() + ((static_cast<size_t>(e.r.y) + y) * after->width + e.r.x) * 3,
                        s.rowbytes());
    }
    e.data = convert::pngimagedata(s, deflatelevel);
    return e;
}

class ApngEncoder final : public Encoder {
public:
    ApngEncoder(const Put& out, const Target& target)
        : out_(out), target_(target), ordered_([this](Encoded& e) { return put(e); })
    {}

    bool frame(const Frame& image, uint64_t steps) override
    {
        const Frame before = last_;
        last_ = image;
        const auto palette = target_.colours;
        return ordered_.add([before, image, steps, palette] { return encode(before, image, steps, palette.get()); }) ||
            fail();
    }

    bool finish() override
    {
        if (!ordered_.finish()) return fail();
        if (frames_ != target_.frames)
            return failed("the pass showed " + std::to_string(frames_) + " frames, its first pass " +
                          std::to_string(target_.frames));
        return chunk("IEND", {}) || fail();
    }

private:
    bool failed(const std::string& why)
    {
        if (error.empty()) error = why;
        return false;
    }
    bool fail() { return failed("the file could not be written"); }

    bool chunk(const char* type, const Bytes& data)
    {
        Bytes bytes;
        putpngchunk(bytes, type, data.data(), data.size());
        return exporting::put(out_, bytes.data(), bytes.size());
    }

    // The signature, IHDR, and for an animation acTL with the frame count
    // (known from the first pass); the palette with its transparent entry.
    bool header(uint32_t width, uint32_t height, bool animated)
    {
        static constexpr uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
        Bytes ihdr;
        putbe32(ihdr, width);
        putbe32(ihdr, height);
        const Colours* palette = target_.colours.get();
        for (int b : {8, palette ? 3 : 2, 0, 0, 0}) ihdr.push_back(static_cast<uint8_t>(b)); // 8 bits, not interlaced
        if (!exporting::put(out_, signature, sizeof signature) || !chunk("IHDR", ihdr)) return false;
        if (animated) {
            Bytes actl;
            putbe32(actl, target_.frames);
            putbe32(actl, target_.plays);
            if (!chunk("acTL", actl)) return false;
        }
        if (palette) {
            Bytes plte, trns(palette->size(), 255);
            for (uint32_t c : palette->list())
                for (int shift : {16, 8, 0}) plte.push_back(static_cast<uint8_t>(c >> shift));
            plte.insert(plte.end(), 3, 0); // the transparent entry
            trns.push_back(0);
            if (!chunk("PLTE", plte) || (animated && !chunk("tRNS", trns))) return false;
        }
        return true;
    }

    // fcTL: where the frame goes, how long it stays (steps of 1 ms), that it
    // stays for the next frame, and that it replaces what it covers (the
    // first frame; and every frame in RGB, which has no transparent pixels)
    // or is drawn over it (its transparent pixels leave what is there).
    bool control(const Encoded& e)
    {
        Bytes fctl;
        putbe32(fctl, sequence_++);
        for (uint32_t v : {e.r.width, e.r.height, e.r.x, e.r.y}) putbe32(fctl, v);
        const uint8_t over = target_.colours && sequence_ > 1 ? 1 : 0;
        for (uint8_t b : {static_cast<uint8_t>(e.steps >> 8), static_cast<uint8_t>(e.steps), uint8_t{1000 >> 8},
                          uint8_t{1000 & 0xFF}, uint8_t{0}, over})
            fctl.push_back(b);
        return chunk("fcTL", fctl);
    }

    bool put(Encoded& e)
    {
        if (e.data.empty()) return failed("the PNG writer failed");
        if (++frames_ == 1) {
            const bool animated = target_.frames > 1;
            return header(e.r.width, e.r.height, animated) && (!animated || control(e)) && chunk("IDAT", e.data);
        }
        if (frames_ > target_.frames) return failed("the pass showed more frames than its first pass");
        if (!control(e)) return false;
        Bytes fdat;
        putbe32(fdat, sequence_++);
        fdat.insert(fdat.end(), e.data.begin(), e.data.end());
        return chunk("fdAT", fdat);
    }

    const Put& out_;
    Target target_;
    Frame last_;
    uint32_t frames_ = 0, sequence_ = 0;
    Ordered<Encoded> ordered_;
};

} // namespace

std::unique_ptr<Encoder> apngencoder(const Put& out, const Target& target)
{
    return std::make_unique<ApngEncoder>(out, target);
}

} // namespace tools::exporting
