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
    return {"VESA 8-bit", 32, 20, 1, 0xAF12, 8, Full::brun, Delta::deltaflc, "", {"/FS"},
            vesamode(640, 480, 8, 32, 20)};
}

Kind planar()
{
    return {"planar", 32, 20, 1, 0xAF12, 8, Full::brun, Delta::lc, "", {"/FS", "/FV"}, planarmode(32, 20)};
}

Kind mono() { return {"monochrome", 4, 20, 1, 0xAF12, 1, Full::brun, Delta::lc, "", {}, monomode(4, 20)}; }

Kind hicolour()
{
    return {"VESA 16-bit", 32, 20, 2, 0xAF44, 16, Full::dtabrun, Delta::dtalc, "", {},
            vesamode(640, 480, 16, 32, 20)};
}

Kind truecolour()
{
    return {"VESA 24-bit", 32, 20, 3, 0xAF12, 24, Full::dtabrun, Delta::dtalc, "", {},
            vesamode(320, 200, 24, 32, 20)};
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

} // namespace animtest
