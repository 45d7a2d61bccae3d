// The same files decoded by ffmpeg show the same pictures, compared at the
// precision of the screen.
#include <gtest/gtest.h>

#include "support/animfixtures.h"
#include "support/run.h"
#include "support/screens.h"
#include "tools/prepare/writers/flic.h"

using namespace animtest;
using flic::Delta;
using flic::Full;

TEST(Ffmpeg, SameFramesAsFfmpeg)
{
    if (!haveffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    // clang-format off
    const std::vector<Kind> kinds = {
        {"FLC, COLOR_256, BRUN and LC", 320, 200, 1, 0xAF12, 8, Full::brun, Delta::lc, "", {}, mode13h(320, 200)},
        {"FLI, COLOR_64, BRUN and LC", 160, 100, 1, 0xAF11, 8, Full::brun, Delta::lc, "", {}, mode13h(160, 100), 0,
         true},
        {"COPY and DELTA_FLC across banks", 640, 480, 1, 0xAF12, 8, Full::copy, Delta::deltaflc, "", {},
         vesamode(640, 480, 8, 640, 480)},
        {"15 bits", 320, 200, 2, 0xAF44, 15, Full::dtabrun, Delta::dtalc, "", {}, vesamode(640, 480, 15, 320, 200)},
        {"16 bits", 320, 200, 2, 0xAF44, 16, Full::dtabrun, Delta::dtalc, "", {}, vesamode(640, 480, 16, 320, 200)},
        {"24 bits", 320, 200, 3, 0xAF12, 24, Full::dtabrun, Delta::dtalc, "", {}, vesamode(320, 200, 24, 320, 200)},
    };
    // clang-format on
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        const auto pics = scenes(k.w, k.h, k.bpp, 4);
        const flic::Bytes file = flic::animation(pics, recipeof(k));
        const auto theirs = ffmpegframes(file, k.w, k.h);
        ASSERT_EQ(pics.size() + 1, theirs.size()); // the ring frame too
        auto run = play(k, file, {"/L2"});
        ASSERT_EQ(2 * pics.size(), run.frames.size());
        for (size_t f = 0; f < theirs.size(); ++f) {
            const pc::Image& ours = run.frames[f];
            std::vector<uint8_t> mine = reduce(k.screen, ours);
            pc::Image image{k.w, k.h, theirs[f]};
            Screen picture = k.screen;
            picture.width = k.w;
            picture.height = k.h;
            std::vector<uint8_t> other = reduce(picture, image);
            size_t bad = 0;
            for (uint32_t y = 0; y < k.h; ++y)
                for (uint32_t x = 0; x < k.w; ++x) {
                    size_t a = ((static_cast<size_t>(y) + k.screen.y0) * k.screen.width + x + k.screen.x0) * 3;
                    size_t b = (static_cast<size_t>(y) * k.w + x) * 3;
                    if (!std::equal(mine.begin() + static_cast<std::ptrdiff_t>(a),
                                    mine.begin() + static_cast<std::ptrdiff_t>(a + 3),
                                    other.begin() + static_cast<std::ptrdiff_t>(b)))
                        ++bad;
                }
            EXPECT_EQ(0u, bad) << "frame " << f;
        }
    }
}
