// Delta frames: LC (byte-oriented lines), DELTA_FLC (pixel pairs) and DTA_LC
// (the DELTA_FLC layout with 2-, 3- and 4-byte pixels).
//
// Positions are not clipped: a skip or a run past the right edge goes on into
// the next row, lines past the last row land below the picture.  In the
// 320x200, monochrome and planar modes offsets wrap inside the 64 KB window;
// in VESA modes a run goes on into the next bank.
#include "anim/anim.h"
#include "platform/pc.h"

namespace selfshow {

namespace {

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

namespace {

template <class Runs> void lclinearwith(uint16_t pitch)
{
    Input in = openinput();
    uint16_t first = inword(in);
    uint16_t nlines = inword(in);
    uint8_t scratch[128];
    uint8_t* window = pc::videowindow();
    auto rowoffset = static_cast<uint16_t>((static_cast<uint32_t>(vs.yoffset) + first) * pitch + vs.xoffset);
    for (uint32_t i = 0; i < nlines; ++i) {
        uint16_t d = rowoffset;
        uint8_t packets = inbyte(in);
        auto packet = [&](auto checked) {
            d = static_cast<uint16_t>(d + inbyte(in, checked));
            auto count = static_cast<int8_t>(inbyte(in, checked));
            uint32_t m = runlength(count);
            if (count < 0)
                windowfill<Runs>(window, d, inbyte(in, checked), m);
            else if (count > 0)
                windowput<Runs>(window, d, inbytes(in, m, scratch, checked), m);
            d = static_cast<uint16_t>(d + m);
        };
        for (uint32_t p = 0; p < packets; ++p) {
            if (wholepacket(in, packetbytes(1)))
                packet(Unchecked{});
            else
                packet(Checked{});
        }
        rowoffset = static_cast<uint16_t>(rowoffset + pitch);
    }
    closeinput(in);
}

} // namespace

void lclinear(uint16_t pitch)
{
    withruns([pitch]<class Runs>() { lclinearwith<Runs>(pitch); });
}

void lcplanar()
{
    Input in = openinput();
    uint16_t first = inword(in);
    uint16_t nlines = inword(in);
    uint8_t scratch[128];
    for (uint32_t i = 0; i < nlines; ++i) {
        auto row = static_cast<uint16_t>(first + i);
        auto rowstart = static_cast<uint16_t>((row + vs.yoffset) * 80);
        uint32_t c = 0; // source column
        uint8_t packets = inbyte(in);
        for (uint32_t p = 0; p < packets; ++p) {
            c += inbyte(in);
            auto count = static_cast<int8_t>(inbyte(in));
            uint32_t m = runlength(count);
            if (count < 0)
                planarhalf(rowstart, c, m, nullptr, inbyte(in));
            else if (count > 0)
                planarhalf(rowstart, c, m, inbytes(in, m, scratch), 0);
            c += m;
        }
    }
    closeinput(in);
}

namespace {

template <class Runs> void deltavesawith()
{
    Input in = openinput();
    uint32_t lines = static_cast<uint32_t>(inword(in)) + 1;
    uint8_t scratch[256];
    vs.lineoffset = firstline();
    for (uint32_t line = 1; line < lines;) {
        auto w = static_cast<int16_t>(inword(in));
        if (w < 0) {
            // A line skip; words below -1000 are ignored.
            if (w >= -1000) vs.lineoffset += static_cast<uint32_t>(-w) * vs.scanlinebytes;
            continue;
        }
        VesaLine row = openline(vs.lineoffset);
        uint32_t x = 0;
        uint32_t packets = static_cast<uint32_t>(w) & 0xFF;
        auto packet = [&](auto checked) {
            x += inbyte(in, checked);
            auto count = static_cast<int8_t>(inbyte(in, checked));
            uint32_t m = runlength(count);
            if (count < 0) {
                const uint16_t pair = inword(in, checked);
                const uint8_t pixel[2] = {static_cast<uint8_t>(pair), static_cast<uint8_t>(pair >> 8)};
                linepixels<Runs>(row, x, pixel, 2, m);
            } else if (count > 0) {
                lineput<Runs>(row, x, inbytes(in, 2 * m, scratch, checked), 2 * m);
            }
            x += 2 * m;
        };
        for (uint32_t p = 0; p < packets; ++p) {
            if (wholepacket(in, packetbytes(2)))
                packet(Unchecked{});
            else
                packet(Checked{});
        }
        ++line;
        vs.lineoffset += vs.scanlinebytes;
    }
    closeinput(in);
}

template <class Runs> void deltalinearwith()
{
    Input in = openinput();
    uint32_t lines = static_cast<uint32_t>(inword(in)) + 1;
    uint8_t scratch[256];
    uint8_t run[256];
    uint8_t* window = pc::videowindow();
    auto rowoffset = static_cast<uint16_t>(vs.yoffset * 320 + vs.xoffset);
    for (uint32_t line = 1; line < lines;) {
        auto w = static_cast<int16_t>(inword(in));
        if (w < 0) {
            rowoffset = static_cast<uint16_t>(rowoffset + static_cast<uint32_t>(-w) * 320);
            continue;
        }
        // The column counts bytes, so an odd skip keeps the packets after it
        // on the pixels they belong to.
        uint16_t d = rowoffset;
        uint32_t packets = static_cast<uint32_t>(w) & 0xFF;
        auto packet = [&](auto checked) {
            d = static_cast<uint16_t>(d + inbyte(in, checked));
            auto count = static_cast<int8_t>(inbyte(in, checked));
            uint32_t m = runlength(count);
            if (count < 0) {
                const uint16_t pair = inword(in, checked);
                const uint8_t pixel[2] = {static_cast<uint8_t>(pair), static_cast<uint8_t>(pair >> 8)};
                spreadpixel<Runs>(run, pixel, 2, m);
                windowput<Runs>(window, d, run, 2 * m);
            } else if (count > 0) {
                windowput<Runs>(window, d, inbytes(in, 2 * m, scratch, checked), 2 * m);
            }
            d = static_cast<uint16_t>(d + 2 * m);
        };
        for (uint32_t p = 0; p < packets; ++p) {
            if (wholepacket(in, packetbytes(2)))
                packet(Unchecked{});
            else
                packet(Checked{});
        }
        ++line;
        rowoffset = static_cast<uint16_t>(rowoffset + 320);
    }
    closeinput(in);
}

} // namespace

void deltavesa()
{
    withruns([]<class Runs>() { deltavesawith<Runs>(); });
}

void deltalinear()
{
    withruns([]<class Runs>() { deltalinearwith<Runs>(); });
}

void deltaplanar()
{
    Input in = openinput();
    uint32_t lines = static_cast<uint32_t>(inword(in)) + 1;
    uint8_t scratch[256];
    auto rowoffset = static_cast<uint16_t>(vs.yoffset * 80);
    for (uint32_t line = 1; line < lines;) {
        auto w = static_cast<int16_t>(inword(in));
        if (w < 0) {
            rowoffset = static_cast<uint16_t>(rowoffset + static_cast<uint32_t>(-w) * 80);
            continue;
        }
        // Half width: a pair of source pixels is one screen pixel.
        uint32_t x = vs.xoffset;
        uint32_t packets = static_cast<uint32_t>(w) & 0xFF;
        for (uint32_t p = 0; p < packets; ++p) {
            x += inbyte(in) / 2;
            auto count = static_cast<int8_t>(inbyte(in));
            uint32_t m = runlength(count);
            if (count < 0) {
                auto v = static_cast<uint8_t>(inword(in));
                planarfill(rowoffset, x, x + m - 1, v);
            } else if (count > 0) {
                planarrun(rowoffset, x, m, inbytes(in, 2 * m, scratch));
            }
            x += m;
        }
        ++line;
        rowoffset = static_cast<uint16_t>(rowoffset + 80);
    }
    closeinput(in);
}

namespace {

// DTA_LC for pixels of B bytes on the screen (B = 4: 3 in the chunk).
template <uint32_t B, class Runs> void dtalcpixels()
{
    constexpr uint32_t sourcebpp = B == 4 ? 3 : B;
    Input in = openinput();
    uint32_t lines = static_cast<uint32_t>(inword(in)) + 1;
    uint8_t pixel[4] = {0, 0, 0, 0};
    uint8_t run[maxrun];
    uint8_t gathered[128 * 3];
    vs.lineoffset = firstline();
    for (uint32_t line = 1; line < lines;) {
        auto w = static_cast<int16_t>(inword(in));
        if (w < 0) {
            // A line skip; words below -1000 are ignored.
            if (w >= -1000) vs.lineoffset += static_cast<uint32_t>(-w) * vs.scanlinebytes;
            continue;
        }
        VesaLine row = openline(vs.lineoffset);
        uint32_t x = 0;
        auto packet = [&](auto checked) {
            x += inbyte(in, checked) * B;
            auto count = static_cast<int8_t>(inbyte(in, checked));
            uint32_t m = runlength(count);
            if (count < 0) {
                // Pixels of 4 bytes are made of 3 and a zero byte.
                const uint8_t* value = B == 4 ? (ininto(in, pixel, 3, checked), pixel) : inpixel(in, pixel, B, checked);
                linepixels<Runs>(row, x, value, B, m);
            } else if (count > 0) {
                if (B == 4) {
                    widenpixels(run, inbytes(in, m * sourcebpp, gathered, checked), m);
                    lineput<Runs>(row, x, run, m * B);
                } else {
                    lineput<Runs>(row, x, inbytes(in, m * sourcebpp, gathered, checked), m * B);
                }
            }
            x += m * B;
        };
        for (int32_t p = 0; p < w; ++p) {
            if (wholepacket(in, packetbytes(sourcebpp)))
                packet(Unchecked{});
            else
                packet(Checked{});
        }
        ++line;
        vs.lineoffset += vs.scanlinebytes;
    }
    closeinput(in);
}

} // namespace

void dtalc()
{
    withruns([]<class Runs>() {
        switch (vs.screenbpp) {
        case 2: dtalcpixels<2, Runs>(); break;
        case 3: dtalcpixels<3, Runs>(); break;
        default: dtalcpixels<4, Runs>(); break;
        }
    });
}

} // namespace selfshow
