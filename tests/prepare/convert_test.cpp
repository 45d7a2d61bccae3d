// Pictures of every format a user may have (made by prepare/fixtures.py with
// the encoders people use) prepared and shown by the viewer: each capture
// equals what the format's reference decoder makes of the file, after the
// viewer's own display rules: the picture centred on the screen, 256-colour
// pictures through the 6-bit DAC, alpha premultiplied in 24-bit modes, and
// animations over black, frame by frame, each as long as its delay.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/run.h"
#include "tools/prepare/prepare.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testsupport::readfile;

struct Case {
    std::string name, input, target;
    std::vector<uint32_t> delays; // empty for a still
    int tolerance = 0;            // how far a sample may be from the reference
};

std::string fixture(const std::string& file) { return std::string(SELFSHOW_PREPARE_FIXTURES) + "/" + file; }

std::vector<Case> cases()
{
    std::vector<Case> list;
    std::ifstream in(fixture("cases.tsv"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Case c;
        std::string delays;
        std::getline(fields, c.name, '\t');
        std::getline(fields, c.input, '\t');
        std::getline(fields, c.target, '\t');
        std::getline(fields, delays, '\t');
        std::string tolerance;
        if (std::getline(fields, tolerance, '\t')) c.tolerance = std::stoi(tolerance);
        if (delays != "-") {
            std::istringstream d(delays);
            for (std::string v; std::getline(d, v, ',');) c.delays.push_back(static_cast<uint32_t>(std::stoul(v)));
        }
        list.push_back(c);
    }
    EXPECT_GT(list.size(), 0u) << "no cases in " << fixture("cases.tsv");
    return list;
}

struct Frames {
    uint32_t width = 0, height = 0;
    std::vector<Bytes> rgba;
};

Frames reference(const std::string& name)
{
    const Bytes file = readfile(fixture(name + ".ref"));
    Frames f;
    size_t n = 0, at = 0;
    std::istringstream head(
        std::string(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(64, file.size()))));
    head >> f.width >> f.height >> n;
    while (at < file.size() && file[at] != '\n') at++;
    at++;
    const size_t bytes = static_cast<size_t>(f.width) * f.height * 4;
    for (size_t i = 0; i < n && at + bytes <= file.size(); i++, at += bytes)
        f.rgba.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at),
                            file.begin() + static_cast<std::ptrdiff_t>(at + bytes));
    EXPECT_EQ(f.rgba.size(), n) << name;
    return f;
}

// How the viewer shows the pixels of a prepared payload.
enum class Shown { exact, premultiplied, dac, fifteen };

Shown shownas(const Bytes& p)
{
    if (p.size() > 25 && p[0] == 137 && p[1] == 'P')
        return p[25] == 6 ? Shown::premultiplied : p[25] == 3 ? Shown::dac : Shown::exact;
    if (p.size() > 13 && p[0] == 'P' && p[1] == '6') return Shown::exact;
    if (p.size() > 16 && (p[5] == 0xAF)) return p[12] == 8 ? Shown::dac : Shown::exact;
    if (p.size() > 17) {
        if (p[2] == 1 || p[2] == 3) return Shown::dac;
        return p[16] == 32 ? Shown::premultiplied : p[16] == 16 ? Shown::fifteen : Shown::exact;
    }
    return Shown::exact;
}

bool isflc(const Bytes& p) { return p.size() > 128 && p[5] == 0xAF; }

// A reference pixel (RGBA) as the screen shows it.  Animations have no alpha:
// their frames are shown over black.
void onscreen(const uint8_t* rgba, uint8_t* out, Shown how, bool animation)
{
    for (int k = 0; k < 3; k++) {
        unsigned c = rgba[k];
        if (animation) c = (c * rgba[3] + 127) / 255;
        switch (how) {
        case Shown::exact: break;
        case Shown::premultiplied: c = c * rgba[3] >> 8; break;
        case Shown::dac: c = (c >> 2) << 2 | c >> 6; break;
        case Shown::fifteen: {
            const unsigned five = (c * 31 + 127) / 255;
            c = five << 3 | five >> 2;
            break;
        }
        }
        out[k] = static_cast<uint8_t>(c);
    }
}

// Compares a capture with a reference frame where the viewer places it:
// centred when smaller than the screen, from the top left when larger.
std::string compare(const pc::Image& screen, const Bytes& rgba, uint32_t w, uint32_t h, Shown how, bool animation,
                    int tolerance = 0)
{
    const uint32_t sw = screen.width, sh = screen.height;
    const uint32_t x0 = w < sw ? sw / 2 - w / 2 : 0, y0 = h < sh ? sh / 2 - h / 2 : 0;
    for (uint32_t y = 0; y < std::min(h, sh); y++)
        for (uint32_t x = 0; x < std::min(w, sw); x++) {
            uint8_t want[3];
            onscreen(&rgba[(static_cast<size_t>(y) * w + x) * 4], want, how, animation);
            const uint8_t* got = &screen.rgb[((static_cast<size_t>(y0) + y) * sw + x0 + x) * 3];
            const auto near = [&](uint8_t a, uint8_t b) { return std::abs(a - b) <= tolerance; };
            if (!std::equal(want, want + 3, got, near)) {
                std::ostringstream s;
                s << "pixel " << x << "," << y << " shows " << static_cast<int>(got[0]) << ","
                  << static_cast<int>(got[1]) << "," << static_cast<int>(got[2]) << ", the reference "
                  << static_cast<int>(want[0]) << "," << static_cast<int>(want[1]) << "," << static_cast<int>(want[2]);
                return s.str();
            }
        }
    return "";
}

tools::Prepared prepared(const Case& c)
{
    const Bytes input = readfile(fixture(c.input));
    tools::PrepareOptions options;
    options.name = c.input;
    tools::Prepared p = tools::prepare(input, options);
    EXPECT_EQ(p.error, "");
    if (c.target == "unchanged") {
        EXPECT_FALSE(p.changed);
        EXPECT_TRUE(p.bytes == input);
        EXPECT_TRUE(p.notes.empty());
    } else {
        EXPECT_TRUE(p.changed);
        EXPECT_FALSE(p.notes.empty());
        if (!p.notes.empty()) {
            const std::string& line = p.notes[0];
            EXPECT_EQ(line.rfind("converted " + c.input + " (", 0), 0u) << line;
            EXPECT_NE(line.find(") to " + c.target), std::string::npos) << line;
        }
    }
    return p;
}

TEST(Converted, StillsShowAsTheirReferenceDecoders)
{
    for (const Case& c : cases()) {
        if (!c.delays.empty()) continue;
        SCOPED_TRACE(c.name);
        const tools::Prepared p = prepared(c);
        const Frames ref = reference(c.name);
        ASSERT_EQ(ref.rgba.size(), 1u);
        const auto run = testsupport::runviewer(p.bytes);
        EXPECT_EQ(run.exitcode, 0);
        EXPECT_EQ(run.output, "");
        ASSERT_FALSE(run.frames.empty()) << run.output;
        EXPECT_EQ(compare(run.frames.back(), ref.rgba[0], ref.width, ref.height, shownas(p.bytes), false, c.tolerance),
                  "");
    }
}

TEST(Converted, AnimationsPlayAsTheirReferenceDecoders)
{
    for (const Case& c : cases()) {
        if (c.delays.empty()) continue;
        SCOPED_TRACE(c.name);
        const tools::Prepared p = prepared(c);
        ASSERT_TRUE(isflc(p.bytes));
        const Frames ref = reference(c.name);
        ASSERT_EQ(ref.rgba.size(), c.delays.size());
        const uint32_t unit = static_cast<uint32_t>(p.bytes[16] | p.bytes[17] << 8);
        const uint32_t frames = static_cast<uint32_t>(p.bytes[6] | p.bytes[7] << 8);
        ASSERT_GT(unit, 0u);
        // Each picture for its delay (10 ms or less shown as 100 ms), in
        // frames of the header's delay.
        std::vector<size_t> picture;
        for (size_t k = 0; k < c.delays.size(); k++) {
            const uint32_t d = c.delays[k] <= 10 ? 100 : c.delays[k];
            EXPECT_EQ(d % unit, 0u) << "picture " << k << " of " << d << " ms, frames of " << unit << " ms";
            for (uint32_t t = 0; t < d / unit; t++) picture.push_back(k);
        }
        EXPECT_EQ(frames, picture.size());
        // One pass ("/L1"), and a second to see the ring frame bring the
        // first picture back.
        const auto run = testsupport::runviewer(p.bytes, {"/L2"});
        EXPECT_EQ(run.exitcode, 0);
        EXPECT_EQ(run.output, "");
        ASSERT_EQ(run.frames.size(), 2 * picture.size()) << "frames shown";
        const Shown how = shownas(p.bytes);
        for (size_t i = 0; i < run.frames.size(); i++) {
            // The second pass: the ring frame in place of frame 0.
            const size_t k = picture[i % picture.size()];
            EXPECT_EQ(compare(run.frames[i], ref.rgba[k], ref.width, ref.height, how, true, c.tolerance), "")
                << "frame " << i;
        }
    }
}

} // namespace

// The chunk that carries each frame's pixels is the smaller of a delta and a
// whole frame: a few pixels changed make a delta, a frame changed to one
// colour a whole frame of runs; in 8 bits and in 24.
TEST(Converted, AnimationFramesAsTheSmallerOfADeltaAndAWholeFrame)
{
    constexpr uint32_t w = 64, h = 20;
    struct Case {
        const char* name;
        bool grey; // noise of 200 greys, or of every colour
        uint16_t delta, whole;
    };
    const Case cases[] = {{"8-bit", true, 7, 15}, {"24-bit", false, 27, 25}}; // DELTA_FLC, BRUN; DTA_LC, DTA_BRUN
    auto le = [](const uint8_t* b, int n) {
        uint32_t v = 0;
        for (int i = n - 1; i >= 0; i--) v = v << 8 | b[i];
        return v;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes noise(w * h * 4, 255);
        uint32_t seed = 7;
        for (size_t i = 0; i < w * h; i++)
            for (size_t k = 0; k < 3; k++) {
                seed = c.grey && k > 0 ? seed : seed * 1664525u + 1013904223u;
                noise[4 * i + k] = static_cast<uint8_t>(c.grey ? (seed >> 16) % 200 : seed >> 24);
            }
        Bytes touched = noise, flat(w * h * 4, 255);
        for (size_t i = 300; i < 310; i++) touched[4 * i] ^= 0x80;
        for (size_t i = 0; i < w * h; i++) flat[4 * i] = 40;
        const tools::Prepared p =
            tools::preparepixels("frames", w, h, {noise, touched, flat}, {100, 100, 100}, tools::PrepareOptions{});
        ASSERT_EQ(p.error, "");
        ASSERT_TRUE(isflc(p.bytes));
        // The chunk of pixels of each frame.
        std::vector<uint16_t> types;
        size_t at = 128;
        for (int frame = 0; frame < 3; frame++) {
            uint32_t type = 0;
            for (size_t k = 0, chunk = at + 16; k < le(&p.bytes[at + 6], 2); k++, chunk += le(&p.bytes[chunk], 4))
                if (const uint32_t t = le(&p.bytes[chunk + 4], 2); t != 4) type = t; // (4: a palette)
            types.push_back(static_cast<uint16_t>(type));
            at += le(&p.bytes[at], 4);
        }
        EXPECT_EQ(types[1], c.delta);
        EXPECT_EQ(types[2], c.whole);
    }
}
