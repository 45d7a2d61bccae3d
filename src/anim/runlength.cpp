// Whole frames: BRUN (byte runs), DTA_BRUN (runs of 2-, 3- and 4-byte
// pixels) and COPY (uncompressed).
//
// A BRUN line ends when its byte count reaches the frame width.  A packet
// that runs past the width is cut at the end of the line (its bytes are still
// read), so a damaged line never writes beyond its own row; the variants that
// count packets instead write where the packets take them.
#include "anim/anim.h"
#include "platform/pc.h"

namespace selfshow {

namespace {

inline uint16_t firstrow() { return static_cast<uint16_t>(vs.yoffset * vs.screenwidth + vs.xoffset); }

} // namespace

void brunvesa()
{
    const uint32_t width = vs.imagewidth();
    const uint32_t height = vs.imageheight();
    uint8_t scratch[128];
    Input in = openinput();
    vs.lineoffset = firstline();
    for (uint32_t y = 0; y < height; ++y) {
        inbyte(in); // the packet count plays no part
        VesaLine line = openline(vs.lineoffset);
        uint32_t x = 0;
        auto packet = [&](auto checked) {
            auto n = static_cast<int8_t>(inbyte(in, checked));
            uint32_t m = runlength(n);
            if (n > 0) {
                uint8_t v = inbyte(in, checked);
                linefill(line, x, v, std::min(m, width - x));
            } else if (n < 0) {
                const uint8_t* bytes = inbytes(in, m, scratch, checked);
                lineput(line, x, bytes, std::min(m, width - x));
            }
            x += m;
        };
        while (x < width) {
            if (wholepacket(in, packetbytes(1)))
                packet(Unchecked{});
            else
                packet(Checked{});
        }
        vs.lineoffset += vs.scanlinebytes;
    }
    closeinput(in);
}

void brunmono()
{
    const uint32_t height = vs.imageheight();
    uint8_t scratch[128];
    uint8_t* window = pc::videowindow();
    Input in = openinput();
    uint16_t rowstart = firstrow();
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t packets = inbyte(in);
        uint16_t x = 0;
        for (uint32_t i = 0; i < packets; ++i) {
            auto n = static_cast<int8_t>(inbyte(in));
            uint32_t m = runlength(n);
            if (n > 0)
                windowfill(window, static_cast<uint16_t>(rowstart + x), inbyte(in), m);
            else if (n < 0)
                windowput(window, static_cast<uint16_t>(rowstart + x), inbytes(in, m, scratch), m);
            x = static_cast<uint16_t>(x + m);
        }
        rowstart = static_cast<uint16_t>(rowstart + vs.screenwidth);
    }
    closeinput(in);
}

void brunlinear(uint16_t pitch, bool zeroreadsbyte)
{
    const uint32_t width = vs.imagewidth();
    const uint32_t height = vs.imageheight();
    uint8_t scratch[128];
    uint8_t* window = pc::videowindow();
    Input in = openinput();
    uint16_t rowstart = firstrow();
    for (uint32_t y = 0; y < height; ++y) {
        inbyte(in); // the packet count plays no part
        uint32_t x = 0;
        auto packet = [&](auto checked) {
            auto n = static_cast<int8_t>(inbyte(in, checked));
            uint32_t m = runlength(n);
            if (n > 0) {
                uint8_t v = inbyte(in, checked);
                windowfill(window, static_cast<uint16_t>(rowstart + x), v, std::min(m, width - x));
            } else if (n < 0) {
                const uint8_t* bytes = inbytes(in, m, scratch, checked);
                windowput(window, static_cast<uint16_t>(rowstart + x), bytes, std::min(m, width - x));
            } else if (zeroreadsbyte) {
                inbyte(in, checked); // taken as a run value, nothing written
            }
            x += m;
        };
        while (x < width) {
            if (wholepacket(in, packetbytes(1)))
                packet(Unchecked{});
            else
                packet(Checked{});
        }
        rowstart = static_cast<uint16_t>(rowstart + pitch);
    }
    closeinput(in);
}

void brunplanar()
{
    const uint32_t width = vs.imagewidth();
    const uint32_t height = vs.imageheight();
    const uint32_t size = vs.rowbuf ? vs.rowbufsize : 0;
    const uint32_t full = width / 2; // screen columns of a whole row
    uint8_t scratch[128];
    // The plane tables of a whole row, made here: the delta decoders leave
    // the tables of their last run behind.
    bool wholetables = false;
    Input in = openinput();
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t packets = inbyte(in);
        uint32_t x = 0;
        for (uint32_t i = 0; i < packets; ++i) {
            auto n = static_cast<int8_t>(inbyte(in));
            uint32_t m = runlength(n);
            if (n > 0) {
                uint8_t v = inbyte(in);
                if (x < size) std::memset(vs.rowbuf + x, v, std::min(m, size - x));
            } else if (n < 0) {
                const uint8_t* bytes = inbytes(in, m, scratch);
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
    closeinput(in);
}

namespace {

template <class Runs> void dtabrunwith(bool countpackets)
{
    const uint32_t bpp = vs.screenbpp;
    const uint32_t sourcebpp = bpp == 4 ? 3 : bpp;
    const uint32_t height = vs.imageheight();
    const uint32_t linebytes = static_cast<uint32_t>(vs.imagewidth()) * bpp;
    uint8_t pixel[4] = {0, 0, 0, 0};
    uint8_t run[maxrun];
    uint8_t gathered[128 * 3];
    Input in = openinput();
    vs.lineoffset = firstline();
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t packets = inbyte(in);
        VesaLine line = openline(vs.lineoffset);
        uint32_t x = 0;
        auto packet = [&](bool cut, auto checked) {
            auto n = static_cast<int8_t>(inbyte(in, checked));
            uint32_t m = runlength(n);
            uint32_t bytes = m * bpp;
            if (cut) bytes = std::min(bytes, linebytes - x);
            if (n > 0) {
                // Pixels of 4 bytes are made of 3 and a zero byte.
                const uint8_t* value =
                    bpp == 4 ? (ininto(in, pixel, 3, checked), pixel) : inpixel(in, pixel, bpp, checked);
                if (bytes == m * bpp) {
                    linepixels<Runs>(line, x, value, bpp, m);
                } else {
                    spreadpixel<Runs>(run, value, bpp, m);
                    lineput<Runs>(line, x, run, bytes);
                }
            } else if (n < 0) {
                if (bpp == 4) {
                    widenpixels(run, inbytes(in, m * sourcebpp, gathered, checked), m);
                    lineput<Runs>(line, x, run, bytes);
                } else {
                    lineput<Runs>(line, x, inbytes(in, m * sourcebpp, gathered, checked), bytes);
                }
            }
            x += m * bpp;
        };
        auto nextpacket = [&](bool cut) {
            if (wholepacket(in, packetbytes(sourcebpp)))
                packet(cut, Unchecked{});
            else
                packet(cut, Checked{});
        };
        if (countpackets) {
            for (uint32_t i = 0; i < packets; ++i) nextpacket(false);
        } else {
            while (x < linebytes) nextpacket(true);
        }
        vs.lineoffset += vs.scanlinebytes;
    }
    closeinput(in);
}

} // namespace

void dtabrun(bool countpackets)
{
    withruns([countpackets]<class Runs>() { dtabrunwith<Runs>(countpackets); });
}

void copyvesa()
{
    const uint32_t height = vs.imageheight();
    const uint32_t n = static_cast<uint16_t>(vs.imagewidth() * vs.screenbpp);
    vs.lineoffset = firstline();
    for (uint32_t y = 0; y < height; ++y) {
        VesaLine line = openline(vs.lineoffset);
        takeout(n, [&line](uint32_t done, const uint8_t* bytes, uint32_t k) { lineput(line, done, bytes, k); });
        vs.lineoffset += vs.scanlinebytes;
    }
}

void copylinear()
{
    const uint32_t height = vs.imageheight();
    const uint32_t n = static_cast<uint16_t>(vs.imagewidth() * vs.screenbpp);
    uint8_t* window = pc::videowindow();
    uint16_t rowstart = firstrow();
    for (uint32_t y = 0; y < height; ++y) {
        takeout(n, [window, rowstart](uint32_t done, const uint8_t* bytes, uint32_t k) {
            wrappedput(window, static_cast<uint16_t>(rowstart + done), bytes, k);
        });
        rowstart = static_cast<uint16_t>(rowstart + vs.screenwidth);
    }
}

} // namespace selfshow
