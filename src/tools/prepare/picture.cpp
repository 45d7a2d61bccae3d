// The bounds every reader works within, and the frames of animations.
#include "tools/prepare/picture.h"

namespace tools::convert {

bool Report::checksize(uint64_t width, uint64_t height)
{
    if (width == 0 || height == 0) return fail("picture size " + sizetext(width, height));
    if (width * height > maxpixels)
        return fail("too large to convert: " + sizetext(width, height) + " (at most " +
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

bool eachframe(Movie& m, FrameStep step, Report& report)
{
    if (!m.source) {
        for (Bytes& f : m.frames)
            if (!step(f, report)) return false;
        return true;
    }
    // Each frame the source makes, copied and changed.
    auto made = std::make_shared<Bytes>();
    m.source.next = [inner = std::move(m.source.next), step = std::move(step), made](Report& r) -> const Bytes* {
        const Bytes* f = inner(r);
        if (!f) return nullptr;
        *made = *f;
        return step(*made, r) ? made.get() : nullptr;
    };
    return true;
}

FrameSource takeframes(Movie& m)
{
    if (m.source) return m.source;
    auto at = std::make_shared<size_t>(0);
    FrameSource s;
    s.count = m.frames.size();
    s.next = [&m, at](Report& r) -> const Bytes* {
        if (*at >= m.frames.size()) {
            r.fail("no frame after the last");
            return nullptr;
        }
        return &m.frames[(*at)++];
    };
    s.rewind = [at] { *at = 0; };
    return s;
}

} // namespace tools::convert
