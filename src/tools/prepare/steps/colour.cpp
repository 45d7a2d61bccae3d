// Colour: every picture brought to 8-bit sRGB in one of the kinds the
// writers take (rgb, rgba, palette), through its colour space where it has
// one (profiles.h).
//
// The viewer applies a PNG's gAMA itself (sample^(1 / (gamma x 2.2)), or
// what /GA gives), so a gAMA alone is left to it: a still keeps it for the
// PNG it is written into, and where cHRM says the primaries are not sRGB's
// only the primaries are converted, in the file's own gamma.  An animation
// has no gamma of its own in an FLC: the viewer's rule is applied to it
// here.
#include "tools/prepare/steps/profiles.h"
#include "tools/prepare/steps/steps.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace tools::convert {
namespace {

// sRGB's chromaticities as PNG's cHRM gives them (x 100000): D65, red,
// green, blue.
constexpr std::array<uint32_t, 8> srgbchromaticities = {31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000};

bool srgbprimaries(const std::array<uint32_t, 8>& c)
{
    for (size_t i = 0; i < c.size(); i++)
        if (std::abs(static_cast<int64_t>(c[i]) - srgbchromaticities[i]) > 200) return false;
    return true;
}

Layout layoutof(const Still& s)
{
    const bool deep = s.depth == 16;
    switch (s.kind) {
    case Still::Kind::rgba: return deep ? Layout::rgba16 : Layout::rgba8;
    case Still::Kind::grey: return deep ? Layout::grey16 : Layout::grey8;
    case Still::Kind::cmyk: return Layout::cmyk8;
    default: return deep ? Layout::rgb16 : Layout::rgb8;
    }
}

uint8_t div255(unsigned v) { return static_cast<uint8_t>((v + 127) / 255); }

// The samples as they are, in 8-bit RGB or RGBA: 16-bit ones by their most
// significant byte (as the viewer takes them), grey spread to the three
// channels, inks as (255 - C) x (255 - K) / 255.
void plain(Still& s)
{
    const size_t pixels = static_cast<size_t>(s.width) * s.height;
    if (s.depth == 16) {
        const size_t n = pixels * s.channels();
        const auto* wide = reinterpret_cast<const uint16_t*>(s.pixels.data());
        Bytes narrow(n);
        for (size_t i = 0; i < n; i++) {
            uint16_t v;
            std::memcpy(&v, wide + i, 2);
            narrow[i] = static_cast<uint8_t>(v >> 8);
        }
        s.pixels = std::move(narrow);
        s.depth = 8;
    }
    if (s.kind == Still::Kind::grey) {
        Bytes rgb(pixels * 3);
        for (size_t i = 0; i < pixels; i++) std::memset(&rgb[3 * i], s.pixels[i], 3);
        s.pixels = std::move(rgb);
        s.kind = Still::Kind::rgb;
    } else if (s.kind == Still::Kind::cmyk) {
        Bytes rgb(pixels * 3);
        for (size_t i = 0; i < pixels; i++) {
            const uint8_t* q = &s.pixels[4 * i];
            for (int c = 0; c < 3; c++) rgb[3 * i + static_cast<size_t>(c)] = div255((255u - q[c]) * (255u - q[3]));
        }
        s.pixels = std::move(rgb);
        s.kind = Still::Kind::rgb;
    }
}

// What is left for the viewer once the samples are converted: the gamma
// when only the primaries were.
ColourSpace leftover(const ColourSpace& c, bool primariesonly)
{
    ColourSpace left;
    if (primariesonly || (c.icc.empty() && !c.hascicp && !c.haschromaticities)) left.gamma = c.gamma;
    return left;
}

// cHRM with a gAMA converts only the primaries: what is asked of the engine.
bool primariesonly(const ColourSpace& c) { return !c.hascicp && c.icc.empty() && c.haschromaticities && c.gamma != 0; }

// Says what the conversion did, or why it could not be made.
void tell(Report& report, const Conversion& c)
{
    if (c.ok()) report.notes.push_back("converted its colours from " + c.source() + " to sRGB");
    if (!c.warning().empty()) report.notes.push_back("warning: " + c.warning() + "; its colours are taken as sRGB");
}

// The viewer's gamma correction of a PNG, for an animation: the file's
// gamma against a display exponent of 2.2.
void applygamma(Bytes& rgba, uint32_t gamma)
{
    if (gamma == 0 || gamma == 45455) return;
    std::array<uint8_t, 256> table{};
    const double e = 1 / (gamma / 100000.0 * 2.2);
    for (int i = 0; i < 256; i++)
        table[static_cast<size_t>(i)] =
            static_cast<uint8_t>(std::lround(std::clamp(255 * std::pow(i / 255.0, e), 0.0, 255.0)));
    for (size_t i = 0; i < rgba.size(); i += 4)
        for (size_t k = 0; k < 3; k++) rgba[i + k] = table[rgba[i + k]];
}

} // namespace

bool needscolourwork(const ColourSpace& c)
{
    if (c.hascicp) return !((c.primaries == 1 || c.primaries == 2) && (c.transfer == 13 || c.transfer == 2));
    if (!c.icc.empty()) return !describessrgb(c.icc);
    return c.haschromaticities && !srgbprimaries(c.chromaticities);
}

void colour(Still& s, Report& report)
{
    ColourSpace space = s.colour;
    if (space.haschromaticities && srgbprimaries(space.chromaticities)) space.haschromaticities = false;
    const bool primaries = primariesonly(space);
    if (s.kind == Still::Kind::palette) {
        Conversion c(space, Layout::rgb8, primaries);
        tell(report, c);
        if (c.ok()) {
            Bytes in, out(s.palette.size() * 3);
            for (const Colour& e : s.palette) in.insert(in.end(), e.begin(), e.end());
            c.run(in.data(), out.data(), s.palette.size());
            for (size_t i = 0; i < s.palette.size(); i++) std::memcpy(s.palette[i].data(), &out[3 * i], 3);
        }
        s.colour = leftover(space, primaries && c.ok());
        return;
    }
    const Layout layout = layoutof(s);
    Conversion c(space, layout, primaries);
    tell(report, c);
    if (c.ok()) {
        const bool alpha = s.kind == Still::Kind::rgba;
        Bytes out(static_cast<size_t>(s.width) * s.height * (alpha ? 4 : 3));
        c.run(s.pixels.data(), out.data(), static_cast<size_t>(s.width) * s.height);
        s.pixels = std::move(out);
        s.kind = alpha ? Still::Kind::rgba : Still::Kind::rgb;
        s.depth = 8;
    } else {
        plain(s);
    }
    s.colour = leftover(space, primaries && c.ok());
}

void colour(Movie& m, Report& report)
{
    ColourSpace space = m.colour;
    if (space.haschromaticities && srgbprimaries(space.chromaticities)) space.haschromaticities = false;
    const bool primaries = primariesonly(space);
    auto c = std::make_shared<const Conversion>(space, Layout::rgba8, primaries);
    tell(report, *c);
    const uint32_t gamma = leftover(space, primaries && c->ok()).gamma;
    m.colour = {};
    if (!c->ok() && (gamma == 0 || gamma == 45455)) return;
    eachframe(
        m,
        [c, gamma](Bytes& f, Report&) {
            if (c->ok()) c->run(f.data(), f.data(), f.size() / 4);
            applygamma(f, gamma);
            return true;
        },
        report);
}

} // namespace tools::convert
