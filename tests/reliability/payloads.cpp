// The small payloads of every format (payloads.h) for the hostile tests and the fuzz seeds.
#include "payloads.h"

#include <stdexcept>

#include "support/animfixtures.h"
#include "support/picture.h"
#include "support/pngfiles.h"
#include "support/screens.h"
#include "tools/prepare/writers/flic.h"

namespace reliability {

namespace {

const animtest::Kind& kindnamed(const std::string& name)
{
    static const std::vector<animtest::Kind> kinds = animtest::allkinds();
    for (const animtest::Kind& k : kinds)
        if (name == k.name) return k;
    throw std::invalid_argument("no animation kind " + name);
}

} // namespace

Bytes smallpng(int colortype, int depth, bool interlace, uint32_t w, uint32_t h)
{
    pngtest::WriteOptions o;
    o.interlace = interlace;
    return pngtest::writepng(pngtest::makeimage(w, h, colortype, depth, 7), o);
}

Bytes smalltga(int type, int depth, uint32_t w, uint32_t h)
{
    const bool grey = type == 3 || type == 11;
    const bool mapped = type == 1 || type == 9;
    stilltest::Picture p = grey ? stilltest::grey(static_cast<int>(w), static_cast<int>(h), 3)
        : depth == 8            ? stilltest::indexed(static_cast<int>(w), static_cast<int>(h), 3)
                                : stilltest::truecolour(static_cast<int>(w), static_cast<int>(h), 3, depth == 32);
    stilltest::TgaOptions o;
    o.type = type;
    o.depth = depth;
    o.colourmap = mapped;
    o.cmaplength = mapped ? 16 : -1;
    return stilltest::writetga(p, o);
}

Bytes smallppm(uint32_t w, uint32_t h)
{
    const stilltest::Picture p = stilltest::truecolour(static_cast<int>(w), static_cast<int>(h), 5);
    return stilltest::writeppm(p, "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n");
}

Bytes smallflc(const std::string& kind)
{
    // A quarter of the animation tests' pictures each way.
    const animtest::Kind& k = kindnamed(kind);
    return flic::animation(animtest::scenes(static_cast<uint16_t>(k.w / 4), static_cast<uint16_t>(k.h / 4), k.bpp, 3),
                           animtest::recipeof(k));
}

Bytes flcof(const std::string& kind, uint16_t w, uint16_t h, int pictures, bool copy)
{
    const animtest::Kind& k = kindnamed(kind);
    flic::Recipe r = animtest::recipeof(k);
    if (copy) r.full = flic::Full::copy;
    return flic::animation(animtest::scenes(w, h, k.bpp, pictures), r);
}

std::vector<std::string> kindswitches(const std::string& kind) { return kindnamed(kind).switches; }
std::string kindmachine(const std::string& kind) { return kindnamed(kind).machine; }

std::vector<std::string> flickinds()
{
    std::vector<std::string> names;
    for (const animtest::Kind& k : animtest::allkinds()) names.push_back(k.name);
    return names;
}

std::vector<Payload> smallpayloads()
{
    return {
        {"PNG RGB", smallpng(2, 8)},
        {"PNG palette interlaced", smallpng(3, 8, true)},
        {"PNG grey 16-bit", smallpng(0, 16)},
        {"PNG RGBA", smallpng(6, 8)},
        {"Targa 24-bit", smalltga(2, 24)},
        {"Targa run-length 16-bit", smalltga(10, 16)},
        {"Targa mapped 8-bit", smalltga(1, 8)},
        {"PPM", smallppm()},
        {"FLC mode 13h", smallflc("mode 13h")},
        {"FLC VESA 24-bit", smallflc("VESA 24-bit")},
    };
}

} // namespace reliability
