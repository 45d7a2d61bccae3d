// The bounds every reader works within.
#include "tools/prepare/picture.h"

namespace tools::convert {

bool Report::checksize(uint64_t width, uint64_t height)
{
    if (width == 0 || height == 0) return fail("picture size " + std::to_string(width) + "x" + std::to_string(height));
    if (width * height > maxpixels)
        return fail("too large to convert: " + std::to_string(width) + "x" + std::to_string(height) + " (at most " +
                    std::to_string(maxpixels / 1000000) + " megapixels)");
    return true;
}

bool Report::checkframes(uint64_t pixels, size_t frames, uint64_t width, uint64_t height)
{
    if (frames > maxmovieframes) return fail("too many frames: more than " + std::to_string(maxmovieframes));
    if (pixels <= maxpixels) return true;
    return fail("too long an animation to convert: " + std::to_string(frames) + " frames of " + std::to_string(width) +
                "x" + std::to_string(height) + " (at most " + std::to_string(maxpixels / 1000000) +
                " megapixels in all)");
}

} // namespace tools::convert
