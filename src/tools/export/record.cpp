// The recorder of what the screen showed (record.h).
#include "tools/export/record.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>

#include "base/state.h"
#include "base/text.h"
#include "startup/entry.h"

namespace tools::exporting {

namespace {

// Whether the rectangle `r` of `screen` holds exactly the pixels of `image`.
bool showsthesame(const pc::Image& screen, const Rect& r, const pc::Image& image)
{
    // Equal sizes are a precondition of the comparisons below, which would otherwise read past the
    // smaller buffer. Only pixels count, not the place: with crop, a picture that merely moves is
    // the same screen.
    if (image.width != r.width || image.height != r.height) return false;
    if (r.width == screen.width && r.height == screen.height) return screen.rgb == image.rgb;
    const size_t rowbytes = static_cast<size_t>(r.width) * 3;
    // Rows of the screen lie screen.width pixels apart while those of the image are packed, so
    // each row is compared on its own.
    for (uint32_t y = 0; y < r.height; ++y)
        if (std::memcmp(screen.rgb.data() + ((static_cast<size_t>(r.y) + y) * screen.width + r.x) * 3,
                        image.rgb.data() + y * rowbytes, rowbytes) != 0)
            return false;
    return true;
}

pc::Image part(const pc::Image& screen, const Rect& r)
{
    if (r.width == screen.width && r.height == screen.height) return screen;
    pc::Image image;
    image.width = static_cast<uint16_t>(r.width);
    image.height = static_cast<uint16_t>(r.height);
    image.rgb.resize(static_cast<size_t>(r.width) * r.height * 3);
    const size_t rowbytes = static_cast<size_t>(r.width) * 3;
    for (uint32_t y = 0; y < r.height; ++y)
        std::memcpy(image.rgb.data() + y * rowbytes,
                    screen.rgb.data() + ((static_cast<size_t>(r.y) + y) * screen.width + r.x) * 3, rowbytes);
    return image;
}

// The console text of a pass less the "timer=" line of /T.
bool saidmore(const std::string& output)
{
    size_t at = 0;
    while (at < output.size()) {
        size_t end = output.find('\n', at);
        if (end == std::string::npos) end = output.size();
        std::string_view line(output.data() + at, end - at);
        // A lone "\r" is an empty line that ended in CR LF, and counts as nothing said.
        if (!line.empty() && line != "\r" && line.rfind("timer=", 0) != 0) return true;
        at = end + 1;
    }
    return false;
}

} // namespace

void passsettings(pc::Settings& settings, std::vector<std::string>& params, bool animation)
{
    // Appended last so that it is the /L that counts. plays() would read 1 from these params
    // afterwards, so the count the user asked for has to be taken before.
    if (animation) params.push_back("/L1");
    settings.display = pc::Settings::Display::headless;
    settings.clock = pc::Settings::Clock::virtualclock;
    settings.keys.clear();
    settings.shotsdir.clear();
    settings.shotfile.clear();
}

uint32_t plays(const std::vector<std::string>& switches)
{
    int32_t count = -1;
    for (const std::string& s : switches) {
        const std::string upper = selfshow::upcase(s);
        // The last /L decides even when its number cannot be parsed: "/L3 /L" falls back to -1 and
        // so gives 0, forever.
        if (upper.rfind("/L", 0) == 0) count = selfshow::parseinteger(std::string_view(s).substr(2)).value_or(-1);
    }
    return count < 1 ? 0 : static_cast<uint32_t>(count);
}

Rect picturerect(uint32_t width, uint32_t height)
{
    using selfshow::vs;
    const Rect whole{0, 0, width, height};
    if (vs.screenwidth == 0 || vs.imagewidth() == 0 || vs.imageheight() == 0) return whole;
    // The offset is in pixels for planar screens, but in bytes otherwise, and is converted below:
    // 30 at a screenbpp of 3 becomes pixel 10.
    uint64_t x = vs.xoffset, w = vs.imagewidth();
    if (vs.displaykind == selfshow::DisplayKind::planar) {
        w /= 2; // every second picture pixel
    } else if (vs.imagedepth() == 1) {
        x *= 8; // bytes of 8 pixels
        w *= 8;
    } else {
        const uint64_t bpp = std::max<uint16_t>(vs.screenbpp, 1);
        x /= bpp;
    }
    const uint64_t y = vs.yoffset;
    Rect r;
    // The corner is clamped before the size so that width - r.x cannot wrap. On a screen 320 wide,
    // x = 300 with w = 100 leaves 20; x = 400 leaves 0, which yields the whole screen.
    r.x = static_cast<uint32_t>(std::min<uint64_t>(x, width));
    r.y = static_cast<uint32_t>(std::min<uint64_t>(y, height));
    r.width = static_cast<uint32_t>(std::min<uint64_t>(w, width - r.x));
    r.height = static_cast<uint32_t>(std::min<uint64_t>(vs.imageheight(), height - r.y));
    return r.width == 0 || r.height == 0 ? whole : r;
}

Pass record(pc::Machine& machine, bool crop, const std::function<bool(Screen&&)>& sink)
{
    Pass pass;
    std::optional<Screen> pending;
    bool going = true;
    // Completes the pending screen with its duration and gives it to the sink. What the sink
    // throws becomes pass.failure here instead of unwinding through the machine's run, and ends
    // the pass like a false return.
    auto handon = [&](uint64_t untilus) {
        pending->forus = untilus - pending->atus;
        ++pass.screens;
        try {
            going = sink(std::move(*pending));
        } catch (const std::bad_alloc&) {
            pass.failure = "out of memory";
            going = false;
        } catch (const std::exception& e) {
            pass.failure = e.what();
            going = false;
        }
        // Moving from the screen leaves the optional engaged, so it must be emptied explicitly.
        pending.reset();
        pass.stopped = !going;
    };
    machine.captureoutput(true);
    machine.input(""); // a report that waits for Enter goes on at once
    machine.onpresent([&](const pc::Image& screen) {
        // Presentations may still come after the sink has refused; they are ignored.
        if (!going) return;
        const uint64_t now = machine.clockus();
        const Rect r = crop ? picturerect(screen.width, screen.height) : Rect{0, 0, screen.width, screen.height};
        // An unchanged screen leaves pending and its atus alone, so its time simply runs on until
        // a different one comes.
        if (pending && showsthesame(screen, r, pending->image)) return;
        if (pending) {
            handon(now);
            if (!going) {
                machine.endrun("");
                return;
            }
        } else {
            pass.firstus = now;
        }
        // Holds a copy of the pixels, needed for comparison at later presentations; forus stays 0
        // until handon fills it in.
        pending = Screen{part(screen, r), now, 0};
    });
    pass.exitcode = machine.run(selfshow::viewermain);
    // The callback refers to locals of this function, so it must be detached before they go.
    machine.onpresent(nullptr);
    pass.end = machine.lastrun();
    // No later screen ends the last one, so the clock at the end of the run does. It is skipped
    // once the sink has refused.
    if (going && pending) handon(machine.clockus());
    pass.reported = saidmore(pass.end.output);
    return pass;
}

uint64_t Clock::steps(const Screen& s)
{
    if (!started_) {
        start_ = s.atus;
        started_ = true;
    }
    const uint64_t untilus = s.atus + s.forus;
    // Rounds the end of the screen, not its length, so errors do not add up. With a step of 1000,
    // three screens of 1400 end at 1400, 2800 and 4200, giving boundaries 1, 3 and 4 and steps 1,
    // 2 and 1; rounding each length alone would lose one. The min keeps the subtraction from
    // wrapping.
    const uint64_t boundary = (untilus - std::min(untilus, start_) + step_ / 2) / step_;
    const uint64_t steps = boundary - std::min(boundary, last_);
    last_ = std::max(last_, boundary);
    return steps;
}

} // namespace tools::exporting
