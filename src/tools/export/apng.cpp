// The APNG writer, the image data made by the PNG writer of the preparation
// (its filters, its deflate, its chunks).  A pass of at most 255 colours is
// written in a palette of them (APNG has one palette for all frames) with
// one more entry, transparent, for the pixels that did not change; any
// other in 8-bit RGB.  The first frame is the PNG's own image; every later
// one is the smallest rectangle that changed, left in place for the next.
// A pass of one screen is a plain PNG.  The frames are filtered and deflated
// on several threads.
#include "tools/export/exportimpl.h"
#include "tools/prepare/writers/writers.h"

#include <cstring>

namespace tools::exporting {

namespace {

using convert::putbe32;
using convert::putpngchunk;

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
    e.data = convert::pngimagedata(s);
    return e;
}

class ApngEncoder final : public Encoder {
public:
    ApngEncoder(Outfile& out, const Target& target)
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
        if (frames_ == 1) {
            // one screen: a PNG
            if (!header(false) || !chunk("IDAT", first_.data)) return fail();
        } else {
            // the frame count, now that it is known
            Bytes actl;
            putbe32(actl, frames_);
            putbe32(actl, target_.plays);
            Bytes bytes;
            putpngchunk(bytes, "acTL", actl.data(), actl.size());
            if (!out_.seek(actloffset_) || !out_.write(bytes) || !out_.seek(out_.size())) return fail();
        }
        return chunk("IEND", {}) || fail();
    }

private:
    static constexpr uint64_t actloffset_ = 8 + 25; // after the signature and IHDR

    bool fail()
    {
        if (error.empty()) error = out_.ok() ? "the PNG writer failed" : out_.error();
        return false;
    }

    bool chunk(const char* type, const Bytes& data)
    {
        Bytes bytes;
        putpngchunk(bytes, type, data.data(), data.size());
        return out_.write(bytes);
    }

    bool header(bool animated)
    {
        static constexpr uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
        Bytes ihdr;
        putbe32(ihdr, width_);
        putbe32(ihdr, height_);
        const Colours* palette = target_.colours.get();
        for (int b : {8, palette ? 3 : 2, 0, 0, 0}) ihdr.push_back(static_cast<uint8_t>(b)); // 8 bits, not interlaced
        if (!out_.write(signature, sizeof signature) || !chunk("IHDR", ihdr)) return false;
        if (animated && !chunk("acTL", Bytes(8, 0))) return false; // written again at the end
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
        if (e.data.empty()) return false;
        ++frames_;
        if (frames_ == 1) {
            width_ = e.r.width;
            height_ = e.r.height;
            first_ = std::move(e);
            return true;
        }
        if (frames_ == 2 && !(header(true) && control(first_) && chunk("IDAT", first_.data))) return false;
        if (!control(e)) return false;
        Bytes fdat;
        putbe32(fdat, sequence_++);
        fdat.insert(fdat.end(), e.data.begin(), e.data.end());
        return chunk("fdAT", fdat);
    }

    Outfile& out_;
    Target target_;
    Frame last_;
    Encoded first_; // held until a second frame says that the file is animated
    uint32_t frames_ = 0, sequence_ = 0, width_ = 0, height_ = 0;
    Ordered<Encoded> ordered_;
};

} // namespace

std::unique_ptr<Encoder> apngencoder(Outfile& out, const Target& target)
{
    return std::make_unique<ApngEncoder>(out, target);
}

} // namespace tools::exporting
