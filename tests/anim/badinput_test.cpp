// Damaged animations are drawn as far as they are valid and end normally:
// sizes that lie, chunks cut short, runs past the line, files cut short, and
// random damage in every display kind.
#include <gtest/gtest.h>

#include <random>

#include "support/animfixtures.h"
#include "support/run.h"
#include "support/screens.h"
#include "tools/prepare/writers/flic.h"

using namespace animtest;

namespace {

void set32(flic::Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

Palette dacfor(const Kind& k) { return k.depth == 8 ? dacof(testpalette()) : Palette{}; }

// The run ended by itself (not by the machine's guards) with exit code 0.
std::string endednormally(const testsupport::ViewerRun& run)
{
    if (run.exitcode != 0) return "exit code " + std::to_string(run.exitcode) + ": " + run.output;
    if (run.notes.find("run ended") != std::string::npos) return "stopped by the machine: " + run.notes;
    if (run.output.find("Whoops") != std::string::npos) return "store error: " + run.output;
    return "";
}

} // namespace

// Sizes that claim more than there is still play the frames correctly.
TEST(BadInput, SizesThatClaimTooMuch)
{
    for (const Kind& k : allkinds()) {
        SCOPED_TRACE(k.name);
        const auto pics = scenes(k.w, k.h, k.bpp, 3);
        flic::Animation a = flic::build(pics, recipeof(k));
        // Frame 1: its only chunk says it runs to the end of time.
        set32(a.records[1], 16, 0x7FFFFFF0);
        // Frame 2: two thousand chunks announced, one there.
        a.records[2][6] = 0xD0;
        a.records[2][7] = 0x07;
        // The ring frame (the last) claims a megabyte beyond the end of the file.
        set32(a.records[3], 0, 1 << 20);
        for (const char* road : {"", "/NOXMS"}) {
            SCOPED_TRACE(road);
            auto run = play(k, flic::file(a), {"/L3", road});
            EXPECT_EQ("", playsas(run, k.screen, pics, dacfor(k), 9));
        }
    }
}

// Every prefix of a file plays as far as it goes and ends normally.
TEST(BadInput, FilesCutShort)
{
    for (const Kind& k : allkinds()) {
        SCOPED_TRACE(k.name);
        const flic::Bytes file = flic::animation(scenes(k.w, k.h, k.bpp, 3), recipeof(k));
        for (size_t cut = 130; cut < file.size(); cut += 37) {
            flic::Bytes part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
            for (const char* road : {"", "/NOXMS"}) {
                auto run = play(k, part, {"/L2", road});
                EXPECT_EQ("", endednormally(run)) << "cut at " << cut << " " << road;
            }
        }
    }
}

// Lines whose runs pass the width end at the width; the rest of each run is
// not drawn, and the next line starts with the next byte.
TEST(BadInput, RunsPastTheWidthEndTheLine)
{
    for (Kind k : {vga(), vesa8(), hicolour(), truecolour()}) {
        SCOPED_TRACE(k.name);
        const auto before = scene(k.w, k.h, k.bpp, 0);
        flic::Picture want = flic::blank(k.w, k.h, k.bpp);
        flic::Bytes body;
        const bool pixels = k.depth != 8;
        for (uint32_t y = 0; y < k.h; ++y) {
            body.insert(body.end(), {1, 100}); // a run of 100 in a line of 32
            for (uint32_t b = 0; b < (pixels ? k.bpp : 1); ++b) body.push_back(static_cast<uint8_t>(y + 10 * b));
            for (uint32_t x = 0; x < k.w; ++x)
                for (uint32_t b = 0; b < k.bpp; ++b) want.at(x, y)[b] = static_cast<uint8_t>(pixels ? y + 10 * b : y);
        }
        flic::Animation a = flic::build({before, before}, recipeof(k));
        a.records[1] = flic::frame({flic::chunk(pixels ? flic::DTA_BRUN : flic::BRUN, body)});
        // The memory road of frame 1 from the cache; the byte runs of the
        // stream road end at the width as well.
        std::vector<const char*> roads = {""};
        if (!pixels) roads.push_back("/NOXMS");
        for (const char* road : roads) {
            auto run = play(k, flic::file(a), {"/L1", road});
            ASSERT_EQ(2u, run.frames.size()) << road;
            EXPECT_EQ("", compare(k.screen, run.frames[1], expected(k.screen, want, dacfor(k)))) << road;
        }
    }
}

// Headers and chunks of the wrong kind of size in every display kind.
TEST(BadInput, DamagedHeadersAndChunks)
{
    struct Damage {
        const char* name;
        void (*apply)(flic::Animation&);
    };
    const std::vector<Damage> damages = {
        {"frame size below the header", [](flic::Animation& a) { set32(a.records[1], 0, 10); }},
        {"frame size of a header and a half chunk", [](flic::Animation& a) { set32(a.records[1], 0, 19); }},
        {"negative frame size", [](flic::Animation& a) { set32(a.records[2], 0, 0xFFFFFF00); }},
        {"chunk size 0", [](flic::Animation& a) { set32(a.records[1], 16, 0); }},
        {"chunk size 3", [](flic::Animation& a) { set32(a.records[1], 16, 3); }},
        {"negative chunk size", [](flic::Animation& a) { set32(a.records[1], 16, 0x80000000); }},
        {"no frames in the header", [](flic::Animation& a) { a.frames = 0; }},
        {"32767 frames in the header", [](flic::Animation& a) { a.frames = 32767; }},
        {"first frame beyond the file", [](flic::Animation& a) { a.oframe1 = 1u << 30; }},
        {"huge palette chunk",
         [](flic::Animation& a) {
             flic::Bytes body(5000, 0xFF);
             a.records[1] = flic::frame({flic::chunk(flic::COLOR_256, body)});
         }},
        {"delta of 65535 lines",
         [](flic::Animation& a) {
             a.records[1] = flic::frame({flic::chunk(flic::LC, {0, 0, 0xFF, 0xFF, 3, 200, 5, 250, 0x81, 7})});
         }},
        {"word deltas far below the picture",
         [](flic::Animation& a) {
             a.records[1] =
                 flic::frame({flic::chunk(flic::DELTA_FLC, {0xFF, 0xFF, 0x18, 0xFC, 2, 0, 250, 0x81, 7, 7, 255, 127})});
             a.records[2] =
                 flic::frame({flic::chunk(flic::DTA_LC, {0xFF, 0xFF, 0x18, 0xFC, 2, 0, 250, 0x81, 7, 7, 7, 255, 127})});
         }},
        {"runs of a hundred packets a line",
         [](flic::Animation& a) {
             flic::Bytes body;
             for (int y = 0; y < 20; ++y) {
                 body.push_back(100);
                 for (int i = 0; i < 100; ++i) body.insert(body.end(), {0x7F, 3, 3, 3, 3});
             }
             a.records[1] = flic::frame({flic::chunk(flic::BRUN, body), flic::chunk(flic::DTA_BRUN, body)});
         }},
    };
    for (const Kind& k : allkinds()) {
        for (const Damage& d : damages) {
            SCOPED_TRACE(std::string(k.name) + ": " + d.name);
            flic::Animation a = flic::build(scenes(k.w, k.h, k.bpp, 3), recipeof(k));
            d.apply(a);
            for (const char* road : {"", "/NOXMS"}) {
                auto run = play(k, flic::file(a), {"/L2", road}, "limit=200");
                EXPECT_EQ("", endednormally(run)) << road;
            }
        }
    }
}

// Random damage: a few bytes changed anywhere after the file header.
TEST(BadInput, RandomDamage)
{
    std::mt19937 random(20240611);
    for (const Kind& k : allkinds()) {
        SCOPED_TRACE(k.name);
        const flic::Bytes file = flic::animation(scenes(k.w, k.h, k.bpp, 3), recipeof(k));
        for (int variant = 0; variant < 40; ++variant) {
            flic::Bytes damaged = file;
            int n = 1 + static_cast<int>(random() % 6);
            for (int i = 0; i < n; ++i) {
                size_t at = 128 + random() % (damaged.size() - 128);
                damaged[at] = static_cast<uint8_t>(random());
            }
            const char* road = variant % 2 ? "/NOXMS" : "";
            auto run = play(k, damaged, {"/L2", road}, "limit=200");
            EXPECT_EQ("", endednormally(run)) << "variant " << variant;
        }
    }
}

// Frames of chunks of every type whose bodies are noise, long and short.
TEST(BadInput, NoiseInEveryChunkType)
{
    std::mt19937 random(4242);
    const uint16_t types[] = {flic::COLOR_256, flic::DELTA_FLC, flic::COLOR_64, flic::LC,     flic::BRUN,
                              flic::COPY,      flic::PSTAMP,    flic::DTA_BRUN, flic::DTA_LC, flic::LABEL};
    for (const Kind& k : allkinds()) {
        SCOPED_TRACE(k.name);
        for (int variant = 0; variant < 20; ++variant) {
            flic::Animation a = flic::build(scenes(k.w, k.h, k.bpp, 2), recipeof(k));
            for (flic::Bytes& record : a.records) {
                std::vector<flic::Bytes> chunks;
                for (int c = 1 + static_cast<int>(random() % 3); c > 0; --c) {
                    flic::Bytes body(random() % (random() % 4 == 0 ? 40000 : 300));
                    const auto style = static_cast<uint32_t>(random() % 3); // any bytes, small ones, or near 255
                    for (auto& b : body)
                        b = static_cast<uint8_t>(style == 0       ? random()
                                                     : style == 1 ? random() % 4
                                                                  : 255 - random() % 4);
                    chunks.push_back(flic::chunk(types[random() % 10], body, random() % 2 != 0));
                }
                record = flic::frame(chunks);
            }
            const char* road = variant % 2 ? "/NOXMS" : "";
            auto run = play(k, flic::file(a), {"/L2", road}, "limit=60");
            EXPECT_EQ("", endednormally(run)) << "variant " << variant;
        }
    }
}
