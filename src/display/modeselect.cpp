// The choice of the display mode and the placement of the picture.
#include "display/modeselect.h"

#include <initializer_list>
#include <string>

#include "base/console.h"
#include "base/state.h"
#include "display/vesa.h"
#include "display/vga.h"
#include "display/writers.h"
#include "platform/pc.h"

namespace selfshow {

namespace {

struct Try {
    uint16_t bits, width, height;
};

// Tries the modes in order; true when one of them is set.
bool trychain(std::initializer_list<Try> tries)
{
    vs.displaykind = DisplayKind::vesa;
    for (const Try& t : tries) {
        vs.screenwidth = t.width;
        vs.screenheight = t.height;
        if (setvesamode(t.bits, t.width, t.height)) return true;
    }
    return false;
}

void truecolour(uint16_t w, uint16_t h)
{
    bool ok;
    if (w <= 320 && h <= 200)
        ok = trychain({{24, 320, 200}, {24, 640, 480}, {32, 640, 480}});
    else if (w <= 640 && h <= 480)
        ok = trychain({{24, 640, 480}, {32, 640, 480}});
    else if (w <= 800 && h <= 600)
        ok = trychain({{24, 800, 600}, {32, 800, 600}, {24, 640, 480}, {32, 640, 480}});
    else if (w <= 1024 && h <= 768)
        ok = trychain(
            {{24, 1024, 768}, {32, 1024, 768}, {24, 800, 600}, {32, 800, 600}, {24, 640, 480}, {32, 640, 480}});
    else
        ok = trychain({{24, 1280, 1024},
                       {32, 1280, 1024},
                       {24, 1024, 768},
                       {32, 1024, 768},
                       {24, 800, 600},
                       {32, 800, 600},
                       {24, 640, 480},
                       {32, 640, 480}});
    if (!ok) fatalerror("Can't set truecolor graphics mode.");
}

void hicolour(uint16_t w, uint16_t h, uint16_t d, uint16_t m)
{
    bool f15 = (d == 16 && m == flc16magic) || (d == 15 && m == flchighmagic) || (d == 15 && m == 0);
    bool f16 = d == 16 && m == flchighmagic;
    bool ok;
    if (w <= 640 && h <= 480 && (f15 || (d == 16 && m == flcmagic))) {
        ok = trychain({{15, 640, 480}});
        if (!ok && h <= 400) ok = trychain({{15, 640, 400}});
    } else if (w <= 800 && h <= 600 && f15) {
        ok = trychain({{15, 800, 600}, {15, 640, 480}});
    } else if (w <= 1024 && h <= 768 && f15) {
        ok = trychain({{15, 1024, 768}, {15, 800, 600}, {15, 640, 480}});
    } else if (f15) {
        ok = trychain({{15, 1280, 1024}, {15, 1024, 768}, {15, 800, 600}, {15, 640, 480}});
    } else if (w <= 640 && h <= 480 && f16) {
        ok = trychain({{16, 640, 480}});
    } else if (w <= 800 && h <= 600 && f16) {
        ok = trychain({{16, 800, 600}, {16, 640, 480}});
    } else if (w <= 1024 && h <= 768 && f16) {
        ok = trychain({{16, 1024, 768}, {16, 800, 600}, {16, 640, 480}});
    } else if (f16) {
        ok = trychain({{16, 1280, 1024}, {16, 1024, 768}, {16, 800, 600}, {16, 640, 480}});
    } else {
        writeln("Can't start " + std::to_string(w) + "by" + std::to_string(h) + " in hicolor.");
        writeln("flihdr.magic=" + hex4(m));
        writeln("flihdr.depth=" + std::to_string(d));
        pc::halt(0);
    }
    if (!ok) fatalerror("Can't set hicolor graphics mode.");
}

void monochrome(uint16_t w, uint16_t h)
{
    if (w <= 320 && h <= 200) {
        vs.imagewidth() = static_cast<uint16_t>(w / 8);
        setmode0dh();
    } else if (w <= 640 && h <= 480) {
        vs.imagewidth() = static_cast<uint16_t>(w / 8);
        setmode11h();
    } else {
        writeln("Can't set black & white graphics mode.");
        pc::halt(0);
    }
    vs.screenbpp = 1;
}

void palettemode(uint16_t w, uint16_t h)
{
    if (w <= 320 && h <= 200 && vs.nosmallmode == 0) {
        setmode13h();
        vs.screenbpp = 1;
        return;
    }
    vs.displaykind = DisplayKind::vesa;
    vs.screenwidth = 640;
    vs.screenheight = 480;
    if (vs.forceplanar == 1 || !setvesamode(8, 640, 480)) {
        vs.displaykind = DisplayKind::planar;
        vs.screenbpp = 1;
        setplanarmode();
    }
}

} // namespace

void selectmode()
{
    uint16_t w = vs.imagewidth();
    uint16_t h = vs.imageheight();
    uint16_t d = vs.imagedepth();
    uint16_t m = vs.flihdr.magic;
    vs.displaykind = DisplayKind::bios;
    if (d == 24 || d == 32)
        truecolour(w, h);
    else if (d == 15 || d == 16)
        hicolour(w, h, d, m);
    else if (d == 1)
        monochrome(w, h);
    else
        palettemode(w, h);

    // Placement.  Halves are taken separately, so an odd difference leaves
    // the extra column or row on the right or at the bottom.
    w = vs.imagewidth();
    vs.xoffset = 0;
    vs.yoffset = 0;
    if (h < vs.screenheight) vs.yoffset = static_cast<uint16_t>(vs.screenheight / 2 - h / 2);
    if (vs.displaykind == DisplayKind::planar) {
        // Half width: screen column x shows picture pixel 2 * (x - xoffset).
        if (w / 2 < vs.screenwidth) vs.xoffset = static_cast<uint16_t>(vs.screenwidth / 2 - w / 4);
        // A run never goes past the last screen column, so a picture wider
        // than 640 pixels shows its left part only and leaves the next row alone.
        int x0 = vs.xoffset;
        int x1 = x0 + w / 2 - 1;
        if (x1 > vs.screenwidth - 1) x1 = vs.screenwidth - 1;
        if (x1 < x0) x1 = x0 - 1;
        setplanetables(static_cast<uint16_t>(x0), static_cast<uint16_t>(x1));
    } else if (d == 1) {
        vs.xoffset = static_cast<uint16_t>(vs.screenwidth / 2 - w / 2);
    } else if (w < vs.screenwidth) {
        vs.xoffset = static_cast<uint16_t>(vs.screenbpp * (vs.screenwidth / 2 - w / 2));
    }
}

} // namespace selfshow
