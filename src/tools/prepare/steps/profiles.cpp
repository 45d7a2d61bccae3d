// The colour engine (profiles.h) with lcms2.
//
// The intent is relative colorimetric with black-point compensation, as
// browsers convert pictures for their screens: every colour that sRGB has
// stays exactly that colour (perceptual intent would shift them all to make
// room for those it lacks), the few beyond it (the most saturated greens
// and reds of Display P3 and Adobe RGB) are clipped to its edge, and the
// compensation maps the profile's black to sRGB's, so that the shadows of
// a profile whose black is not zero (CMYK, above all) keep their detail
// instead of turning grey or black.  For the matrix-and-curves profiles of
// cameras and phones the intents do not differ: such profiles have no
// perceptual tables, and lcms2 converts them colorimetrically whatever the
// intent.
#include "tools/prepare/steps/profiles.h"
#include "tools/prepare/steps/steps.h"

#include <lcms2.h>

#include <array>
#include <cmath>
#include <vector>

namespace tools::convert {
namespace {

void silent(cmsContext, cmsUInt32Number, const char*) {}

// A context of our own, so that lcms2 says nothing on standard error.
struct Context {
    cmsContext c = cmsCreateContext(nullptr, nullptr);
    Context()
    {
        if (c) cmsSetLogErrorHandlerTHR(c, silent);
    }
    ~Context()
    {
        if (c) cmsDeleteContext(c);
    }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
};

struct Profile {
    cmsHPROFILE h = nullptr;
    ~Profile()
    {
        if (h) cmsCloseProfile(h);
    }
};

struct Curve {
    cmsToneCurve* c = nullptr;
    ~Curve()
    {
        if (c) cmsFreeToneCurve(c);
    }
};

// Chromaticities of red, green, blue and white.
struct Primaries {
    double rx, ry, gx, gy, bx, by, wx, wy;
};
constexpr Primaries bt709{0.640, 0.330, 0.300, 0.600, 0.150, 0.060, 0.3127, 0.3290};

// The colour primaries of ISO/IEC 23091-2 (H.273) by their code point.
bool cicpprimaries(uint16_t code, Primaries& p)
{
    constexpr double d65x = 0.3127, d65y = 0.3290, cx = 0.310, cy = 0.316;
    switch (code) {
    case 1:
    case 2: p = bt709; return true; // BT.709 (2: unspecified, taken as it)
    case 4: p = {0.67, 0.33, 0.21, 0.71, 0.14, 0.08, cx, cy}; return true;
    case 5: p = {0.64, 0.33, 0.29, 0.60, 0.15, 0.06, d65x, d65y}; return true;
    case 6:
    case 7: p = {0.630, 0.340, 0.310, 0.595, 0.155, 0.070, d65x, d65y}; return true;
    case 8: p = {0.681, 0.319, 0.243, 0.692, 0.145, 0.049, cx, cy}; return true;
    case 9: p = {0.708, 0.292, 0.170, 0.797, 0.131, 0.046, d65x, d65y}; return true;
    case 11: p = {0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.314, 0.351}; return true;
    case 12: p = {0.680, 0.320, 0.265, 0.690, 0.150, 0.060, d65x, d65y}; return true;
    case 22: p = {0.630, 0.340, 0.295, 0.605, 0.155, 0.077, d65x, d65y}; return true;
    default: return false;
    }
}

// Y = (a X + b)^g for X >= d, c X below: the inverse of a power law with a
// linear toe (lcms2's parametric curve of type 4).
cmsToneCurve* toe(cmsContext ctx, double g, double a, double b, double c, double d)
{
    const cmsFloat64Number p[5] = {g, a, b, c, d};
    return cmsBuildParametricToneCurve(ctx, 4, p);
}

cmsToneCurve* srgbcurve(cmsContext ctx) { return toe(ctx, 2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045); }

// PQ and HLG have no reference white in the curve itself: their SDR white
// (203 cd/m2; 75 % of the HLG signal) becomes sRGB's white, and what lies
// above is clipped.
cmsToneCurve* hdrcurve(cmsContext ctx, bool pq)
{
    std::vector<cmsFloat32Number> table(4096);
    for (size_t i = 0; i < table.size(); i++) {
        const double e = static_cast<double>(i) / static_cast<double>(table.size() - 1);
        double y;
        if (pq) {
            const double m1 = 0.1593017578125, m2 = 78.84375, c1 = 0.8359375, c2 = 18.8515625, c3 = 18.6875;
            const double p = std::pow(e, 1 / m2);
            y = std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1 / m1) * 10000 / 203;
        } else {
            const double a = 0.17883277, b = 0.28466892, c = 0.55991073;
            const auto scene = [&](double v) { return v <= 0.5 ? v * v / 3 : (std::exp((v - c) / a) + b) / 12; };
            y = scene(e) / scene(0.75);
        }
        table[i] = static_cast<cmsFloat32Number>(std::min(y, 1.0));
    }
    return cmsBuildTabulatedToneCurveFloat(ctx, static_cast<cmsUInt32Number>(table.size()), table.data());
}

// The transfer characteristics of ISO/IEC 23091-2 by their code point.
cmsToneCurve* cicpcurve(cmsContext ctx, uint16_t code)
{
    switch (code) {
    case 1:
    case 6:
    case 14:
    case 15: return toe(ctx, 1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081); // BT.709, BT.601, BT.2020
    case 2:
    case 13: return srgbcurve(ctx); // sRGB (2: unspecified, taken as it)
    case 4: return cmsBuildGamma(ctx, 2.2);
    case 5: return cmsBuildGamma(ctx, 2.8);
    case 7: return toe(ctx, 1 / 0.45, 1 / 1.1115, 0.1115 / 1.1115, 1 / 4.0, 0.0913); // SMPTE 240M
    case 8: return cmsBuildGamma(ctx, 1.0);
    case 16: return hdrcurve(ctx, true);
    case 18: return hdrcurve(ctx, false);
    default: return nullptr;
    }
}

cmsHPROFILE rgbprofile(cmsContext ctx, const Primaries& p, cmsToneCurve* curve)
{
    const cmsCIExyY white{p.wx, p.wy, 1};
    const cmsCIExyYTRIPLE rgb{{p.rx, p.ry, 1}, {p.gx, p.gy, 1}, {p.bx, p.by, 1}};
    cmsToneCurve* curves[3] = {curve, curve, curve};
    return cmsCreateRGBProfileTHR(ctx, &white, &rgb, curves);
}

cmsUInt32Number format(Layout l)
{
    switch (l) {
    case Layout::rgb8: return TYPE_RGB_8;
    case Layout::rgba8: return TYPE_RGBA_8;
    case Layout::rgb16: return TYPE_RGB_16;
    case Layout::rgba16: return TYPE_RGBA_16;
    case Layout::grey8: return TYPE_GRAY_8;
    case Layout::grey16: return TYPE_GRAY_16;
    case Layout::cmyk8: return TYPE_CMYK_8;
    }
    return TYPE_RGB_8;
}

bool hasalpha(Layout l) { return l == Layout::rgba8 || l == Layout::rgba16; }

cmsColorSpaceSignature spaceof(Layout l)
{
    return l == Layout::grey8 || l == Layout::grey16 ? cmsSigGrayData
        : l == Layout::cmyk8                         ? cmsSigCmykData
                                                     : cmsSigRgbData;
}

std::string spacename(cmsColorSpaceSignature s)
{
    switch (s) {
    case cmsSigRgbData: return "RGB";
    case cmsSigGrayData: return "grey";
    case cmsSigCmykData: return "CMYK";
    case cmsSigLabData: return "Lab";
    case cmsSigXYZData: return "XYZ";
    case cmsSigYCbCrData: return "YCbCr";
    default: return "other";
    }
}

// A matrix-and-curves RGB profile with sRGB's colorants and curves.
bool issrgb(cmsContext ctx, cmsHPROFILE h)
{
    if (cmsGetColorSpace(h) != cmsSigRgbData || !cmsIsMatrixShaper(h)) return false;
    Profile srgb;
    srgb.h = cmsCreate_sRGBProfileTHR(ctx);
    if (!srgb.h) return false;
    const cmsTagSignature colorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    for (int k = 0; k < 3; k++) {
        const auto* a = static_cast<const cmsCIEXYZ*>(cmsReadTag(h, colorants[k]));
        const auto* b = static_cast<const cmsCIEXYZ*>(cmsReadTag(srgb.h, colorants[k]));
        const auto* ca = static_cast<const cmsToneCurve*>(cmsReadTag(h, curves[k]));
        const auto* cb = static_cast<const cmsToneCurve*>(cmsReadTag(srgb.h, curves[k]));
        if (!a || !b || !ca || !cb) return false;
        if (std::fabs(a->X - b->X) > 0.002 || std::fabs(a->Y - b->Y) > 0.002 || std::fabs(a->Z - b->Z) > 0.002)
            return false;
        for (int i = 0; i <= 32; i++) {
            const float v = static_cast<float>(i) / 32;
            if (std::fabs(cmsEvalToneCurveFloat(ca, v) - cmsEvalToneCurveFloat(cb, v)) > 0.002f) return false;
        }
    }
    return true;
}

} // namespace

struct Conversion::State {
    Context context;
    cmsHTRANSFORM transform = nullptr;
    std::string warning, source;
    ~State()
    {
        if (transform) cmsDeleteTransform(transform);
    }
};

Conversion::Conversion(const ColourSpace& space, Layout layout, bool keepgamma) : state_(std::make_unique<State>())
{
    State& s = *state_;
    const cmsContext ctx = s.context.c;
    if (!ctx) {
        s.warning = "out of memory for its colour conversion";
        return;
    }
    const bool rgb = spaceof(layout) == cmsSigRgbData;
    Profile in, out;
    if (space.hascicp && rgb) {
        Primaries p;
        if (!cicpprimaries(space.primaries, p)) {
            s.warning = "colour primaries " + std::to_string(space.primaries) + " unknown";
            return;
        }
        Curve c{cicpcurve(ctx, space.transfer)};
        if (!c.c) {
            s.warning = "transfer characteristics " + std::to_string(space.transfer) + " unknown";
            return;
        }
        if ((space.primaries == 1 || space.primaries == 2) && (space.transfer == 13 || space.transfer == 2)) return;
        in.h = rgbprofile(ctx, p, c.c);
        s.source = "the colour primaries " + std::to_string(space.primaries) + " and transfer " +
            std::to_string(space.transfer) + " of its code points";
    } else if (!space.icc.empty()) {
        in.h = cmsOpenProfileFromMemTHR(ctx, space.icc.data(), static_cast<cmsUInt32Number>(space.icc.size()));
        if (!in.h) {
            s.warning = "its ICC profile cannot be read";
            return;
        }
        const cmsColorSpaceSignature given = cmsGetColorSpace(in.h);
        if (given != spaceof(layout)) {
            s.warning = "its ICC profile is for " + spacename(given) + " samples, not " + spacename(spaceof(layout));
            return;
        }
        if (rgb && issrgb(ctx, in.h)) return;
        char name[256] = {};
        cmsGetProfileInfoASCII(in.h, cmsInfoDescription, "en", "US", name, sizeof name);
        s.source = std::string("its ICC profile") + (name[0] ? " \"" + std::string(name) + "\"" : "");
    } else if (space.haschromaticities && rgb) {
        const auto& c = space.chromaticities;
        const Primaries p{c[2] / 1e5, c[3] / 1e5, c[4] / 1e5, c[5] / 1e5,
                          c[6] / 1e5, c[7] / 1e5, c[0] / 1e5, c[1] / 1e5};
        Curve curve{space.gamma != 0 ? cmsBuildGamma(ctx, 1e5 / space.gamma) : srgbcurve(ctx)};
        if (curve.c) in.h = rgbprofile(ctx, p, curve.c);
        if (in.h && keepgamma && space.gamma != 0) out.h = rgbprofile(ctx, bt709, curve.c);
        if (!in.h) {
            s.warning = "its cHRM chromaticities describe no colours";
            return;
        }
        s.source = "the primaries of its cHRM chunk";
    } else {
        return;
    }
    if (!in.h) {
        s.warning = "out of memory for its colour conversion";
        return;
    }
    if (!out.h) out.h = cmsCreate_sRGBProfileTHR(ctx);
    // 16-bit samples unoptimised: lcms2's optimised 16-bit transforms are off
    // by up to 3 near black, where the sRGB curve is steep, and clip colours
    // out of its gamut a few steps inside.
    const bool deep = layout == Layout::rgb16 || layout == Layout::rgba16 || layout == Layout::grey16;
    const cmsUInt32Number flags = cmsFLAGS_BLACKPOINTCOMPENSATION | (deep ? cmsFLAGS_NOOPTIMIZE : 0) |
        (hasalpha(layout) ? cmsFLAGS_COPY_ALPHA : 0);
    if (out.h)
        s.transform =
            cmsCreateTransformTHR(ctx, in.h, format(layout), out.h, hasalpha(layout) ? TYPE_RGBA_8 : TYPE_RGB_8,
                                  INTENT_RELATIVE_COLORIMETRIC, flags);
    if (!s.transform) s.warning = "its colour space cannot be converted";
}

Conversion::~Conversion() = default;

bool Conversion::ok() const { return state_->transform != nullptr; }

const std::string& Conversion::warning() const { return state_->warning; }

const std::string& Conversion::source() const { return state_->source; }

void Conversion::run(const void* in, uint8_t* out, size_t pixels) const
{
    // In pieces: lcms2 counts pixels in 32 bits.
    const size_t inbytes = cmsGetTransformInputFormat(state_->transform), piece = 1 << 20;
    const size_t inpixel = T_BYTES(inbytes) * (T_CHANNELS(inbytes) + T_EXTRA(inbytes));
    const size_t outpixel = T_EXTRA(cmsGetTransformOutputFormat(state_->transform)) ? 4 : 3;
    for (size_t at = 0; at < pixels; at += piece) {
        const size_t n = std::min(piece, pixels - at);
        cmsDoTransform(state_->transform, static_cast<const uint8_t*>(in) + at * inpixel, out + at * outpixel,
                       static_cast<cmsUInt32Number>(n));
    }
}

bool colourmanaged() { return true; }

bool describessrgb(const Bytes& icc)
{
    Context context;
    if (!context.c) return false;
    Profile p;
    p.h = cmsOpenProfileFromMemTHR(context.c, icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    return p.h && issrgb(context.c, p.h);
}

} // namespace tools::convert
