// Still-picture display: the palette, the drawing of the visible part in
// each display kind, panning and the brightness keys.
#include "display/still.h"

#include <algorithm>
#include <cstring>

#include "base/state.h"
#include "display/vga.h"
#include "display/writers.h"
#include "platform/keys.h"
#include "platform/pc.h"
#include "rowstore/rowstore.h"

namespace selfshow {

namespace {

constexpr int32_t panstep = 4;

// A heap block for one drawing, given back with the size it was taken with.
struct RowBuffer {
    uint8_t* data;
    uint32_t size;
};

uint32_t even(uint32_t n) { return (n + 1) & ~1u; }

// Room for a whole stored record, and never less than `atleast` bytes, so
// that no renderer reads past its buffer whatever the stored pixel size.
RowBuffer takerow(uint32_t atleast)
{
    uint32_t size = std::max(even(vs.imagerowbytes), even(atleast));
    if (size == 0) size = 2;
    auto* data = static_cast<uint8_t*>(pc::getmem(size));
    std::memset(data, 0, size);
    return {data, size};
}

void giveback(RowBuffer& b) { pc::freemem(b.data, b.size); }

// Width of the visible window in picture columns: the planar mode shows
// every second pixel, so its 320 screen columns cover 640 picture columns.
int32_t visiblewidth()
{
    return vs.displaykind == DisplayKind::planar ? 2 * static_cast<int32_t>(vs.screenwidth) : vs.screenwidth;
}

struct Window {
    int32_t visw, vish;
};

Window visiblewindow()
{
    int32_t w = vs.imagewidth(), h = vs.imageheight();
    Window win{std::min(w, visiblewidth()), std::min(h, static_cast<int32_t>(vs.screenheight))};
    if (vs.pany + win.vish > h) vs.pany = h - win.vish;
    return win;
}

// Mode 13h: one byte per pixel, screenwidth bytes per row; rows that reach
// past the window are cut at its end.
void drawbios(const Window& win)
{
    RowBuffer row = takerow(vs.imagewidth());
    uint8_t* screen = pc::videowindow();
    vs.lineoffset = static_cast<uint32_t>(vs.yoffset) * vs.screenwidth + vs.xoffset;
    for (int32_t r = 0; r < win.vish; ++r) {
        getrow(vs.imagerows, static_cast<uint16_t>(vs.pany + r), row.data);
        clippedput(screen, vs.lineoffset, row.data + vs.panx, static_cast<uint32_t>(win.visw));
        vs.lineoffset += vs.screenwidth;
    }
    giveback(row);
}

// One row of a VESA mode at lineoffset, through the bank window.
void drawline(const uint8_t* source, uint32_t n)
{
    takewindow();
    VesaLine line = openline(vs.lineoffset);
    lineput(line, 0, source, n);
}

// Stored pixels of screenbpp bytes.
void drawsamesize(const Window& win)
{
    uint32_t bpp = vs.screenbpp;
    RowBuffer row = takerow(static_cast<uint32_t>(vs.imagewidth()) * bpp);
    vs.lineoffset = static_cast<uint32_t>(vs.yoffset) * vs.scanlinebytes + vs.xoffset;
    uint32_t n = static_cast<uint32_t>(win.visw) * bpp;
    uint32_t from = static_cast<uint32_t>(vs.panx) * bpp;
    for (int32_t r = 0; r < win.vish; ++r) {
        getrow(vs.imagerows, static_cast<uint16_t>(vs.pany + r), row.data);
        drawline(row.data + from, n);
        vs.lineoffset += vs.scanlinebytes;
    }
    giveback(row);
}

// Stored pixels of another size than the screen's: a 24-bit picture on a
// 32-bit screen (the fourth byte of every screen pixel stays 0), or a 32-bit
// picture on a 24-bit screen (the alpha byte is dropped).  Only the visible
// pixels are converted.
void drawconverted(const Window& win, uint32_t frombpp, uint32_t tobpp)
{
    RowBuffer source = takerow(static_cast<uint32_t>(vs.imagewidth()) * frombpp);
    RowBuffer target = takerow(static_cast<uint32_t>(win.visw) * tobpp);
    vs.lineoffset = static_cast<uint32_t>(vs.yoffset) * vs.scanlinebytes + vs.xoffset;
    for (int32_t r = 0; r < win.vish; ++r) {
        getrow(vs.imagerows, static_cast<uint16_t>(vs.pany + r), source.data);
        const uint8_t* s = source.data + frombpp * static_cast<uint32_t>(vs.panx);
        uint8_t* d = target.data;
        for (int32_t i = 0; i < win.visw; ++i, s += frombpp, d += tobpp) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        }
        drawline(target.data, static_cast<uint32_t>(win.visw) * tobpp);
        vs.lineoffset += vs.scanlinebytes;
    }
    giveback(target);
    giveback(source);
}

// The planar mode shows the picture at half width: the run of the visible
// window is scattered over the four planes, every second pixel.
void drawplanar(const Window& win)
{
    RowBuffer row = takerow(vs.imagewidth());
    int32_t x0 = vs.xoffset;
    int32_t x1 = x0 + win.visw / 2 - 1;
    if (x1 < x0) x1 = x0 - 1;
    setplanetables(static_cast<uint16_t>(x0), static_cast<uint16_t>(x1));
    for (int32_t r = 0; r < win.vish; ++r) {
        getrow(vs.imagerows, static_cast<uint16_t>(vs.pany + r), row.data);
        planarscatter(static_cast<uint16_t>((r + vs.yoffset) * 80), row.data + vs.panx);
    }
    giveback(row);
}

void draw()
{
    Window win = visiblewindow();
    if (win.visw > 0 && win.vish > 0) {
        if (vs.displaykind == DisplayKind::bios)
            drawbios(win);
        else if (vs.displaykind == DisplayKind::planar)
            drawplanar(win);
        else if (vs.imagedepth() == 24 && vs.screenbpp == 4)
            drawconverted(win, 3, 4);
        else if (vs.imagedepth() == 32 && vs.screenbpp == 3)
            drawconverted(win, 4, 3);
        else
            drawsamesize(win);
    }
    pc::present();
}

// Each colour byte times alpha, high byte of the product; alpha stays.
void premultiply()
{
    RowBuffer row = takerow(static_cast<uint32_t>(vs.imagewidth()) * 4);
    uint32_t w = vs.imagewidth();
    for (uint32_t r = 0; r < vs.imageheight(); ++r) {
        getrow(vs.imagerows, static_cast<uint16_t>(r), row.data);
        uint8_t* p = row.data;
        for (uint32_t i = 0; i < w; ++i, p += 4) {
            uint32_t a = p[3];
            p[0] = static_cast<uint8_t>((p[0] * a) >> 8);
            p[1] = static_cast<uint8_t>((p[1] * a) >> 8);
            p[2] = static_cast<uint8_t>((p[2] * a) >> 8);
        }
        putrow(vs.imagerows, static_cast<uint16_t>(r), row.data);
    }
    giveback(row);
}

// New first column or row after a step forward or back along one axis.
int32_t stepforward(int32_t pan, int32_t screen, int32_t picture)
{
    if (screen > picture) return 0;
    return pan + panstep + screen < picture ? pan + panstep : picture - screen;
}

int32_t stepback(int32_t pan, int32_t screen, int32_t picture)
{
    if (screen > picture) return 0;
    return pan > panstep ? pan - panstep : 0;
}

} // namespace

void showstill()
{
    const int32_t w = vs.imagewidth(), h = vs.imageheight();
    const int32_t sw = visiblewidth(), sh = vs.screenheight;
    vs.stopflag = 0;
    if (vs.imagedepth() == 8) loaddac(vs.basepalette);
    if (vs.imagedepth() == 32 && vs.screenbpp == 3) premultiply();
    vs.panx = 0;
    vs.pany = 0;
    for (;;) {
        draw();
        if (vs.timerflag) {
            vs.stopflag = 1;
            return;
        }
        bool redraw = false;
        do {
            int32_t newx = vs.panx, newy = vs.pany;
            switch (pc::waitkey()) {
            case pc::keyEsc:
            case pc::keySpace:
            case pc::keyEnter: vs.stopflag = 1; break;
            case pc::keyHome:
                newx = 0;
                newy = 0;
                break;
            case pc::keyEnd:
                newx = sw > w ? 0 : w - sw;
                newy = sh > h ? 0 : h - sh;
                break;
            case pc::keyRight: newx = stepforward(vs.panx, sw, w); break;
            case pc::keyLeft: newx = stepback(vs.panx, sw, w); break;
            case pc::keyDown: newy = stepforward(vs.pany, sh, h); break;
            case pc::keyUp: newy = stepback(vs.pany, sh, h); break;
            case pc::keyPgUp: brighten(); break;
            case pc::keyPgDn: darken(); break;
            default: break;
            }
            if (newx != vs.panx || newy != vs.pany) redraw = true;
            vs.panx = newx;
            vs.pany = newy;
        } while (!vs.stopflag && !redraw);
        if (vs.stopflag) return;
    }
}

} // namespace selfshow
