// The small animations of every display kind (animfixtures.h).
#include "animfixtures.h"

namespace animtest {

using flic::Delta;
using flic::Full;

flic::Recipe recipeof(const Kind& k)
{
    flic::Recipe r;
    r.magic = k.magic;
    r.depth = k.depth;
    r.full = k.full;
    r.delta = k.delta;
    r.copybpp = k.copybpp;
    r.palette64 = k.palette64;
    if (k.depth == 8) r.palette = testpalette();
    return r;
}

Kind vga() { return {"mode 13h", 32, 20, 1, 0xAF12, 8, Full::brun, Delta::lc, "", {}, mode13h(32, 20)}; }

Kind vesa8()
{
    return {
        "VESA 8-bit", 32, 20, 1, 0xAF12, 8, Full::brun, Delta::deltaflc, "", {"/FS"}, vesamode(640, 480, 8, 32, 20)};
}

Kind planar()
{
    return {"planar", 32, 20, 1, 0xAF12, 8, Full::brun, Delta::lc, "", {"/FS", "/FV"}, planarmode(32, 20)};
}

Kind mono() { return {"monochrome", 4, 20, 1, 0xAF12, 1, Full::brun, Delta::lc, "", {}, monomode(4, 20)}; }

Kind hicolour()
{
    return {"VESA 16-bit", 32, 20, 2, 0xAF44, 16, Full::dtabrun, Delta::dtalc, "", {}, vesamode(640, 480, 16, 32, 20)};
}

Kind truecolour()
{
    return {"VESA 24-bit", 32, 20, 3, 0xAF12, 24, Full::dtabrun, Delta::dtalc, "", {}, vesamode(320, 200, 24, 32, 20)};
}

std::vector<Kind> allkinds() { return {vga(), vesa8(), planar(), mono(), hicolour(), truecolour()}; }

flic::Bytes deltabody(const Kind& k, const flic::Picture& before, const flic::Picture& after)
{
    switch (k.delta) {
    case Delta::deltaflc: return flic::deltaflc(before, after);
    case Delta::dtalc: return flic::dtalc(before, after);
    default: return flic::lc(before, after);
    }
}

uint16_t deltatype(const Kind& k)
{
    switch (k.delta) {
    case Delta::deltaflc: return flic::DELTA_FLC;
    case Delta::dtalc: return flic::DTA_LC;
    default: return flic::LC;
    }
}

testsupport::ViewerRun play(const Kind& k, const flic::Bytes& file, std::vector<std::string> switches,
                            const std::string& machine, const std::string& input)
{
    std::vector<std::string> all = k.switches;
    for (const std::string& s : switches)
        if (!s.empty()) all.push_back(s);
    return testsupport::runviewer(file, all, k.machine + " " + machine, input);
}

std::vector<flic::Picture> movingband(uint16_t w, uint16_t h, int count)
{
    std::vector<flic::Picture> pictures;
    flic::Picture p = flic::blank(w, h, 1);
    for (size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = static_cast<uint8_t>((i * 7) ^ (i >> 9));
    const int top = h / 5, step = h / 16, rows = h / 48;
    for (int k = 0; k < count; ++k) {
        for (int y = top + k * step; y < top + k * step + rows && y < h; ++y)
            for (int x = w / 32; x < w - w / 16; ++x) *p.at(x, y) = static_cast<uint8_t>(k * 30 + x);
        pictures.push_back(p);
    }
    return pictures;
}

flic::Recipe ramps(uint32_t speed)
{
    flic::Recipe recipe;
    recipe.delta = Delta::deltaflc;
    recipe.speed = speed;
    for (int i = 0; i < 256; ++i)
        recipe.palette.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(i * 5), static_cast<uint8_t>(255 - i)});
    return recipe;
}

} // namespace animtest
