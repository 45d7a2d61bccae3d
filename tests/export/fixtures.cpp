// The animations of the export tests (fixtures.h).
#include "fixtures.h"

#include "support/screens.h"

namespace exporttest {

namespace {

// Builds small animations in memory, each made to strain a different part of an exporter: a
// palette that changes under fixed pixels, a moving box, more colours than a palette holds, and a
// long WebP frame. The FLIC ones are returned as records or built from pictures through a recipe,
// and one can then be damaged on purpose. Everything is computed from the frame number, so two
// calls with the same arguments give the same animation.
std::vector<std::array<uint8_t, 3>> turned(int k)
{
    std::vector<std::array<uint8_t, 3>> colours;
    for (int i = 0; i < 256; ++i) {
        const int j = i + 7 * k;
        colours.push_back(
            {static_cast<uint8_t>(j * 37), static_cast<uint8_t>(j * 11 + 64), static_cast<uint8_t>(255 - j * 5)});
    }
    return colours;
}

} // namespace

flic::Animation paletteanimation(int frames, uint32_t speed)
{
    flic::Picture p = flic::blank(64, 40, 1);
    // Blocks of 8 by 4 pixels use indices 0 to 79: the last pixel, x 63 and y 39, gets 9 * 8 + 7 =
    // 79.
    for (uint32_t y = 0; y < 40; ++y)
        for (uint32_t x = 0; x < 64; ++x) *p.at(x, y) = static_cast<uint8_t>((y / 4) * 8 + x / 8);
    flic::Animation a;
    a.width = 64;
    a.height = 40;
    a.speed = speed;
    a.frames = static_cast<uint16_t>(frames);
    a.records.push_back(flic::frame(
        {flic::chunk(flic::COLOR_256, flic::palettebody(turned(0))), flic::chunk(flic::BRUN, flic::brun(p))}));
    // Only the palette is sent from here on; the pixels stay those of the first record.
    for (int k = 1; k < frames; ++k)
        a.records.push_back(flic::frame({flic::chunk(flic::COLOR_256, flic::palettebody(turned(k)))}));
    // This closing record brings back the first palette for looping. It is not counted in
    // a.frames, so there is one record more than frames.
    a.records.push_back(flic::frame({flic::chunk(flic::COLOR_256, flic::palettebody(turned(0)))}));
    return a;
}

flic::Animation movinganimation(int frames, uint32_t speed)
{
    flic::Recipe r;
    r.speed = speed;
    r.palette = animtest::testpalette();
    return flic::build(animtest::scenes(64, 40, 1, frames), r);
}

// Red follows x and green follows y, so a single frame has far more than 256 colours. The blue
// term moves with k, which changes the background in every frame too.
flic::Animation truecolouranimation(int frames, uint32_t speed)
{
    std::vector<flic::Picture> pictures;
    for (int k = 0; k < frames; ++k) {
        flic::Picture p = flic::blank(64, 40, 3);
        for (uint32_t y = 0; y < 40; ++y)
            for (uint32_t x = 0; x < 64; ++x) {
                uint8_t* px = p.at(x, y); // blue, green, red
                // An 8 by 8 box that steps 8 pixels right per frame; with k above 7 it would be
                // outside the 64 pixels.
                const bool box = x / 8 == static_cast<uint32_t>(k) && y >= 16 && y < 24;
                px[0] = static_cast<uint8_t>(box ? 20 : (x + y) * 2 + k * 8);
                px[1] = static_cast<uint8_t>(box ? 230 : y * 6);
                px[2] = static_cast<uint8_t>(box ? 40 : x * 4);
            }
        pictures.push_back(p);
    }
    flic::Recipe r;
    r.depth = 24;
    r.speed = speed;
    r.full = flic::Full::dtabrun;
    r.delta = flic::Delta::dtalc;
    return flic::build(pictures, r);
}

// Makes a WebP of a red frame of 100 ms and a blue one of ms, using the img2webp command. Returns
// no bytes if a picture cannot be written or the command fails, and leaves its files in dir.
testsupport::Bytes longwebp(const std::string& dir, uint32_t ms)
{
    pc::Image red, blue;
    red.width = blue.width = 4;
    red.height = blue.height = 4;
    for (auto [image, colour] : {std::pair{&red, 0}, {&blue, 2}}) {
        image->rgb.assign(48, 0);
        // The start offset picks the channel: 0 fills red, 2 fills blue.
        for (size_t i = static_cast<size_t>(colour); i < 48; i += 3) image->rgb[i] = 255;
    }
    if (!pc::writepng(dir + "/red.png", red) || !pc::writepng(dir + "/blue.png", blue)) return {};
    const std::string command = "cd " + dir + " && img2webp -lossless -d 100 red.png -d " + std::to_string(ms) +
        " blue.png -o long.webp >/dev/null 2>&1";
    if (testsupport::runprocess(command).exitcode != 0) return {};
    return testsupport::readfile(dir + "/long.webp");
}

// Works on its own copy, so the caller's animation stays intact. Records count from 0: damaging
// record 3 leaves three good ones before it. A frame out of range throws.
flic::Animation damaged(flic::Animation a, size_t frame)
{
    // Byte 4 is the low byte of the record's type, which follows the 4-byte size.
    a.records.at(frame)[4] = 0x34; // 0xF1FA becomes 0xF134
    return a;
}

} // namespace exporttest
