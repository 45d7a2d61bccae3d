// The standard BIOS modes, the planar 320x480 mode and the palette.
#include "display/vga.h"

#include <cstring>

#include "base/state.h"
#include "platform/pc.h"

namespace selfshow {

namespace {

constexpr uint16_t sequencer = 0x3C4;
constexpr uint16_t crtc = 0x3D4;
constexpr uint16_t crtcdata = 0x3D5;
constexpr uint16_t miscoutput = 0x3C2;
constexpr uint16_t inputstatus = 0x3DA;

void sequencerset(uint8_t index, uint8_t value)
{
    pc::portoutw(sequencer, static_cast<uint16_t>(index | (value << 8)));
}

void biosmode(uint8_t mode, uint16_t width, uint16_t height)
{
    vs.screenwidth = width;
    vs.screenheight = height;
    pc::setbiosmode(mode);
}

} // namespace

void setmode13h() { biosmode(0x13, 320, 200); }
void setmode0dh() { biosmode(0x0D, 40, 200); }
void setmode11h() { biosmode(0x11, 80, 480); }

void setplanarmode()
{
    vs.screenwidth = 320;
    vs.screenheight = 480;
    pc::setbiosmode(0x13);
    sequencerset(0x04, 0x06);      // memory mode: unchained
    sequencerset(0x02, 0x0F);      // map mask: all four planes
    pc::videofill(0, 0, 43200);    // 90 bytes x 480 rows in every plane
    sequencerset(0x00, 0x01);      // synchronous reset
    pc::portout(miscoutput, 0xE3); // 480-line timing
    sequencerset(0x00, 0x03);      // out of reset

    pc::portout(crtc, 0x11);
    uint8_t v = pc::portin(crtcdata);
    pc::portout(crtcdata, static_cast<uint8_t>(v & 0x7F)); // unprotect 00h-07h

    static constexpr uint8_t registers[][2] = {
        {0x00, 0x5F}, {0x01, 0x4F}, {0x02, 0x50}, {0x03, 0x82}, {0x04, 0x54}, {0x05, 0x80},
        {0x06, 0x0D}, {0x07, 0x3E}, {0x09, 0x40}, {0x10, 0xEA}, {0x11, 0xAE}, {0x12, 0xDF},
        {0x13, 0x28}, {0x14, 0x00}, {0x15, 0xE7}, {0x16, 0x06}, {0x17, 0xE3},
    };
    for (const auto& r : registers) pc::portoutw(crtc, static_cast<uint16_t>(r[0] | (r[1] << 8)));
}

void waitretrace()
{
    while (pc::portin(inputstatus) & 0x08) {}
    while (!(pc::portin(inputstatus) & 0x08)) {}
}

void loaddac(const uint8_t* source)
{
    waitretrace();
    pc::loaddacblock(source);
}

// The brightness keys change the working palette only, load it and show the
// result at once.
void brighten()
{
    for (auto& v : vs.palette) v = static_cast<uint8_t>(v >= 63 ? 63 : v + 1);
    loaddac(vs.palette);
    pc::present();
}

void darken()
{
    for (auto& v : vs.palette) {
        int16_t d = static_cast<int16_t>(v - 1);
        if (d < 0) d = 0;
        if (d > 63) d = 63;
        v = static_cast<uint8_t>(d);
    }
    loaddac(vs.palette);
    pc::present();
}

} // namespace selfshow
