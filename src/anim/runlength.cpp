// Whole frames: BRUN (byte runs), DTA_BRUN (runs of 2-, 3- and 4-byte
// pixels) and COPY (uncompressed).
//
// A BRUN line ends when its byte count reaches the frame width.  A packet
// that runs past the width is cut at the end of the line (its bytes are still
// read), so a damaged line never writes beyond its own row; the variants that
// count packets instead write where the packets take them.
#include "anim/anim.h"
#include "display/vga.h"

namespace selfshow {

namespace {

inline uint32_t runlength(int8_t n) { return static_cast<uint32_t>(n < 0 ? -static_cast<int32_t>(n) : n); }

inline uint32_t firstline() { return static_cast<uint32_t>(vs.yoffset) * vs.scanlinebytes + vs.xoffset; }

inline uint16_t firstrow() { return static_cast<uint16_t>(vs.yoffset * vs.screenwidth + vs.xoffset); }

} // namespace

void brunvesa()
{
    const uint32_t width = vs.imagewidth();
    const uint32_t height = vs.imageheight();
    uint8_t scratch[128];
    vs.lineoffset = firstline();
    for (uint32_t y = 0; y < height; ++y) {
        takebyte();  // the packet count plays no part
        VesaLine line;
        openline(line, vs.lineoffset);
        uint32_t x = 0;
        while (x < width) {
            auto n = static_cast<int8_t>(takebyte());
            uint32_t m = runlength(n);
            if (n > 0) {
                uint8_t v = takebyte();
                linefill(line, x, v, std::min(m, width - x));
            } else if (n < 0) {
                const uint8_t* bytes = takebytes(m, scratch);
                lineput(line, x, bytes, std::min(m, width - x));
            }
            x += m;
        }
        vs.lineoffset += vs.scanlinebytes;
    }
}

void brunmono()
{
    const uint32_t height = vs.imageheight();
    uint8_t scratch[128];
    uint16_t rowstart = firstrow();
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t packets = takebyte();
        uint16_t x = 0;
        for (uint32_t i = 0; i < packets; ++i) {
            auto n = static_cast<int8_t>(takebyte());
            uint32_t m = runlength(n);
            if (n > 0)
                linearfill(static_cast<uint16_t>(rowstart + x), takebyte(), m);
            else if (n < 0)
                linearput(static_cast<uint16_t>(rowstart + x), takebytes(m, scratch), m);
            x = static_cast<uint16_t>(x + m);
        }
        rowstart = static_cast<uint16_t>(rowstart + vs.screenwidth);
    }
}

void brunlinear(uint16_t pitch, bool zeroreadsbyte)
{
    const uint32_t width = vs.imagewidth();
    const uint32_t height = vs.imageheight();
    uint8_t scratch[128];
    uint16_t rowstart = firstrow();
    for (uint32_t y = 0; y < height; ++y) {
        takebyte();  // the packet count plays no part
        uint32_t x = 0;
        while (x < width) {
            auto n = static_cast<int8_t>(takebyte());
            uint32_t m = runlength(n);
            if (n > 0) {
                uint8_t v = takebyte();
                linearfill(static_cast<uint16_t>(rowstart + x), v, std::min(m, width - x));
            } else if (n < 0) {
                const uint8_t* bytes = takebytes(m, scratch);
                linearput(static_cast<uint16_t>(rowstart + x), bytes, std::min(m, width - x));
            } else if (zeroreadsbyte) {
                takebyte();  // taken as a run value, nothing written
            }
            x += m;
        }
        rowstart = static_cast<uint16_t>(rowstart + pitch);
    }
}

void brunplanar()
{
    const uint32_t width = vs.imagewidth();
    const uint32_t height = vs.imageheight();
    const uint32_t size = vs.rowbuf ? vs.rowbufsize : 0;
    const uint32_t full = width / 2;  // screen columns of a whole row
    uint8_t scratch[128];
    // The plane tables of a whole row, made here: the delta decoders leave
    // the tables of their last run behind.
    bool wholetables = false;
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t packets = takebyte();
        uint32_t x = 0;
        for (uint32_t i = 0; i < packets; ++i) {
            auto n = static_cast<int8_t>(takebyte());
            uint32_t m = runlength(n);
            if (n > 0) {
                uint8_t v = takebyte();
                if (x < size) std::memset(vs.rowbuf + x, v, std::min(m, size - x));
            } else if (n < 0) {
                const uint8_t* bytes = takebytes(m, scratch);
                if (x < size) std::memcpy(vs.rowbuf + x, bytes, std::min(m, size - x));
            }
            x += m;
        }
        // Only the part of the row the packets filled is shown; a line without
        // packets leaves its screen row as it was.
        uint32_t filled = std::min(x, size);
        uint32_t columns = filled >= width ? full : std::min(full, (filled + 1) / 2);
        if (columns == 0) continue;
        if (columns == full) {
            if (!wholetables) setplanetables(vs.xoffset, static_cast<uint16_t>(vs.xoffset + full - 1));
            wholetables = true;
        } else {
            setplanetables(vs.xoffset, static_cast<uint16_t>(vs.xoffset + columns - 1));
            wholetables = false;
        }
        planarscatter(static_cast<uint16_t>((y + vs.yoffset) * 80), vs.rowbuf);
    }
}

void dtabrun(bool countpackets)
{
    const uint32_t bpp = vs.screenbpp;
    const uint32_t sourcebpp = bpp == 4 ? 3 : bpp;
    const uint32_t height = vs.imageheight();
    const uint32_t linebytes = static_cast<uint32_t>(vs.imagewidth()) * bpp;
    uint8_t pixel[4] = {0, 0, 0, 0};
    uint8_t run[maxrun];
    uint8_t gathered[128 * 3];
    vs.lineoffset = firstline();
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t packets = takebyte();
        VesaLine line;
        openline(line, vs.lineoffset);
        uint32_t x = 0;
        auto packet = [&](bool cut) {
            auto n = static_cast<int8_t>(takebyte());
            uint32_t m = runlength(n);
            uint32_t bytes = m * bpp;
            if (cut) bytes = std::min(bytes, linebytes - x);
            if (n > 0) {
                takeinto(pixel, sourcebpp);
                spreadpixel(run, pixel, bpp, m);
                lineput(line, x, run, bytes);
            } else if (n < 0) {
                const uint8_t* source = takebytes(m * sourcebpp, gathered);
                if (bpp == 4) {
                    widenpixels(run, source, m);
                    source = run;
                }
                lineput(line, x, source, bytes);
            }
            x += m * bpp;
        };
        if (countpackets) {
            for (uint32_t i = 0; i < packets; ++i) packet(false);
        } else {
            while (x < linebytes) packet(true);
        }
        vs.lineoffset += vs.scanlinebytes;
    }
}

void copyvesa()
{
    const uint32_t height = vs.imageheight();
    const uint32_t n = static_cast<uint16_t>(vs.imagewidth() * vs.screenbpp);
    vs.lineoffset = firstline();
    for (uint32_t y = 0; y < height; ++y) {
        VesaLine line;
        openline(line, vs.lineoffset);
        takeout(n, [&line](uint32_t done, const uint8_t* bytes, uint32_t k) { lineput(line, done, bytes, k); });
        vs.lineoffset += vs.scanlinebytes;
    }
}

void copylinear()
{
    const uint32_t height = vs.imageheight();
    const uint32_t n = static_cast<uint16_t>(vs.imagewidth() * vs.screenbpp);
    uint16_t rowstart = firstrow();
    for (uint32_t y = 0; y < height; ++y) {
        takeout(n, [rowstart](uint32_t done, const uint8_t* bytes, uint32_t k) {
            linearput(static_cast<uint16_t>(rowstart + done), bytes, k);
        });
        rowstart = static_cast<uint16_t>(rowstart + vs.screenwidth);
    }
}

} // namespace selfshow
