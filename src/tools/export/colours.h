// The colours of a frame for a palette format: the distinct colours a part
// of a screen holds, and a palette of at most 256 for one that holds more.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/machine.h"
#include "tools/export/record.h"

namespace tools::exporting {

// Up to 256 distinct 24-bit colours, each with its index in the order first
// seen: an open-addressed table four times larger than it can get.
class Colours {
public:
    // The colour's index, the colour added when it is new and `limit`
    // allows one more; -1 when it does not.
    int add(uint32_t rgb, size_t limit)
    {
        size_t slot = hash(rgb);
        while (keys_[slot] != 0) {
            if (keys_[slot] == rgb + 1) return values_[slot];
            slot = (slot + 1) & (slots - 1);
        }
        if (list_.size() >= limit) return -1;
        keys_[slot] = rgb + 1;
        values_[slot] = static_cast<uint8_t>(list_.size());
        list_.push_back(rgb);
        return values_[slot];
    }
    int find(uint32_t rgb) const
    {
        for (size_t slot = hash(rgb); keys_[slot] != 0; slot = (slot + 1) & (slots - 1))
            if (keys_[slot] == rgb + 1) return values_[slot];
        return -1;
    }
    size_t size() const { return list_.size(); }
    const std::vector<uint32_t>& list() const { return list_; }

private:
    static constexpr size_t slots = 1024;
    static size_t hash(uint32_t rgb) { return (rgb * 0x9E3779B1u) >> 22; }
    std::array<uint32_t, slots> keys_{}; // colour + 1; 0: empty
    std::array<uint8_t, slots> values_{};
    std::vector<uint32_t> list_;
};

inline uint32_t rgbat(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
}

// The colours of the pixels of the rectangle `r` of `after` that differ from
// `before` (all of them without one) added to `colours`, up to `limit`
// there; false when there are more.  `changed` counts those pixels.
bool changedcolours(const pc::Image* before, const pc::Image& after, const Rect& r, size_t limit, Colours& colours,
                    size_t& changed);

// The entries in `palette` (which has every colour of the changed pixels)
// of the pixels of the rectangle, a row of r.width after another: a pixel
// that did not change is `transparent`, unless the pixel before it in its
// row has its colour (a longer run compresses better).
void paletteindices(const pc::Image* before, const pc::Image& after, const Rect& r, const Colours& palette,
                    uint8_t transparent, uint8_t* out);

// A palette of at most 256 colours for RGBA pixels (alpha 0: pixels left
// transparent, given one entry of their own) and every pixel's index in
// it; false when the quantiser fails.
struct Quantised {
    std::vector<std::array<uint8_t, 3>> palette;
    int transparent = -1; // the entry of the transparent pixels, -1: none
    std::vector<uint8_t> indices;
};
bool quantise(const uint8_t* rgba, uint32_t width, uint32_t height, Quantised& out);

} // namespace tools::exporting
