// The steps between the readers and the payload writers, in the order a
// picture goes through them: orientation, colour, alpha, fitting.
#pragma once

#include "tools/prepare/picture.h"
#include "tools/prepare/prepare.h"

namespace tools::convert {

// 1. Orientation: the picture turned and mirrored as its orientation says.
void orient(Still& s);

// 2. Colour: the samples brought to 8-bit sRGB (rgb, rgba or palette) from
// what their colour space says (picture.h).  What cannot be converted (a
// profile that cannot be read, or of another colour space than the
// samples) is taken as sRGB with a warning in report.notes.  Afterwards
// `colour` holds at most a gamma, for the viewer to apply: a still keeps its
// gAMA for the PNG it is written into; an animation has it applied here, as
// the viewer would apply it to a still.
void colour(Still& s, Report& report);
void colour(Movie& m, Report& report);
// Whether a colour space asks for its samples to be changed before the
// viewer shows them (a gAMA alone does not: the viewer applies it).
bool needscolourwork(const ColourSpace& c);
// Whether this build converts colour spaces (the browser's takes every
// picture as sRGB).
bool colourmanaged();

// 3. Alpha: RGBA whose every pixel is opaque becomes RGB.
void dropopaquealpha(Still& s);
// Whether every pixel is opaque (any kind and depth).
bool allopaque(const Still& s);

// 4. Fitting: a picture larger than the screen the viewer gives it scaled
// down to fit that screen, keeping its shape (one its reader decoded at a
// reduced scale, picture.h, scaled from there); with `fullsize` only what the
// viewer cannot hold (then refused).  The viewer's limits: rows of at most
// 65534 bytes and 65535 rows for a still, animations of at most 1280x1024.
// A palette picture larger than the 256-colour screen but within the
// true-colour one becomes RGB at its size; scaled, it becomes RGB too, or
// keeps its palette (picked pixels) where the machine has no true-colour
// screen.  False with report.error when the picture cannot be shown.
struct Scaling {
    uint32_t fromwidth = 0, fromheight = 0; // 0: not scaled
    std::string fits;                       // what it was scaled to fit: "the 1280x1024 screen"
};
bool fit(Still& s, const Screens& screens, bool fullsize, Scaling& scaling, Report& report);
bool fit(Movie& m, const Screens& screens, bool fullsize, Scaling& scaling, Report& report);
// Whether fit leaves a picture of this size as it is: a palette picture
// (or one the viewer shows in 256 colours), or a true-colour one, of `bpp`
// bytes a pixel as the viewer stores it.
bool fitsasitis(uint32_t w, uint32_t h, bool palette, uint32_t bpp, const Screens& screens, bool fullsize);
// The size that keeps the shape of w x h and lies within the screen.
Screen fitted(uint32_t w, uint32_t h, Screen screen);
// What fit fits a true-colour picture into (after the colour step every
// picture but a palette one is): the largest screen within the viewer's
// limits; none with `fullsize`.
Screen fitbox(const Screens& screens, bool fullsize);
// The smallest size a reader may decode a true-colour picture of w x h
// pixels at, as its file stores them (to be turned as `orientation` says
// to be seen), where fit fits it into `box`: one and a half times the size
// fit scales it to (at most w x h), turned back to the file's orientation;
// w x h where fit keeps it as it is, or `box` is none.  A reader decoding
// at a reduced scale averages boxes of pixels as its file codes them, in
// their gamma, which darkens fine bright detail where fitting, in linear
// light, would not: boxes of at most two thirds of the fitted picture's
// pixels keep that loss small.
Screen decodesize(uint32_t w, uint32_t h, int orientation, Screen box);

} // namespace tools::convert
