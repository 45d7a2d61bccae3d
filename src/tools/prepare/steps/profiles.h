// The colour engine under the colour step: conversions to sRGB made from a
// picture's colour space with lcms2 (steps/profiles.cpp); the browser's
// build has none (tools/web/profiles.cpp) and takes every picture as sRGB.
#pragma once

#include <memory>
#include <string>

#include "tools/prepare/picture.h"

namespace tools::convert {

// How the samples handed to a conversion lie: 8 or 16 bits (native
// uint16_t), with alpha last where there is one.
enum class Layout { rgb8, rgba8, rgb16, rgba16, grey8, grey16, cmyk8 };

// A conversion of samples described by a colour space to 8-bit sRGB: RGB,
// or RGBA with the alpha kept.  When `keepgamma` is set and the space is
// told by cHRM and gAMA, only the primaries are converted: the samples keep
// the file's gamma, which the viewer applies.
class Conversion {
public:
    Conversion(const ColourSpace& space, Layout layout, bool keepgamma);
    ~Conversion();
    Conversion(const Conversion&) = delete;
    Conversion& operator=(const Conversion&) = delete;

    // False when there is nothing to convert (the space is sRGB's) or it
    // cannot be (warning() then says why).
    bool ok() const;
    const std::string& warning() const;
    // What the samples were: "the ICC profile \"Display P3\"".
    const std::string& source() const;
    // Converts `pixels` pixels; `out` holds 3 or 4 bytes for each.
    void run(const void* in, uint8_t* out, size_t pixels) const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

// Whether a profile describes sRGB (then nothing needs converting).
bool describessrgb(const Bytes& icc);

} // namespace tools::convert
