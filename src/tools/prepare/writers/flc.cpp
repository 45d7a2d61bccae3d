// Composed animations into FLC files the viewer plays.
//
// Every frame is shown over black (the FLC has no transparency).  Where each
// frame has at most 256 colours and the animation fits the 256-colour screen
// (640x480), the FLC is 8-bit: the palette follows the frames, a colour that
// stays keeps its entry, so that a COLOR_256 chunk carries only the entries
// that change and the pixels are written only where their entry changes;
// entry 0 is kept black where it can be, since the screen around the picture
// shows it.  Otherwise the FLC is 24-bit (DTA_BRUN and DTA_LC).
//
// An FLC has one delay for all its frames.  When the frames' delays differ,
// the header takes a unit that divides them and a frame that stays longer is
// followed by empty frames; when no such unit fits the frame count, the
// delays are rounded to a common step.  The ring frame brings the first
// picture back so that the animation loops without a seam.
#include "base/formats.h"
#include "tools/prepare/steps/steps.h"
#include "tools/prepare/writers/flic.h"
#include "tools/prepare/writers/writers.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <stdexcept>

namespace tools::convert {
namespace {

constexpr uint32_t maxframes = maxmovieframes + 1; // frames of the file, repeats included
constexpr uint32_t maxunit = 65535;                // the header's delay in milliseconds

// A frame's colours over black, one key a pixel: red, green and blue from
// the most significant of its three bytes.  Opaque and transparent pixels
// (most of them, all of a GIF's) four at a time, by shifts and masks.
using Four = uint32_t __attribute__((vector_size(16)));
inline uint32_t opaquekey(uint32_t w) { return (w & 0xFF) << 16 | (w & 0xFF00) | (w >> 16 & 0xFF); }

void overblackkeys(const uint8_t* rgba, uint32_t* keys, size_t pixels)
{
    Four blended = {};
    size_t i = 0;
    for (; i + 4 <= pixels; i += 4) {
        Four w;
        std::memcpy(&w, rgba + 4 * i, sizeof w);
        const Four a = w >> 24;
        const Four opaque = reinterpret_cast<Four>(a == 255);
        const Four key = (w & 0xFF) << 16 | (w & 0xFF00) | (w >> 16 & 0xFF);
        blended |= ~opaque & reinterpret_cast<Four>(a != 0);
        const Four out = key & opaque;
        std::memcpy(keys + i, &out, sizeof out);
    }
    bool any = (blended[0] | blended[1] | blended[2] | blended[3]) != 0;
    for (; i < pixels; i++) {
        uint32_t w;
        std::memcpy(&w, rgba + 4 * i, 4);
        keys[i] = w >> 24 == 255 ? opaquekey(w) : 0;
        any = any || (w >> 24 != 255 && w >> 24 != 0);
    }
    if (!any) return;
    for (i = 0; i < pixels; i++) {
        const uint8_t* p = rgba + 4 * i;
        const unsigned a = p[3];
        if (a == 255 || a == 0) continue;
        uint32_t k = 0;
        for (int c = 0; c < 3; c++) k = k << 8 | (p[c] * a + 127) / 255;
        keys[i] = k;
    }
}

// Open addressing over 1024 slots, each colour + 1 or 0 where it is free:
// the slot of colour c, or the free one where it would go.
using Slots = std::array<uint32_t, 1024>;
uint32_t slotof(const Slots& slots, uint32_t c)
{
    uint32_t i = (c * 2654435761u) >> 22;
    while (slots[i] != 0 && slots[i] != c + 1) i = (i + 1) & 1023;
    return i;
}

// Colours with an entry each, in a flat table, room for the 257 colours
// that tell a frame has too many (no more are ever put in).
struct ColourTable {
    Slots slots{};
    std::array<uint8_t, 1024> entries{};
    std::vector<uint32_t> colours; // in the order they came

    uint32_t slot(uint32_t c) const { return slotof(slots, c); }
    bool contains(uint32_t c) const { return slots[slot(c)] != 0; }
    uint8_t entry(uint32_t c) const { return entries[slot(c)]; }
    void put(uint32_t c, uint8_t e = 0)
    {
        const uint32_t i = slot(c);
        if (slots[i] == 0) {
            slots[i] = c + 1;
            colours.push_back(c);
        }
        entries[i] = e;
    }
};

// The colours of the frames as they follow each other, each with the
// number of its pixels, kept up to date pixel by pixel from the changed ones
// (the others keep their colours): open addressing over 1024 slots, the
// colours no pixel has any more dropped whenever three quarters are taken.
class Census {
public:
    // Every pixel of a first frame, and no more than 256 colours (false).
    bool first(const std::vector<uint32_t>& keys)
    {
        for (size_t i = 0; i < keys.size();) {
            size_t j = i + 1;
            while (j < keys.size() && keys[j] == keys[i]) j++;
            add(keys[i], static_cast<uint32_t>(j - i));
            if (live_ > 256) return false;
            i = j;
        }
        return true;
    }
    // The pixels that changed, from their colours before to their colours
    // now (those that go first, so that the colours counted never exceed
    // the frame's).
    bool change(const std::vector<uint32_t>& changed, const std::vector<uint32_t>& before,
                const std::vector<uint32_t>& now)
    {
        for (const uint32_t i : changed) {
            uint32_t& n = counts_[slot(before[i])];
            if (--n == 0) live_--;
        }
        for (const uint32_t i : changed) {
            add(now[i], 1);
            if (live_ > 256) return false;
        }
        return true;
    }
    // The colours that pixels have.
    ColourTable colours() const
    {
        ColourTable t;
        for (size_t i = 0; i < slots_.size(); i++)
            if (slots_[i] != 0 && counts_[i] > 0) t.put(slots_[i] - 1);
        return t;
    }

private:
    Slots slots_{};
    std::array<uint32_t, 1024> counts_{};
    uint32_t live_ = 0, taken_ = 0; // colours with pixels; slots taken

    uint32_t slot(uint32_t c) const { return slotof(slots_, c); }
    void add(uint32_t c, uint32_t n)
    {
        uint32_t i = slot(c);
        if (slots_[i] == 0) {
            if (taken_ >= 768) {
                drop();
                i = slot(c);
            }
            slots_[i] = c + 1;
            taken_++;
        }
        if (counts_[i] == 0) live_++;
        counts_[i] += n;
    }
    void drop()
    {
        const std::array<uint32_t, 1024> slots = slots_, counts = counts_;
        slots_.fill(0);
        counts_.fill(0);
        taken_ = 0;
        for (size_t i = 0; i < slots.size(); i++)
            if (slots[i] != 0 && counts[i] > 0) {
                const uint32_t at = slot(slots[i] - 1);
                slots_[at] = slots[i];
                counts_[at] = counts[i];
                taken_++;
            }
    }
};

// How long each frame stays, in units of the header's delay.
struct Timing {
    uint32_t unit = 0;
    std::vector<uint32_t> ticks;
    std::string lost; // a note when the delays could not be kept exactly
};

Timing timing(const std::vector<uint32_t>& delays)
{
    Timing t;
    const auto [low, high] = std::minmax_element(delays.begin(), delays.end());
    uint64_t sum = 0;
    uint32_t g = 0;
    for (uint32_t d : delays) {
        sum += d;
        g = std::gcd(g, d);
    }
    t.unit = g;
    if (sum / g > maxframes || g > maxunit) {
        t.unit = static_cast<uint32_t>(std::min<uint64_t>(
            maxunit, std::max<uint64_t>(1, (sum + maxframes - delays.size()) / (maxframes - delays.size()))));
    }
    uint32_t off = 0;
    for (uint32_t d : delays) {
        const uint32_t n = std::max<uint32_t>(1, (d + t.unit / 2) / t.unit);
        t.ticks.push_back(n);
        off = std::max(off, static_cast<uint32_t>(std::abs(static_cast<int64_t>(n) * t.unit - d)));
    }
    const std::string range = std::to_string(*low) + (*low == *high ? "" : " to " + std::to_string(*high)) + " ms";
    if (off > 0)
        t.lost = "frame delays of " + range + " shown in steps of " + std::to_string(t.unit) + " ms (up to " +
            std::to_string(off) + " ms off)";
    else if (*low != *high)
        t.lost = "frame delays of " + range + " kept by showing frames " + std::to_string(t.unit) + " ms at a time";
    return t;
}

// The 8-bit palette as it follows the frames.
struct Palette {
    std::array<Colour, 256> entries{};
    std::array<bool, 256> used{};
    ColourTable index; // the colours in use and their entries
};

// Gives the colours of a frame their entries: those already in use keep
// theirs, new ones take free entries (0 last, unless for black).  Returns
// the entries that changed.
std::vector<uint8_t> assign(Palette& p, const ColourTable& colours)
{
    ColourTable kept;
    std::array<bool, 256> taken{};
    for (uint32_t colour : p.index.colours)
        if (colours.contains(colour)) {
            const uint8_t entry = p.index.entry(colour);
            kept.put(colour, entry);
            taken[entry] = true;
        }
    std::vector<uint8_t> freeentries;
    for (int i = 1; i < 256; i++)
        if (!taken[static_cast<size_t>(i)]) freeentries.push_back(static_cast<uint8_t>(i));
    if (!taken[0]) {
        if (colours.contains(0) && !kept.contains(0))
            freeentries.insert(freeentries.begin(), 0);
        else
            freeentries.push_back(0);
    }
    std::vector<uint32_t> added;
    for (uint32_t c : colours.colours)
        if (!kept.contains(c)) added.push_back(c);
    std::sort(added.begin(), added.end()); // the same file from the same input
    if (std::find(added.begin(), added.end(), 0u) != added.end()) {
        added.erase(std::find(added.begin(), added.end(), 0u));
        added.insert(added.begin(), 0u);
    }
    std::vector<uint8_t> changed;
    size_t next = 0;
    for (uint32_t c : added) {
        const uint8_t e = freeentries[next++];
        kept.put(c, e);
        const Colour colour{static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
        if (!p.used[e] || p.entries[e] != colour) changed.push_back(e);
        p.entries[e] = colour;
        p.used[e] = true;
    }
    std::sort(changed.begin(), changed.end());
    p.index = std::move(kept);
    return changed;
}

// A COLOR_256 body with the changed entries, one packet per run of them.
Bytes palettechunk(const Palette& p, const std::vector<uint8_t>& changed)
{
    std::vector<flic::ColourPacket> packets;
    int end = 0; // entry after the last packet
    for (size_t i = 0; i < changed.size();) {
        size_t j = i;
        while (j + 1 < changed.size() && changed[j + 1] == changed[j] + 1) j++;
        flic::ColourPacket packet;
        packet.skip = static_cast<uint8_t>(changed[i] - end);
        for (size_t k = changed[i]; k <= changed[j]; k++) packet.colours.push_back(p.entries[k]);
        end = changed[j] + 1;
        packets.push_back(std::move(packet));
        i = j + 1;
    }
    return flic::chunk(flic::COLOR_256, flic::palettebody(packets));
}

// The frame in entries of the palette: every pixel of the first; of a
// later one (`before`), those in `changed`, the others keep theirs.
flic::Picture indexed(const Palette& p, const std::vector<uint32_t>& keys, const flic::Picture* before,
                      const std::vector<uint32_t>& changed, uint32_t w, uint32_t h)
{
    uint32_t last = ~0u;
    uint8_t entry = 0;
    auto of = [&](uint32_t colour) {
        if (colour != last) {
            last = colour;
            entry = p.index.entry(colour);
        }
        return entry;
    };
    if (!before) {
        flic::Picture out = flic::blank(static_cast<uint16_t>(w), static_cast<uint16_t>(h), 1);
        for (size_t i = 0; i < keys.size(); i++) out.pixels[i] = of(keys[i]);
        return out;
    }
    flic::Picture out = *before;
    for (const uint32_t i : changed) out.pixels[i] = of(keys[i]);
    return out;
}

flic::Picture bgr(const std::vector<uint32_t>& keys, uint32_t w, uint32_t h)
{
    flic::Picture out = flic::blank(static_cast<uint16_t>(w), static_cast<uint16_t>(h), 3);
    for (size_t i = 0; i < keys.size(); i++) {
        out.pixels[3 * i] = static_cast<uint8_t>(keys[i]);
        out.pixels[3 * i + 1] = static_cast<uint8_t>(keys[i] >> 8);
        out.pixels[3 * i + 2] = static_cast<uint8_t>(keys[i] >> 16);
    }
    return out;
}

// The smaller of a delta chunk and a whole frame; none when nothing changed.
// (The whole frame is made only where it may be the smaller: a delta no
// larger than the fewest bytes its runs can take wins without it.)
void pixelchunk(std::vector<Bytes>& chunks, const flic::Picture& before, const flic::Picture& after)
{
    if (before.pixels == after.pixels) return;
    const bool eight = after.bpp == 1;
    Bytes delta = eight ? flic::deltaflc(before, after) : flic::dtalc(before, after);
    if (delta.size() > flic::runbytesatleast(after)) {
        Bytes whole = eight ? flic::brun(after) : flic::dtabrun(after);
        if (whole.size() < delta.size()) {
            chunks.push_back(flic::chunk(eight ? flic::BRUN : flic::DTA_BRUN, whole));
            return;
        }
    }
    chunks.push_back(flic::chunk(eight ? flic::DELTA_FLC : flic::DTA_LC, delta));
}

// The frames as FLC records, 8-bit or 24-bit, with the ring frame.
enum class Written { done, toomanycolours, failed };
Written records(FrameSource& frames, uint32_t w, uint32_t h, bool eight, const Timing& t, flic::Animation& a,
                Report& report)
{
    a.records.clear();
    const size_t pixels = static_cast<size_t>(w) * h;
    std::vector<uint32_t> keys(pixels), beforekeys(pixels), changedpixels;
    changedpixels.reserve(pixels);
    Census census;
    Palette palette, firstpalette;
    flic::Picture first, previous;
    for (size_t k = 0; k < frames.count; k++) {
        const Bytes* frame = frames.next(report);
        if (!frame) return Written::failed;
        overblackkeys(frame->data(), keys.data(), pixels);
        std::vector<Bytes> chunks;
        flic::Picture picture;
        if (eight) {
            changedpixels.clear();
            if (k > 0)
                for (uint32_t i = 0; i < pixels; i++)
                    if (keys[i] != beforekeys[i]) changedpixels.push_back(i);
            if (!(k == 0 ? census.first(keys) : census.change(changedpixels, beforekeys, keys)))
                return Written::toomanycolours;
            const std::vector<uint8_t> changed = assign(palette, census.colours());
            picture = indexed(palette, keys, k ? &previous : nullptr, changedpixels, w, h);
            if (k == 0) {
                std::vector<Colour> all(palette.entries.begin(), palette.entries.end());
                chunks.push_back(flic::chunk(flic::COLOR_256, flic::palettebody(all)));
                firstpalette = palette;
            } else if (!changed.empty()) {
                chunks.push_back(palettechunk(palette, changed));
            }
        } else {
            picture = bgr(keys, w, h);
        }
        if (k == 0) {
            chunks.push_back(eight ? flic::chunk(flic::BRUN, flic::brun(picture))
                                   : flic::chunk(flic::DTA_BRUN, flic::dtabrun(picture)));
            first = picture;
        } else {
            pixelchunk(chunks, previous, picture);
        }
        a.records.push_back(flic::frame(chunks));
        for (uint32_t r = 1; r < t.ticks[k]; r++) a.records.push_back(flic::frame({}));
        previous = std::move(picture);
        std::swap(keys, beforekeys);
    }
    // The ring frame: from the last picture back to the first.
    std::vector<Bytes> ring;
    if (eight) {
        std::vector<uint8_t> changed;
        for (int i = 0; i < 256; i++)
            if (palette.entries[static_cast<size_t>(i)] != firstpalette.entries[static_cast<size_t>(i)])
                changed.push_back(static_cast<uint8_t>(i));
        palette = firstpalette;
        if (!changed.empty()) ring.push_back(palettechunk(palette, changed));
    }
    pixelchunk(ring, previous, first);
    a.records.push_back(flic::frame(ring));
    return Written::done;
}

} // namespace

bool writeflc(Movie& m, Bytes& out, std::string& what, Report& report)
{
    const uint32_t w = m.width, h = m.height;
    if (w > flcwidth || h > flcheight)
        return report.fail("too large for the viewer's screens: " + sizetext(w, h) + " (animations of at most " +
                           sizetext(flcwidth, flcheight) + ")");
    if (m.count() >= maxframes)
        return report.fail("too many frames: " + std::to_string(m.count()) + " (at most " +
                           std::to_string(maxframes - 1) + ")");
    const Timing t = timing(m.delays);
    flic::Animation a;
    a.magic = selfshow::flcmagic;
    a.width = static_cast<uint16_t>(w);
    a.height = static_cast<uint16_t>(h);
    a.speed = t.unit;
    // 8-bit as long as every frame has at most 256 colours; from the first
    // that has more, all again in 24 bits.
    FrameSource frames = takeframes(m);
    bool eight = w <= flc8width && h <= flc8height;
    try {
        Written written = records(frames, w, h, eight, t, a, report);
        if (written == Written::toomanycolours) {
            eight = false;
            frames.rewind();
            written = records(frames, w, h, eight, t, a, report);
        }
        if (written != Written::done) return false;
    } catch (const std::exception& e) {
        return report.fail(std::string("cannot be written as FLC: ") + e.what());
    }
    if (!t.lost.empty()) report.notes.push_back(t.lost);
    a.depth = eight ? 8 : 24;
    a.frames = static_cast<uint16_t>(a.records.size() - 1);
    out = flic::file(a);
    what = eight ? "8-bit FLC" : "24-bit FLC";
    return true;
}

} // namespace tools::convert
