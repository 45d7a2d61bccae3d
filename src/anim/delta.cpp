// Delta frames: LC (byte-oriented lines), DELTA_FLC (pixel pairs) and DTA_LC
// (the DELTA_FLC layout with 2-, 3- and 4-byte pixels).
//
// Positions are not clipped: a skip or a run past the right edge goes on into
// the next row, lines past the last row land below the picture.  In the
// 320x200, monochrome and planar modes offsets wrap inside the 64 KB window;
// in VESA modes a run goes on into the next bank.
#include "anim/anim.h"
#include "display/vga.h"

namespace selfshow {

namespace {

inline uint32_t runlength(int8_t n) { return static_cast<uint32_t>(n < 0 ? -static_cast<int32_t>(n) : n); }

inline uint32_t firstline() { return static_cast<uint32_t>(vs.yoffset) * vs.scanlinebytes + vs.xoffset; }

// Source pixels c .. c+n-1 of a planar row at half width: the screen shows the
// even ones, source pixel s at screen column xoffset + s/2.
void planarhalf(uint16_t rowstart, uint32_t c, uint32_t n, const uint8_t* source, uint8_t fill)
{
    if (n == 0) return;
    uint32_t first = c + (c & 1);
    uint32_t last = c + n - 1;
    if (first > last) return;
    uint32_t columns = (last - first) / 2 + 1;
    uint32_t x = vs.xoffset + first / 2;
    if (source)
        planarrun(rowstart, x, columns, source + (first - c));
    else
        planarfill(rowstart, x, x + columns - 1, fill);
}

} // namespace

void lclinear(uint16_t pitch)
{
    uint16_t first = takeword();
    uint16_t nlines = takeword();
    uint8_t scratch[128];
    auto rowoffset = static_cast<uint16_t>((static_cast<uint32_t>(vs.yoffset) + first) * pitch + vs.xoffset);
    for (uint32_t i = 0; i < nlines; ++i) {
        uint16_t d = rowoffset;
        uint8_t packets = takebyte();
        for (uint32_t p = 0; p < packets; ++p) {
            d = static_cast<uint16_t>(d + takebyte());
            auto count = static_cast<int8_t>(takebyte());
            uint32_t m = runlength(count);
            if (count < 0)
                linearfill(d, takebyte(), m);
            else if (count > 0)
                linearput(d, takebytes(m, scratch), m);
            d = static_cast<uint16_t>(d + m);
        }
        rowoffset = static_cast<uint16_t>(rowoffset + pitch);
    }
}

void lcplanar()
{
    uint16_t first = takeword();
    uint16_t nlines = takeword();
    uint8_t scratch[128];
    for (uint32_t i = 0; i < nlines; ++i) {
        auto row = static_cast<uint16_t>(first + i);
        auto rowstart = static_cast<uint16_t>((row + vs.yoffset) * 80);
        uint32_t c = 0;  // source column
        uint8_t packets = takebyte();
        for (uint32_t p = 0; p < packets; ++p) {
            c += takebyte();
            auto count = static_cast<int8_t>(takebyte());
            uint32_t m = runlength(count);
            if (count < 0)
                planarhalf(rowstart, c, m, nullptr, takebyte());
            else if (count > 0)
                planarhalf(rowstart, c, m, takebytes(m, scratch), 0);
            c += m;
        }
    }
}

void deltavesa()
{
    uint32_t lines = static_cast<uint32_t>(takeword()) + 1;
    uint8_t scratch[256];
    uint8_t run[256];
    vs.lineoffset = firstline();
    for (uint32_t line = 1; line < lines;) {
        auto w = static_cast<int16_t>(takeword());
        if (w < 0) {
            // A line skip; words below -1000 are ignored.
            if (w >= -1000) vs.lineoffset += static_cast<uint32_t>(-w) * vs.scanlinebytes;
            continue;
        }
        VesaLine row;
        openline(row, vs.lineoffset);
        uint32_t x = 0;
        uint32_t packets = static_cast<uint32_t>(w) & 0xFF;
        for (uint32_t p = 0; p < packets; ++p) {
            x += takebyte();
            auto count = static_cast<int8_t>(takebyte());
            uint32_t m = runlength(count);
            if (count < 0) {
                fillwords(run, static_cast<uint16_t>(m), takeword());
                lineput(row, x, run, 2 * m);
            } else if (count > 0) {
                lineput(row, x, takebytes(2 * m, scratch), 2 * m);
            }
            x += 2 * m;
        }
        ++line;
        vs.lineoffset += vs.scanlinebytes;
    }
}

void deltalinear()
{
    uint32_t lines = static_cast<uint32_t>(takeword()) + 1;
    uint8_t scratch[256];
    uint8_t run[256];
    auto rowoffset = static_cast<uint16_t>(vs.yoffset * 320 + vs.xoffset);
    for (uint32_t line = 1; line < lines;) {
        auto w = static_cast<int16_t>(takeword());
        if (w < 0) {
            rowoffset = static_cast<uint16_t>(rowoffset + static_cast<uint32_t>(-w) * 320);
            continue;
        }
        // The column counts bytes, so an odd skip keeps the packets after it
        // on the pixels they belong to.
        uint16_t d = rowoffset;
        uint32_t packets = static_cast<uint32_t>(w) & 0xFF;
        for (uint32_t p = 0; p < packets; ++p) {
            d = static_cast<uint16_t>(d + takebyte());
            auto count = static_cast<int8_t>(takebyte());
            uint32_t m = runlength(count);
            if (count < 0) {
                fillwords(run, static_cast<uint16_t>(m), takeword());
                linearput(d, run, 2 * m);
            } else if (count > 0) {
                linearput(d, takebytes(2 * m, scratch), 2 * m);
            }
            d = static_cast<uint16_t>(d + 2 * m);
        }
        ++line;
        rowoffset = static_cast<uint16_t>(rowoffset + 320);
    }
}

void deltaplanar()
{
    uint32_t lines = static_cast<uint32_t>(takeword()) + 1;
    uint8_t scratch[256];
    auto rowoffset = static_cast<uint16_t>(vs.yoffset * 80);
    for (uint32_t line = 1; line < lines;) {
        auto w = static_cast<int16_t>(takeword());
        if (w < 0) {
            rowoffset = static_cast<uint16_t>(rowoffset + static_cast<uint32_t>(-w) * 80);
            continue;
        }
        // Half width: a pair of source pixels is one screen pixel.
        uint32_t x = vs.xoffset;
        uint32_t packets = static_cast<uint32_t>(w) & 0xFF;
        for (uint32_t p = 0; p < packets; ++p) {
            x += takebyte() / 2;
            auto count = static_cast<int8_t>(takebyte());
            uint32_t m = runlength(count);
            if (count < 0) {
                auto v = static_cast<uint8_t>(takeword());
                planarfill(rowoffset, x, x + m - 1, v);
            } else if (count > 0) {
                planarrun(rowoffset, x, m, takebytes(2 * m, scratch));
            }
            x += m;
        }
        ++line;
        rowoffset = static_cast<uint16_t>(rowoffset + 80);
    }
}

void dtalc()
{
    const uint32_t bpp = vs.screenbpp;
    const uint32_t sourcebpp = bpp == 4 ? 3 : bpp;
    uint32_t lines = static_cast<uint32_t>(takeword()) + 1;
    uint8_t pixel[4] = {0, 0, 0, 0};
    uint8_t run[maxrun];
    uint8_t gathered[128 * 3];
    vs.lineoffset = firstline();
    for (uint32_t line = 1; line < lines;) {
        auto w = static_cast<int16_t>(takeword());
        if (w < 0) {
            // A line skip; words below -1000 are ignored.
            if (w >= -1000) vs.lineoffset += static_cast<uint32_t>(-w) * vs.scanlinebytes;
            continue;
        }
        VesaLine row;
        openline(row, vs.lineoffset);
        uint32_t x = 0;
        for (int32_t p = 0; p < w; ++p) {
            x += takebyte() * bpp;
            auto count = static_cast<int8_t>(takebyte());
            uint32_t m = runlength(count);
            if (count < 0) {
                takeinto(pixel, sourcebpp);
                spreadpixel(run, pixel, bpp, m);
                lineput(row, x, run, m * bpp);
            } else if (count > 0) {
                const uint8_t* source = takebytes(m * sourcebpp, gathered);
                if (bpp == 4) {
                    widenpixels(run, source, m);
                    source = run;
                }
                lineput(row, x, source, m * bpp);
            }
            x += m * bpp;
        }
        ++line;
        vs.lineoffset += vs.scanlinebytes;
    }
}

} // namespace selfshow
