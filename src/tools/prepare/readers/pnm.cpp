// The PNM family (P1-P6) as its definition has it: comments and any white
// space in the header, maximum values from 1 to 65535, plain and raw
// samples, bitmaps and grey maps; made into the plain P6 the viewer reads.
#include "tools/prepare/readers/readers.h"

#include <cstring>

namespace tools::convert {
namespace {

bool isspace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

struct Cursor {
    View in;
    size_t at = 0;

    // Passes over white space and comments (from "#" to the end of the line).
    void skip()
    {
        while (at < in.size()) {
            if (isspace(in[at])) {
                at++;
            } else if (in[at] == '#') {
                while (at < in.size() && in[at] != '\n' && in[at] != '\r') at++;
            } else {
                break;
            }
        }
    }
    // A decimal number after white space; false when there is none or it
    // goes beyond `top`.
    bool number(uint32_t& v, uint32_t top)
    {
        skip();
        if (at == in.size() || in[at] < '0' || in[at] > '9') return false;
        uint64_t n = 0;
        while (at < in.size() && in[at] >= '0' && in[at] <= '9') {
            n = n * 10 + static_cast<uint32_t>(in[at++] - '0');
            if (n > top) return false;
        }
        v = static_cast<uint32_t>(n);
        return true;
    }
};

// The viewer's own reading of a P6 header: one space or line feed after the
// magic, then three tokens, each what follows up to the next space or line
// feed (at most 10 bytes), the first two read as numbers after leading
// spaces (a sign and "$" hexadecimal allowed).  The data start after the
// third token's terminator.
bool viewerheader(View in, uint32_t& w, uint32_t& h, size_t& data)
{
    size_t at = 2;
    if (at >= in.size() || (in[at] != ' ' && in[at] != '\n')) return false;
    at++;
    std::string tokens[3];
    for (std::string& t : tokens) {
        if (at >= in.size()) return false;
        t.push_back(static_cast<char>(in[at++]));
        for (;;) {
            if (at >= in.size()) return false;
            const uint8_t c = in[at++];
            if (c == ' ' || c == '\n') break;
            t.push_back(static_cast<char>(c));
            if (t.size() > 10) return false;
        }
    }
    auto parse = [](const std::string& t, uint32_t& v) {
        size_t i = 0;
        while (i < t.size() && t[i] == ' ') i++;
        bool negative = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
        const bool hex = i < t.size() && t[i] == '$';
        if (hex) i++;
        if (i == t.size()) return false;
        int64_t n = 0;
        for (; i < t.size(); i++) {
            const char c = t[i];
            int d = c >= '0' && c <= '9' ? c - '0' : -1;
            if (hex && d < 0 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
            if (hex && d < 0 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
            if (d < 0) return false;
            n = n * (hex ? 16 : 10) + d;
            if (n > 0xFFFFFFFFll) return false;
        }
        if (negative) n = -n;
        if (n < 0 || n > 65535) return false;
        v = static_cast<uint32_t>(n);
        return true;
    };
    if (!parse(tokens[0], w) || !parse(tokens[1], h)) return false;
    data = at;
    return true;
}

uint8_t scaled(uint32_t v, uint32_t maxval)
{
    if (maxval == 255) return static_cast<uint8_t>(v);
    if (maxval < 255) return static_cast<uint8_t>((v * 255 + maxval / 2) / maxval);
    return static_cast<uint8_t>(((static_cast<uint64_t>(v) * 65535 + maxval / 2) / maxval) >> 8);
}

} // namespace

bool readpnm(View in, Still& out, PnmInfo& info, Report& report)
{
    if (in.size() < 2 || in[0] != 'P' || in[1] < '1' || in[1] > '6') return report.fail("damaged: bad magic");
    const char kind = static_cast<char>(in[1]);
    info.kind = kind;
    const bool bitmap = kind == '1' || kind == '4', plain = kind <= '3';
    const size_t channels = kind == '3' || kind == '6' ? 3 : 1;
    Cursor c{in, 2};
    uint32_t w = 0, h = 0, maxval = 1;
    if (!c.number(w, 0xFFFFFFFFu) || !c.number(h, 0xFFFFFFFFu))
        return report.fail("damaged: no width and height in the header");
    if (!bitmap && (!c.number(maxval, 65535) || maxval == 0))
        return report.fail("damaged: no maximum value from 1 to 65535 in the header");
    info.maxval = maxval;
    if (!report.checksize(w, h)) return false;
    if (!plain) {
        // Exactly one white space byte before the raw samples.
        if (c.at >= in.size() || !isspace(in[c.at])) return report.fail("damaged: the header does not end");
        c.at++;
    }
    info.data = c.at;
    const size_t samples = static_cast<size_t>(w) * h * channels;
    const size_t bytes = maxval > 255 ? 2 : 1;
    const size_t row = (static_cast<size_t>(w) + 7) / 8; // P4
    // The pixels' memory only for data that is there: each sample takes at
    // least its bytes, a plain one at least a digit and white space after it
    // (a bitmap's digits may follow each other).
    const size_t left = in.size() - c.at;
    const bool there = kind == '4' ? left / row >= h
        : kind == '1'              ? left >= samples
        : plain                    ? (left + 1) / 2 >= samples
                                   : left / bytes >= samples;
    if (!there) return report.fail("damaged: the pixel data end early");
    out.kind = Still::Kind::rgb;
    out.width = w;
    out.height = h;
    out.pixels.resize(static_cast<size_t>(w) * h * 3);
    // The 8-bit sample i, grey spread to red, green and blue.
    auto put = [&](size_t i, uint8_t v) {
        if (channels == 3)
            out.pixels[i] = v;
        else
            std::memset(&out.pixels[3 * i], v, 3);
    };
    if (kind == '4') {
        for (size_t y = 0; y < h; y++)
            for (size_t x = 0; x < w; x++) put(y * w + x, (in[c.at + y * row + x / 8] >> (7 - x % 8)) & 1 ? 0 : 255);
    } else if (kind == '1') {
        for (size_t i = 0; i < samples; i++) {
            c.skip();
            if (c.at == in.size()) return report.fail("damaged: the pixel data end early");
            const uint8_t d = in[c.at++];
            if (d != '0' && d != '1') return report.fail("damaged: a bitmap pixel that is neither 0 nor 1");
            put(i, d == '1' ? 0 : 255);
        }
    } else if (plain) {
        for (size_t i = 0; i < samples; i++) {
            uint32_t v = 0;
            if (!c.number(v, 0xFFFFFFFFu)) {
                c.skip();
                return report.fail(c.at == in.size() ? "damaged: the pixel data end early"
                                                     : "damaged: a sample that is not a number");
            }
            if (v > maxval)
                return report.fail("damaged: a sample of " + std::to_string(v) + " above the maximum value " +
                                   std::to_string(maxval));
            put(i, scaled(v, maxval));
        }
    } else {
        const uint8_t* p = in.data() + c.at;
        for (size_t i = 0; i < samples; i++) {
            const uint32_t v = bytes == 2 ? static_cast<uint32_t>(p[2 * i] << 8 | p[2 * i + 1]) : p[i];
            if (v > maxval)
                return report.fail("damaged: a sample of " + std::to_string(v) + " above the maximum value " +
                                   std::to_string(maxval));
            put(i, scaled(v, maxval));
        }
    }
    uint32_t vw = 0, vh = 0;
    size_t vdata = 0;
    info.viewerready =
        kind == '6' && maxval == 255 && viewerheader(in, vw, vh, vdata) && vw == w && vh == h && vdata == info.data;
    return true;
}

} // namespace tools::convert
