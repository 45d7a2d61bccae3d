// Long play: an animation played for many frames, from the frame cache and
// from the file, keeps its memory flat and shows the same frames pass after
// pass.  CI plays 10 000 frames; SELFSHOW_LONGPLAY_FRAMES asks for more
// (scripts/longplay.sh plays 100 000).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string_view>

#include "startup/entry.h"
#include "support/animfixtures.h"
#include "support/run.h"
#include "support/screens.h"
#include "tools/prepare/writers/flic.h"

namespace {

using testsupport::addresssanitizer;

uint32_t framestoplay()
{
    const char* text = std::getenv("SELFSHOW_LONGPLAY_FRAMES");
    const long n = text ? std::atol(text) : 0;
    return n > 0 ? static_cast<uint32_t>(n) : 10000;
}

// Resident bytes of this process.
size_t residentbytes()
{
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

struct Sample {
    uint64_t hash;
    uint32_t heap, stores;
    size_t rss;
};

std::vector<Sample> play(const flic::Bytes& file, uint32_t frames, uint32_t perpass, const char* road)
{
    pc::Settings settings;
    std::string error;
    if (!pc::parsesettings("display=headless clock=virtual", settings, error)) throw std::runtime_error(error);
    const std::string loops = "/L" + std::to_string(frames / perpass);
    pc::Machine pcm(settings, {testsupport::ownpath, "/S0", loops, road});
    pcm.ownfile(testsupport::pack({'M', 'Z'}, file));
    pcm.captureoutput(true);
    pcm.quiet(true);
    // Written in place, so that the samples themselves take no memory while
    // the animation plays.
    std::vector<Sample> samples(frames + 1, Sample{});
    size_t taken = 0;
    pcm.onpresent([&](const pc::Image& image) {
        const std::string_view pixels(reinterpret_cast<const char*>(image.rgb.data()), image.rgb.size());
        if (taken < samples.size())
            samples[taken++] = {std::hash<std::string_view>{}(pixels), pcm.heapused(), pcm.storesalive(),
                                residentbytes()};
    });
    EXPECT_EQ(0, pcm.run(selfshow::viewermain));
    EXPECT_EQ("", pcm.output());
    EXPECT_EQ("", pcm.notes());
    EXPECT_EQ(0u, pcm.heapused());
    EXPECT_EQ(0u, pcm.storesalive());
    samples.resize(taken);
    return samples;
}

} // namespace

TEST(LongPlay, MemoryFlatAndFramesAlike)
{
    const uint32_t frames = framestoplay();
    const animtest::Kind k = animtest::vga();
    const uint32_t perpass = 5; // frames 0-4 first, then the ring frame and 1-4 in every pass
    const auto pictures = animtest::scenes(k.w, k.h, k.bpp, static_cast<int>(perpass));
    const flic::Bytes file = flic::animation(pictures, animtest::recipeof(k));
    for (const char* road : {"/Q", "/NOXMS"}) {
        SCOPED_TRACE(road[1] == 'Q' ? "from the frame cache" : "from the file");
        const std::vector<Sample> s = play(file, frames, perpass, road);
        ASSERT_EQ(frames, s.size());
        // Frame j shows picture j mod perpass (the ring frame shows the first).
        for (uint32_t j = perpass; j < frames; ++j) {
            const Sample& first = s[j % perpass == 0 ? perpass : j % perpass];
            ASSERT_EQ(s[j % perpass].hash, s[j].hash) << "frame " << j;
            ASSERT_EQ(first.heap, s[j].heap) << "heap at frame " << j;
            ASSERT_EQ(first.stores, s[j].stores) << "stores at frame " << j;
        }
        // The host's memory: no growth after the second pass.  Freed memory
        // waits in AddressSanitizer's quarantine, so only the plain build
        // can tell.
        if (!addresssanitizer) {
            const size_t settled = s[2 * perpass].rss;
            size_t most = 0;
            for (const Sample& x : s) most = std::max(most, x.rss);
            EXPECT_LE(most, settled + (1u << 20)) << "resident " << settled << " after two passes";
        }
    }
}
