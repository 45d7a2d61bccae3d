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
#include <numeric>
#include <stdexcept>

namespace tools::convert {
namespace {

constexpr uint32_t maxframes = maxmovieframes + 1; // frames of the file, repeats included
constexpr uint32_t maxunit = 65535;                // the header's delay in milliseconds

uint32_t key(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2]; }

// Colours with an entry each, in a flat table: open addressing over 1024
// slots, room for the 257 colours that tell a frame has too many (no more
// are ever put in).
struct ColourTable {
    std::array<uint32_t, 1024> slots{}; // colour + 1; 0: free
    std::array<uint8_t, 1024> entries{};
    std::vector<uint32_t> colours; // in the order they came

    static uint32_t hash(uint32_t c) { return (c * 2654435761u) >> 22; }
    // The slot of colour c, or the free one where it would go.
    uint32_t slot(uint32_t c) const
    {
        uint32_t i = hash(c);
        while (slots[i] != 0 && slots[i] != c + 1) i = (i + 1) & 1023;
        return i;
    }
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

bool fits256(const Bytes& rgb)
{
    ColourTable seen;
    uint32_t last = ~0u; // (most pixels have the colour of the one before)
    for (size_t i = 0; i < rgb.size(); i += 3) {
        const uint32_t c = key(&rgb[i]);
        if (c == last) continue;
        last = c;
        seen.put(c);
        if (seen.colours.size() > 256) return false;
    }
    return true;
}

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
std::vector<uint8_t> assign(Palette& p, const Bytes& rgb)
{
    ColourTable colours;
    uint32_t last = ~0u;
    for (size_t i = 0; i < rgb.size(); i += 3) {
        const uint32_t c = key(&rgb[i]);
        if (c != last) colours.put(c);
        last = c;
    }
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

flic::Picture indexed(const Palette& p, const Bytes& rgb, const flic::Picture* before, const Bytes* beforergb,
                      uint32_t w, uint32_t h)
{
    flic::Picture out = flic::blank(static_cast<uint16_t>(w), static_cast<uint16_t>(h), 1);
    for (size_t i = 0; i < static_cast<size_t>(w) * h; i++) {
        // A pixel that keeps its colour keeps its entry.
        const uint32_t colour = key(&rgb[3 * i]);
        if (before && colour == key(&(*beforergb)[3 * i]))
            out.pixels[i] = before->pixels[i];
        else
            out.pixels[i] = p.index.entry(colour);
    }
    return out;
}

flic::Picture bgr(const Bytes& rgb, uint32_t w, uint32_t h)
{
    flic::Picture out = flic::blank(static_cast<uint16_t>(w), static_cast<uint16_t>(h), 3);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        out.pixels[i] = rgb[i + 2];
        out.pixels[i + 1] = rgb[i + 1];
        out.pixels[i + 2] = rgb[i];
    }
    return out;
}

// The smaller of a delta chunk and a whole frame; none when nothing changed.
void pixelchunk(std::vector<Bytes>& chunks, const flic::Picture& before, const flic::Picture& after)
{
    if (before.pixels == after.pixels) return;
    const bool eight = after.bpp == 1;
    Bytes delta = eight ? flic::deltaflc(before, after) : flic::dtalc(before, after);
    Bytes whole = eight ? flic::brun(after) : flic::dtabrun(after);
    if (delta.size() <= whole.size())
        chunks.push_back(flic::chunk(eight ? flic::DELTA_FLC : flic::DTA_LC, delta));
    else
        chunks.push_back(flic::chunk(eight ? flic::BRUN : flic::DTA_BRUN, whole));
}

} // namespace

bool writeflc(Movie& m, Bytes& out, std::string& what, Report& report)
{
    const uint32_t w = m.width, h = m.height;
    if (w > flcwidth || h > flcheight)
        return report.fail("too large for the viewer's screens: " + std::to_string(w) + "x" + std::to_string(h) +
                           " (animations of at most " + std::to_string(flcwidth) + "x" + std::to_string(flcheight) +
                           ")");
    if (m.frames.size() >= maxframes)
        return report.fail("too many frames: " + std::to_string(m.frames.size()) + " (at most " +
                           std::to_string(maxframes - 1) + ")");
    // Over black, one frame at a time, giving back the RGBA as it goes.
    std::vector<Bytes> frames;
    frames.reserve(m.frames.size());
    bool eight = w <= flc8width && h <= flc8height;
    for (Bytes& f : m.frames) {
        Bytes rgb(static_cast<size_t>(w) * h * 3);
        overblack(f.data(), rgb.data(), static_cast<size_t>(w) * h);
        Bytes().swap(f);
        eight = eight && fits256(rgb);
        frames.push_back(std::move(rgb));
    }
    const Timing t = timing(m.delays);
    if (!t.lost.empty()) report.notes.push_back(t.lost);

    flic::Animation a;
    a.magic = selfshow::flcmagic;
    a.width = static_cast<uint16_t>(w);
    a.height = static_cast<uint16_t>(h);
    a.depth = eight ? 8 : 24;
    a.speed = t.unit;
    try {
        Palette palette;
        flic::Picture first, previous;
        Palette firstpalette;
        for (size_t k = 0; k < frames.size(); k++) {
            std::vector<Bytes> chunks;
            flic::Picture picture;
            if (eight) {
                const std::vector<uint8_t> changed = assign(palette, frames[k]);
                picture = indexed(palette, frames[k], k ? &previous : nullptr, k ? &frames[k - 1] : nullptr, w, h);
                if (k == 0) {
                    std::vector<Colour> all(palette.entries.begin(), palette.entries.end());
                    chunks.push_back(flic::chunk(flic::COLOR_256, flic::palettebody(all)));
                    firstpalette = palette;
                } else if (!changed.empty()) {
                    chunks.push_back(palettechunk(palette, changed));
                }
            } else {
                picture = bgr(frames[k], w, h);
            }
            if (k == 0) {
                chunks.push_back(eight ? flic::chunk(flic::BRUN, flic::brun(picture))
                                       : flic::chunk(flic::DTA_BRUN, flic::dtabrun(picture)));
                first = picture;
            } else {
                pixelchunk(chunks, previous, picture);
                Bytes().swap(frames[k - 1]);
            }
            a.records.push_back(flic::frame(chunks));
            for (uint32_t r = 1; r < t.ticks[k]; r++) a.records.push_back(flic::frame({}));
            previous = std::move(picture);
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
    } catch (const std::exception& e) {
        return report.fail(std::string("cannot be written as FLC: ") + e.what());
    }
    a.frames = static_cast<uint16_t>(a.records.size() - 1);
    out = flic::file(a);
    what = eight ? "8-bit FLC" : "24-bit FLC";
    return true;
}

} // namespace tools::convert
