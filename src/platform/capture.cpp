// Presentation points and captures: the visible screen as 8-bit RGB, and
// where it goes (the window, the capture files: pngwrite.cpp).
//
// Text mode has nothing to show in pixels: it is captured as a black screen
// of 640x400 (80x25 character cells of 8x16).
#include <cstdio>
#include <cstring>

#include "platform/keys.h"
#include "platform/machine_impl.h"

namespace pc {

namespace {

struct Expand {
    uint8_t five[32], six[64];
    Expand()
    {
        for (int c = 0; c < 32; ++c) five[c] = static_cast<uint8_t>((c << 3) | (c >> 2));
        for (int v = 0; v < 64; ++v) six[v] = static_cast<uint8_t>((v << 2) | (v >> 4));
    }
};
const Expand expand;

// The DAC as 8-bit RGB.
void dactable(const detail::Card& c, uint8_t table[256][3])
{
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 3; ++k) table[i][k] = expand.six[c.dac[i * 3 + k] & 0x3F];
}

// Visible size of the 256-colour modes as the CRTC programs it.
void crtcsize(const detail::Card& c, uint16_t& width, uint16_t& height)
{
    width = static_cast<uint16_t>((c.crtc[0x01] + 1) * 4);
    uint32_t end = c.crtc[0x12] | ((c.crtc[0x07] & 0x02) << 7) | ((c.crtc[0x07] & 0x40) << 3);
    uint32_t lines = (end + 1) / ((c.crtc[0x09] & 0x1F) + 1);
    if (c.crtc[0x09] & 0x80) lines /= 2; // double scan
    height = static_cast<uint16_t>(std::max<uint32_t>(lines, 1));
}

// One colour of the DAC table: three plain stores, which the compiler keeps
// inline even where a sanitizer would route a memcpy per pixel through its
// checks.
inline void putcolour(uint8_t* out, const uint8_t* colour)
{
    out[0] = colour[0];
    out[1] = colour[1];
    out[2] = colour[2];
}

void convertrow(uint8_t* out, const uint8_t* src, uint32_t pixels, uint16_t bits, const uint8_t dac[256][3])
{
    switch (bits) {
    case 8:
        for (uint32_t x = 0; x < pixels; ++x, out += 3) putcolour(out, dac[src[x]]);
        break;
    case 15:
        for (uint32_t x = 0; x < pixels; ++x, out += 3) {
            uint16_t v = static_cast<uint16_t>(src[2 * x] | (src[2 * x + 1] << 8));
            out[0] = expand.five[(v >> 10) & 31];
            out[1] = expand.five[(v >> 5) & 31];
            out[2] = expand.five[v & 31];
        }
        break;
    case 16:
        for (uint32_t x = 0; x < pixels; ++x, out += 3) {
            uint16_t v = static_cast<uint16_t>(src[2 * x] | (src[2 * x + 1] << 8));
            out[0] = expand.five[(v >> 11) & 31];
            out[1] = expand.six[(v >> 5) & 63];
            out[2] = expand.five[v & 31];
        }
        break;
    case 24:
        for (uint32_t x = 0; x < pixels; ++x, out += 3, src += 3) {
            out[0] = src[2];
            out[1] = src[1];
            out[2] = src[0];
        }
        break;
    case 32:
        for (uint32_t x = 0; x < pixels; ++x, out += 3, src += 4) {
            out[0] = src[2];
            out[1] = src[1];
            out[2] = src[0];
        }
        break;
    default: break;
    }
}

void monorows(Image& img, const uint8_t* memory, uint32_t rowbytes)
{
    uint8_t* out = img.rgb.data();
    for (uint32_t y = 0; y < img.height; ++y) {
        const uint8_t* row = memory + y * rowbytes;
        for (uint32_t b = 0; b < rowbytes; ++b) {
            uint8_t v = row[b];
            for (int bit = 7; bit >= 0; --bit, out += 3) {
                uint8_t level = (v >> bit) & 1 ? 0xFF : 0x00;
                out[0] = out[1] = out[2] = level;
            }
        }
    }
}

} // namespace

void Machine::Impl::vesarows(Image& img, uint32_t first, uint32_t end) const
{
    const detail::Card& c = card;
    const detail::ModeDef& d = c.modes[static_cast<size_t>(c.vesaindex)];
    uint8_t dac[256][3];
    if (d.bits == 8) dactable(c, dac);
    end = std::min<uint32_t>(end, d.height);
    for (uint32_t y = first; y < end; ++y) {
        uint8_t* out = img.rgb.data() + static_cast<size_t>(y) * d.width * 3;
        uint64_t start = static_cast<uint64_t>(y) * d.pitch;
        uint64_t avail =
            start < c.vramsize ? std::min<uint64_t>(static_cast<uint64_t>(d.width) * d.bytespp, c.vramsize - start) : 0;
        uint32_t pixels = static_cast<uint32_t>(avail / d.bytespp);
        convertrow(out, c.vram.get() + start, pixels, d.bits, dac);
        std::memset(out + static_cast<size_t>(pixels) * 3, 0,
                    static_cast<size_t>(d.width - pixels) * 3); // beyond the card: black
    }
}

Image Machine::Impl::screen() const
{
    const detail::Card& c = card;
    Image img;
    uint8_t dac[256][3];
    if (c.vesaindex >= 0) {
        const detail::ModeDef& d = c.modes[static_cast<size_t>(c.vesaindex)];
        img.width = d.width;
        img.height = d.height;
        img.rgb.resize(static_cast<size_t>(d.width) * d.height * 3);
        vesarows(img, 0, d.height);
        return img;
    }
    switch (c.biosmode) {
    case 0x13: {
        crtcsize(c, img.width, img.height);
        img.rgb.assign(static_cast<size_t>(img.width) * img.height * 3, 0);
        dactable(c, dac);
        uint8_t* out = img.rgb.data();
        if (c.planar()) {
            uint32_t stride = c.crtc[0x13] * 2u;
            const uint8_t* planes = c.planes.data();
            for (uint32_t y = 0; y < img.height; ++y) {
                uint32_t base = y * stride;
                for (uint32_t x = 0; x < img.width; ++x, out += 3)
                    putcolour(out, dac[planes[(x & 3) * 65536 + ((base + (x >> 2)) & 0xFFFF)]]);
            }
        } else {
            uint32_t stride = c.crtc[0x13] * 8u;
            const uint8_t* linear = c.linear.data();
            for (uint32_t y = 0; y < img.height; ++y) {
                uint32_t base = (y * stride) & 0xFFFF;
                if (base + img.width <= 65536) {
                    convertrow(out, linear + base, img.width, 8, dac);
                    out += static_cast<size_t>(img.width) * 3;
                } else {
                    for (uint32_t x = 0; x < img.width; ++x, out += 3) putcolour(out, dac[linear[(base + x) & 0xFFFF]]);
                }
            }
        }
        return img;
    }
    case 0x0D:
        img.width = 320;
        img.height = 200;
        img.rgb.assign(static_cast<size_t>(320) * 200 * 3, 0);
        monorows(img, c.linear.data(), 40);
        return img;
    case 0x11:
        img.width = 640;
        img.height = 480;
        img.rgb.assign(static_cast<size_t>(640) * 480 * 3, 0);
        monorows(img, c.linear.data(), 80);
        return img;
    default:
        img.width = 640;
        img.height = 400;
        img.rgb.assign(static_cast<size_t>(640) * 400 * 3, 0);
        return img;
    }
}

CardState Machine::Impl::cardstate() const
{
    const detail::Card& c = card;
    CardState s;
    s.biosmode = c.biosmode;
    s.vesamode = c.vesaindex >= 0 ? c.modes[static_cast<size_t>(c.vesaindex)].number : 0;
    s.planar = c.planar();
    if (c.vesaindex >= 0) {
        s.width = c.modes[static_cast<size_t>(c.vesaindex)].width;
        s.height = c.modes[static_cast<size_t>(c.vesaindex)].height;
        s.bits = c.modes[static_cast<size_t>(c.vesaindex)].bits;
    } else if (c.biosmode == 0x13) {
        crtcsize(c, s.width, s.height);
        s.bits = 8;
    } else if (c.biosmode == 0x0D) {
        s.width = 320;
        s.height = 200;
        s.bits = 4;
    } else if (c.biosmode == 0x11) {
        s.width = 640;
        s.height = 480;
        s.bits = 1;
    }
    return s;
}

std::string Machine::Impl::modename() const
{
    const detail::Card& c = card;
    CardState s = cardstate();
    char name[64];
    if (c.vesaindex >= 0)
        std::snprintf(
            name, sizeof name, "%ux%ux%u VESA %03Xh", static_cast<unsigned>(s.width), static_cast<unsigned>(s.height),
            static_cast<unsigned>(c.modes[static_cast<size_t>(c.vesaindex)].bits), static_cast<unsigned>(s.vesamode));
    else if (c.biosmode == 0x13 && s.planar)
        std::snprintf(name, sizeof name, "%ux%ux8 VGA planar", static_cast<unsigned>(s.width),
                      static_cast<unsigned>(s.height));
    else if (c.biosmode == 0x13)
        std::snprintf(name, sizeof name, "%ux%ux8 VGA 13h", static_cast<unsigned>(s.width),
                      static_cast<unsigned>(s.height));
    else if (c.biosmode == 0x0D || c.biosmode == 0x11)
        std::snprintf(name, sizeof name, "%ux%u VGA %02Xh", static_cast<unsigned>(s.width),
                      static_cast<unsigned>(s.height), static_cast<unsigned>(c.biosmode));
    else
        std::snprintf(name, sizeof name, "80x25 text mode 3");
    return name;
}

void Machine::Impl::refreshwindow(bool force)
{
    if (!frontend || windowclosed) return;
    // The card draws the screen 70 times a second.
    constexpr uint64_t period = 1000000 / 70;
    uint64_t t = host::microseconds();
    if (!force && t < nextrefreshus) return;
    nextrefreshus = t + period;
    frontend->poll();
    if (!windowwanted && !force) return;
    windowwanted = true;
    detail::Card& c = card;
    if (!c.dirty() && shown.width != 0) return;
    CardState s = cardstate();
    bool vesa = c.vesaindex >= 0;
    uint32_t first = 0, end = 0;
    if (vesa && !c.dirtyall && shown.width == s.width && shown.height == s.height) {
        // Only the rows the marked memory covers.
        const detail::ModeDef& d = c.modes[static_cast<size_t>(c.vesaindex)];
        first = c.dirtylo / d.pitch;
        end = static_cast<uint32_t>(
            std::min<uint64_t>(d.height, (static_cast<uint64_t>(c.dirtyhi) + d.pitch - 1) / d.pitch));
        if (first < end) vesarows(shown, first, end);
    } else {
        shown = screen();
        end = shown.height;
    }
    c.markclean();
    if (first < end) frontend->show(shown, first, end, programname + " - " + modename());
}

void Machine::Impl::present()
{
    touch();
    ++presentations;
    presented = cardstate();
    progress();
    arminterval();
    samepolls = 0;
    refreshwindow(false);
    bool toshots = !settings.shotsdir.empty(), toshot = !settings.shotfile.empty();
    if (sink || toshots || toshot) {
        Image img = screen();
        if (sink) {
            sink(img);
            if (endasked && running) throw detail::StopSignal{endnote};
        }
        if (toshots) {
            char name[32];
            std::snprintf(name, sizeof name, "/%06u.png", static_cast<unsigned>(shotnumber++));
            std::string reason;
            if (!writepng(settings.shotsdir + name, img, reason))
                throw detail::StopSignal{"selfshow: cannot write the capture " + settings.shotsdir + name + ": " +
                                             reason + "; run ended",
                                         1};
        }
        if (toshot) {
            lastshot = std::move(img);
            haslastshot = true;
        }
    }
    if (running && headless) {
        uint32_t limit = settings.limit;
        if (presentations >= limit && !limitesc) {
            // the machine presses Esc itself
            limitesc = true;
            keybuffer.push_back(detail::KeyEntry{keyEsc, false});
        }
        if (presentations > limit + limit / 10)
            throw detail::StopSignal{"selfshow: the program went on for " + std::to_string(presentations) +
                                     " presentations after the machine pressed Esc at limit=" + std::to_string(limit) +
                                     "; run ended"};
    }
}

void present() { current().present(); }

} // namespace pc
