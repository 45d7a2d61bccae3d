// Fitting: a picture or an animation scaled down, its shape kept, so that
// the viewer shows all of it on the largest screen it gives such a picture,
// or so that it lies within the viewer's limits.
#include "tools/prepare/steps/resample.h"
#include "tools/prepare/steps/steps.h"
#include "tools/prepare/writers/writers.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace tools::convert {
namespace {

// What the viewer holds of a still: rows of at most this many bytes, and
// this many rows.
constexpr uint32_t maxrow = 65534, maxheight = 65535;

std::string fits(Screen s) { return "the " + sizetext(s.width, s.height) + " screen"; }
const char* const limited = "the viewer's limits of 65534 bytes a row and 65535 rows";

bool within(uint32_t w, uint32_t h, Screen s) { return w <= s.width && h <= s.height; }

// Taken side by side, so the result can have the width of one and the height of the other:
// 1024x768 and 800x1000 give 800x768.
Screen smaller(Screen a, Screen b) { return {std::min(a.width, b.width), std::min(a.height, b.height)}; }

// The largest picture of this kind whose rows the viewer holds.
Screen limits(const Still& s) { return {maxrow / static_cast<uint32_t>(s.bpp()), maxheight}; }

// Expects one index byte a pixel. The change of kind also changes bpp(), so limits() must be asked
// again afterwards.
void torgb(Still& s)
{
    const size_t pixels = static_cast<size_t>(s.width) * s.height;
    Bytes rgb(pixels * 3);
    for (size_t i = 0; i < pixels; i++) {
        const uint8_t index = s.pixels[i];
        // An index past the end of the palette becomes black instead of reading outside it.
        const Colour c = index < s.palette.size() ? s.palette[index] : Colour{0, 0, 0};
        std::memcpy(&rgb[3 * i], c.data(), 3);
    }
    s.pixels = std::move(rgb);
    s.palette.clear();
    s.kind = Still::Kind::rgb;
}

// A palette picture scaled down by picking the pixel nearest to each
// output pixel's centre: its colours stay those of its palette.
void pick(Still& s, Screen to)
{
    Bytes out(static_cast<size_t>(to.width) * to.height);
    for (uint32_t y = 0; y < to.height; y++) {
        // The centre of row y, (y + 1/2) x height / to.height, in whole numbers: 10 rows brought
        // to 4 take rows 1, 3, 6 and 8. The result stays below s.height even for the last row; 64
        // bits keep the product from overflowing.
        const size_t sy = (static_cast<uint64_t>(y) * 2 + 1) * s.height / (2 * static_cast<uint64_t>(to.height));
        for (uint32_t x = 0; x < to.width; x++) {
            const size_t sx = (static_cast<uint64_t>(x) * 2 + 1) * s.width / (2 * static_cast<uint64_t>(to.width));
            out[static_cast<size_t>(y) * to.width + x] = s.pixels[sy * s.width + sx];
        }
    }
    s.pixels = std::move(out);
}

// Replaces the pixels only once the scaling has succeeded; the width and height beside them are
// left to the caller. The resampler takes 3 or 4 channels, so palette indexes must not come here.
bool scaledown(Bytes& pixels, uint32_t w, uint32_t h, int channels, Screen to, Report& report,
               const Boxes* boxes = nullptr)
{
    Bytes out;
    // Only this allocation needs catching: resample turns its own bad_alloc into false.
    try {
        out.resize(static_cast<size_t>(to.width) * to.height * static_cast<size_t>(channels));
    } catch (const std::bad_alloc&) {
        return report.fail("out of memory to scale it");
    }
    if (!resample(pixels.data(), w, h, channels, out.data(), to.width, to.height, boxes))
        return report.fail("out of memory to scale it");
    pixels = std::move(out);
    return true;
}

} // namespace

// Fills the screen along the side that limits the picture and rounds the other to the nearest
// pixel, but to no less than 1. It would enlarge a smaller picture too, so callers test within()
// first.
Screen fitted(uint32_t w, uint32_t h, Screen screen)
{
    // Compares the shapes by cross-multiplying, without division: for 3000x1000 on 1024x768,
    // 2304000 > 1024000, so the width limits it and the height is (1024000 + 1500) / 3000 = 341.
    if (static_cast<uint64_t>(w) * screen.height > static_cast<uint64_t>(h) * screen.width)
        return {screen.width,
                static_cast<uint32_t>(std::max<uint64_t>(1, (static_cast<uint64_t>(h) * screen.width + w / 2) / w))};
    return {static_cast<uint32_t>(std::max<uint64_t>(1, (static_cast<uint64_t>(w) * screen.height + h / 2) / h)),
            screen.height};
}

// Answers from the dimensions alone what fit() tests first. A palette picture that fit() would
// keep at its size but turn into RGB gets false.
bool fitsasitis(uint32_t w, uint32_t h, bool palette, uint32_t bpp, const Screens& screens, bool fullsize)
{
    const Screen limit{maxrow / bpp, maxheight};
    if (fullsize) return within(w, h, limit);
    const Screen screen = palette ? screens.palette : screens.rgb();
    return within(w, h, smaller(screen, limit));
}

// For full size the empty Screen stands for no box. Otherwise the row limit is that of 3 bytes a
// pixel, 65534 / 3 = 21844 pixels.
Screen fitbox(const Screens& screens, bool fullsize)
{
    if (fullsize) return {};
    return smaller(screens.rgb(), {maxrow / 3, maxheight});
}

// Compares the picture as it is shown with the box, but answers in the file's own axes, since the
// turning comes after decoding.
Screen decodesize(uint32_t w, uint32_t h, int orientation, Screen box)
{
    const bool turned = orientation >= 5 && orientation <= 8;
    const uint32_t shownw = turned ? h : w, shownh = turned ? w : h;
    if (box.none() || within(shownw, shownh, box)) return {w, h};
    const Screen to = fitted(shownw, shownh, box);
    // Half as much again as the fitted size, never more than the file has. A 4000x3000 file of
    // orientation 6 in a 1024x768 box is shown at 576x768, so 1152x864 is asked for.
    const auto margin = [](uint32_t fit, uint32_t own) { return std::min(own, fit + (fit + 1) / 2); };
    return turned ? Screen{margin(to.height, w), margin(to.width, h)}
                  : Screen{margin(to.width, w), margin(to.height, h)};
}

namespace {

// A picture its reader decoded at a reduced scale: scaled from there to
// the size its file's would be fitted to.
bool fitreduced(Still& s, const Screens& screens, Scaling& scaling, Report& report)
{
    // The target comes from the file's size, not the decoded one, so the reduction does not alter
    // the final dimensions.
    const uint32_t w = s.filewidth, h = s.fileheight;
    const Screen box = fitbox(screens, false);
    const Screen to = within(w, h, box) ? Screen{w, h} : fitted(w, h, box);
    if (to.width != w || to.height != h) {
        const Screen screen = screens.rgb();
        scaling = {w, h, box.width == screen.width && box.height == screen.height ? fits(screen) : limited};
    }
    // Not rounded, because the last box may be cut short: 1001 pixels reduced by 8 are 125.125
    // boxes in 126 decoded columns.
    const Boxes boxes{static_cast<double>(w) / s.reduction, static_cast<double>(h) / s.reduction};
    if (!scaledown(s.pixels, s.width, s.height, static_cast<int>(s.bpp()), to, report, &boxes)) return false;
    s.width = to.width;
    s.height = to.height;
    // With the reduction cleared, a later fit() treats this as an ordinary picture.
    s.filewidth = s.fileheight = 0;
    s.reduction = 1;
    return true;
}

} // namespace

bool fit(Still& s, const Screens& screens, bool fullsize, Scaling& scaling, Report& report)
{
    scaling = {};
    // Comes before the full-size test, so a reduced picture is fitted to the screen whatever
    // fullsize says.
    if (s.reduction > 1) return fitreduced(s, screens, scaling, report);
    if (fullsize) {
        if (within(s.width, s.height, limits(s))) return true;
        return report.fail("too large for the viewer at full size: " + sizetext(s.width, s.height) + ", rows of " +
                           std::to_string(s.rowbytes()) + " bytes (at most " + std::to_string(maxrow) + " bytes and " +
                           std::to_string(maxheight) + " rows); without --full-size it is scaled to fit the screen");
    }
    const bool truecolour = !screens.truecolour.none();
    Screen screen = s.kind == Still::Kind::palette ? screens.palette : screens.rgb();
    if (within(s.width, s.height, smaller(screen, limits(s)))) return true;
    if (s.kind == Still::Kind::palette && truecolour) {
        // Larger than the 256-colour screen: as RGB on a true-colour one.
        torgb(s);
        screen = screens.truecolour;
        if (within(s.width, s.height, smaller(screen, limits(s)))) return true;
    }
    // Asked anew, as torgb may have changed the bytes a pixel takes.
    const Screen box = smaller(screen, limits(s));
    const Screen to = fitted(s.width, s.height, box);
    scaling = {s.width, s.height, box.width == screen.width && box.height == screen.height ? fits(screen) : limited};
    // Still a palette only where there is no true-colour screen; indexes cannot be averaged, so
    // pixels are picked.
    if (s.kind == Still::Kind::palette)
        pick(s, to);
    else if (!scaledown(s.pixels, s.width, s.height, static_cast<int>(s.bpp()), to, report))
        return false;
    // Set last: both ways of scaling read the old size.
    s.width = to.width;
    s.height = to.height;
    return true;
}

bool fit(Movie& m, const Screens& screens, bool fullsize, Scaling& scaling, Report& report)
{
    scaling = {};
    const Screen limit{flcwidth, flcheight};
    if (fullsize) {
        if (within(m.width, m.height, limit)) return true;
        return report.fail("too large for the viewer's screens at full size: " + sizetext(m.width, m.height) +
                           " (animations of at most " + sizetext(limit.width, limit.height) +
                           "); without --full-size it is scaled to fit the screen");
    }
    const Screen screen = screens.rgb();
    const Screen box = smaller(screen, limit);
    if (within(m.width, m.height, box)) return true;
    const Screen to = fitted(m.width, m.height, box);
    scaling = {m.width, m.height, fits(box)};
    // The old size is copied for the frames' scaling, as the movie's own is overwritten before
    // eachframe is called.
    const uint32_t w = m.width, h = m.height;
    m.width = to.width;
    m.height = to.height;
    return eachframe(
        m, [w, h, to](Bytes& f, Report& r) { return scaledown(f, w, h, 4, to, r); }, report);
}

} // namespace tools::convert
