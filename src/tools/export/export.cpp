// The pass of --frames and --export (export.h): the options, what is refused
// before the pass, and the road from the recorder's screens to a format's
// writer.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tools/export/exportimpl.h"

namespace tools::exporting {

// The header's extern declaration gives this const pointer external linkage. The limits in the
// text are written by hand: 10000 must match Request::maxframes, and 1-100 the range takeoption
// passes to number().
const char* const usagelines = "  --frames DIR         show it headless, once (one pass of an animation), and\n"
                               "                       write every distinct screen into DIR as 000001.png ...,\n"
                               "                       with DIR/frames.txt: each one's name and milliseconds\n"
                               "                       (DIR is made if missing and must be empty)\n"
                               "  --max-frames N       --frames writes at most N screens (default 10000)\n"
                               "  --export OUT         show it as --frames does and write it as one file,\n"
                               "                       by OUT's extension: .gif, .png (APNG), .webp, .mp4, .webm\n"
                               "  --quality N          --export: lossy WebP of quality N (1-100, default:\n"
                               "                       lossless); the quality of .mp4 and .webm (default 80)\n"
                               "  --crop               --frames and --export keep the picture's rectangle only\n";

namespace {

constexpr const char* program = "selfshow-run";

// Parses a whole decimal string into low..high, leaving `value` untouched when it refuses. Empty
// text and trailing characters such as "12x" are refused through `end`.
bool number(const char* text, uint32_t low, uint32_t high, uint32_t& value)
{
    char* end = nullptr;
    // strtoull reports overflow through errno and does not clear it on success, so an old error
    // would otherwise refuse a good number.
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 10);
    // strtoull takes a leading minus and wraps the value around instead of failing, hence the test
    // for '-'. As `high` is 32 bits wide, the cast below loses nothing.
    if (errno != 0 || end == text || *end != '\0' || *text == '-' || v < low || v > high) return false;
    value = static_cast<uint32_t>(v);
    return true;
}

// exportpass dereferences the result without a test, so a new Kind needs its case here.
std::unique_ptr<Encoder> encoderfor(Kind kind, const Put& out, const Target& target)
{
    switch (kind) {
    case Kind::gif: return gifencoder(out, target);
    case Kind::apng: return apngencoder(out, target);
    case Kind::webp: return webpencoder(out, target);
    case Kind::mp4:
    case Kind::webm: return videoencoder(out, target, kind);
    }
    return nullptr;
}

// Screens on their way to an encoder: a screen that stays for no step of the
// format's clock is left out (it is never seen), and a screen that then
// equals the one before it is taken into that one; a screen that stays
// longer than the format can say is given again for the rest.
class Timeline {
public:
    // Both arguments are kept as references and must outlive the timeline.
    Timeline(Encoder& encoder, const Format& format) : encoder_(encoder), format_(format) {}

    // Holds one screen back until its full duration is known. With A for 3 steps, B for 0 and A
    // for 4, B only sets skipped_, and the second A joins the first as one frame of 7. False means
    // that sending the held screen on failed.
    bool add(const Frame& image, uint64_t steps)
    {
        total_ += steps;
        // A first screen without time is still held, so a pass that shows nothing else has a
        // picture to write.
        if (steps == 0) {
            if (!pending_)
                hold(image, 0);
            else
                skipped_ = true;
            return true;
        }
        // A held screen with 0 steps gives way to the first one that takes time. Pixels are
        // compared only after a screen was left out; otherwise the new screen becomes a frame of
        // its own.
        if (pending_ && (steps_ == 0 || (skipped_ && pending_->width == image->width && pending_->rgb == image->rgb))) {
            if (steps_ == 0) pending_ = image;
            steps_ += steps;
            skipped_ = false;
            return true;
        }
        const bool ok = !pending_ || emit();
        hold(image, steps);
        return ok;
    }
    // Sends the last held screen. It must follow the last add(), or that screen is missing from
    // the output and from the count.
    bool flush() { return !pending_ || emit(); }
    uint64_t total() const { return total_; }
    uint32_t frames() const { return frames_; }
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }

private:
    void hold(const Frame& image, uint64_t steps)
    {
        pending_ = image;
        steps_ = steps;
        skipped_ = false;
    }
    // The first screen sent fixes the size for the rest; a later one of another size fails with
    // the encoder's error set.
    bool emit()
    {
        if (frames_ == 0) {
            width_ = pending_->width;
            height_ = pending_->height;
        } else if (pending_->width != width_ || pending_->height != height_) {
            encoder_.error = "the screen changed its size from " + std::to_string(width_) + "x" +
                std::to_string(height_) + " to " + std::to_string(pending_->width) + "x" +
                std::to_string(pending_->height) + ", which one file cannot hold";
            return false;
        }
        // Counts screens, not calls of the encoder: one split below adds one here but several to
        // Counter::frames.
        ++frames_;
        uint64_t steps = steps_;
        // The comparison is strict, so a duration of exactly maxsteps is not split and leaves no
        // empty rest. With a maximum of 65535, 140000 steps go out as 65535, 65535 and 8930.
        for (; steps > format_.maxsteps; steps -= format_.maxsteps)
            if (!encoder_.frame(pending_, format_.maxsteps)) return false;
        const bool ok = encoder_.frame(pending_, steps);
        pending_.reset();
        return ok;
    }

    Encoder& encoder_;
    const Format& format_;
    Frame pending_;
    // steps_ belongs to the held screen; total_ sums what add() was given, which lets exportpass
    // recognise a pass that took no time.
    uint64_t steps_ = 0, total_ = 0;
    bool skipped_ = false;
    uint32_t frames_ = 0, width_ = 0, height_ = 0;
};

// Microseconds as seconds with three decimals: 1234567 gives "1.235 s". The largest 64-bit value
// still fits the buffer.
std::string seconds(uint64_t us)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(us) / 1e6);
    return text;
}

// What a first pass finds for the formats that give a palette or a frame
// count before the frames (GIF, APNG): every colour, when there are at most
// 255, and how many frames the encoder will be given.
struct Census {
    std::shared_ptr<const Colours> colours;
    uint32_t frames = 0;
};

// Stands in for a real writer and counts the frame() calls, so the pieces of a split screen are
// included.
class Counter final : public Encoder {
public:
    bool frame(const Frame&, uint64_t) override { return ++frames, true; }
    bool finish() override { return true; }
    uint32_t frames = 0;
};

// Runs the pass once without writing. Screens go through the same Clock and Timeline as in
// exportpass, so that the number of frames agrees with what the real encoder gets.
Census takecensus(pc::Machine& machine, bool crop, const Format& format, bool count)
{
    // Each screen's new colours are found on other threads; their lists
    // (null: more than 255) are taken into the census in order.
    using Found = std::shared_ptr<const std::vector<uint32_t>>;
    auto colours = std::make_shared<Colours>();
    bool fits = true;
    Ordered<Found> found([&](Found& list) {
        // The limit of 255 leaves one value of a byte index free for transparent pixels. Once a
        // colour does not fit or a list is null, `fits` stays false.
        for (size_t k = 0; list && k < list->size() && fits; ++k) fits = colours->add((*list)[k], 255) >= 0;
        fits = fits && list != nullptr;
        return true;
    });
    Counter counter;
    Timeline timeline(counter, format);
    Clock clock(format.stepus);
    Frame last;
    machine.quiet(true); // (the pass that follows says what there is to say)
    record(machine, crop, [&](Screen&& s) {
        const uint64_t steps = clock.steps(s);
        const Frame now = std::make_shared<const pc::Image>(std::move(s.image));
        // changed() and changedcolours() read both images with the later one's dimensions, so a
        // change of size must clear `fits` before the job below is queued.
        if (last && (last->width != now->width || last->height != now->height)) fits = false;
        if (fits)
            found.add([before = last, now]() -> Found {
                // Only changed pixels are searched: the colours of the others are already in the
                // list of an earlier screen. The first screen has none before it and is searched
                // whole. The captured shared pointers keep both images alive until the job has
                // run.
                const Rect r = before ? changed(*before, *now) : Rect{0, 0, now->width, now->height};
                Colours seen;
                size_t pixels = 0;
                if (!changedcolours(before.get(), *now, r, 255, seen, pixels)) return nullptr;
                return std::make_shared<const std::vector<uint32_t>>(seen.list());
            });
        last = now;
        // Without `count`, too many colours end the interest in further screens, and the frame
        // count is then not complete. With it, the pass goes on for the count alone.
        return timeline.add(now, steps) && (fits || count);
    });
    machine.quiet(false);
    // The lists still under way can change `fits` and `colours`, so they must be taken in before
    // the result is read.
    found.finish();
    timeline.flush();
    return {fits ? colours : nullptr, counter.frames};
}

// Expects a request that check() accepted and before() completed: the format is looked up here
// without testing for failure, and r.place must be set. Returns 1 for a failed export, else mostly
// the viewer's own exit code.
int exportpass(const Request& r, pc::Machine& machine, const pc::Settings& settings,
               const std::vector<std::string>& switches)
{
    Format format{};
    formatof(r.out, format);
    Target target{plays(switches), r.quality, nullptr, 0};
    // These two formats run the machine twice, first for the census and then for the file.
    if (format.kind == Kind::apng || format.kind == Kind::gif) {
        // APNG has one palette for all frames and says how many come;
        // GIF's global palette is best so too.
        const Census c = takecensus(machine, r.crop, format, format.kind == Kind::apng);
        target.colours = c.colours;
        target.frames = c.frames;
    }
    Pass pass;
    uint32_t frames = 0, width = 0, height = 0;
    std::vector<std::string> notes;
    // The exit code for when writeout gives a reason; only a pass without screens replaces it,
    // with the viewer's code if that is not 0.
    int code = 1;
    const std::string reason = tools::writeout(r.place, false, [&](const Put& out) -> std::string {
        const std::unique_ptr<Encoder> encoder = encoderfor(format.kind, out, target);
        Timeline timeline(*encoder, format);
        Clock clock(format.stepus);
        bool failed = false;
        pass = record(machine, r.crop, [&](Screen&& s) {
            const uint64_t steps = clock.steps(s);
            failed = !timeline.add(std::make_shared<const pc::Image>(std::move(s.image)), steps);
            return !failed;
        });
        // Comes before the checks below, so the viewer's output is shown even when the export is
        // then refused.
        sayreport(pass);
        for (const std::string& line : tools::afterrun(pass.end, settings, {"--machine ", ""})) say(line);
        if (pass.screens == 0) {
            code = pass.exitcode != 0 ? pass.exitcode : 1;
            return "nothing exported: the viewer showed nothing";
        }
        // A single screen without duration is accepted as a still picture. A failed add() is
        // excluded here so that its own error is reported below.
        if (!failed && pass.screens > 1 && timeline.total() == 0)
            return "nothing exported: the " + std::to_string(pass.screens) +
                " screens of the pass took no time on the virtual clock (an animation without a delay, as /S0 "
                "plays it); /S N exports its frames N ms apart";
        if (!pass.failure.empty()) encoder->error = pass.failure;
        // The order matters: flush() hands over the last screen before finish() completes the
        // file, and an earlier failure keeps both from being called.
        if (failed || !pass.failure.empty() || !timeline.flush() || !encoder->finish())
            return "cannot export to " + r.out + ": " + encoder->error;
        // Copied out because the encoder is destroyed when this lambda returns; finish() has run,
        // so notes it added are included.
        notes = encoder->notes;
        frames = timeline.frames();
        width = timeline.width();
        height = timeline.height();
        return "";
    });
    if (!reason.empty()) {
        say(reason);
        return code;
    }
    if (pass.end.presentations >= settings.limit)
        say("the machine ended the pass at limit=" + std::to_string(settings.limit) + " presentations");
    for (const std::string& note : notes) say(note);
    // Measured from pass.firstus, while the time in the report message below is the plain reading
    // of the clock.
    const uint64_t shownus = machine.clockus() - pass.firstus;
    std::printf("%s: exported %u frame%s of %ux%u, %s, into %s\n", program, frames, frames == 1 ? "" : "s", width,
                height, seconds(shownus).c_str(), r.out.c_str());
    // The file is kept, yet the exit code is 1 so that a script notices that the viewer ended with
    // a report.
    if (pass.reported) {
        say("the viewer's report above ended the pass after " + std::to_string(pass.end.presentations) +
            " presentation" + (pass.end.presentations == 1 ? "" : "s") + ", at " + seconds(machine.clockus()) + ": " +
            r.out + " holds what it showed until then");
        return 1;
    }
    return pass.exitcode;
}

} // namespace

void say(const std::string& line) { std::fprintf(stderr, "%s: %s\n", program, line.c_str()); }

// Passes the viewer's output on unprefixed and by length, so zero bytes in it do not cut it short.
// The flush puts it ahead of the stderr lines that follow.
void sayreport(const Pass& pass)
{
    if (pass.end.output.empty()) return;
    std::fwrite(pass.end.output.data(), 1, pass.end.output.size(), stdout);
    std::fflush(stdout);
}

// Goes by the last dot, ignoring ASCII case: "a.b.WEBP" is WebP. A dot in a folder's name does not
// count, so "v1.gif/out" has no format. `format` is left as it was on false.
bool formatof(const std::string& out, Format& format)
{
    // The numbers are the length of a clock step in microseconds and the most steps one frame can
    // say: a GIF frame reaches 65535 steps of 10 ms, or 655.35 s, before Timeline splits it.
    static constexpr struct {
        const char* extension;
        Format format;
    } formats[] = {
        {".gif", {Kind::gif, "GIF", 10000, 65535}},     {".png", {Kind::apng, "APNG", 1000, 65535}},
        {".apng", {Kind::apng, "APNG", 1000, 65535}},   {".webp", {Kind::webp, "WebP", 1000, 0xFFFFFF}},
        {".mp4", {Kind::mp4, "MP4", 1000, ~0ull >> 8}}, {".webm", {Kind::webm, "WebM", 1000, ~0ull >> 8}},
    };
    const size_t dot = out.find_last_of('.');
    if (dot == std::string::npos || out.find('/', dot) != std::string::npos) return false;
    std::string extension = out.substr(dot);
    for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (const auto& f : formats)
        if (extension == f.extension) {
            format = f.format;
            return true;
        }
    return false;
}

int takeoption(int argc, char** argv, int& i, Request& r, std::string& error)
{
    const std::string a = argv[i];
    if (a == "--crop") {
        r.crop = true;
        return 1;
    }
    // An option with a value must be listed here as well as handled below, where the final else
    // takes whatever remains as --quality.
    static constexpr const char* valued[] = {"--frames", "--max-frames", "--export", "--quality"};
    if (std::find_if(std::begin(valued), std::end(valued), [&](const char* v) { return a == v; }) == std::end(valued))
        return 0;
    if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        error = a + (a == "--frames" ? " needs a folder" : a == "--export" ? " needs a file name" : " needs a number");
        return -1;
    }
    // Moves the caller's index onto the value, so its loop continues after it.
    const char* value = argv[++i];
    if (a == "--frames") {
        r.frames = true;
        r.framesdir = value;
    } else if (a == "--export") {
        r.exporting = true;
        r.out = value;
    } else if (a == "--max-frames") {
        if (!number(value, 1, ~0u, r.maxframes)) {
            error = "--max-frames needs a number of 1 or more, not " + std::string(value);
            return -1;
        }
    } else {
        uint32_t q = 0;
        if (!number(value, 1, 100, q)) {
            error = "--quality needs a number from 1 to 100, not " + std::string(value);
            return -1;
        }
        r.quality = static_cast<int>(q);
    }
    return 1;
}

// Looks at the request alone, without touching files. The tests for options given without their
// partner come before the early return, which would otherwise let them pass.
std::string check(const Request& r)
{
    if (r.frames && r.exporting) return "--frames and --export each take the pass: give one of them";
    if (r.crop && !r.any()) return "--crop goes with --frames or --export";
    if (r.maxframes != Request{}.maxframes && !r.frames) return "--max-frames goes with --frames";
    if (r.quality >= 0 && !r.exporting) return "--quality goes with --export";
    if (!r.exporting) return "";
    Format format{};
    if (!formatof(r.out, format))
        return "--export " + r.out +
            ": its name says no format that can be written: .gif, .png (or .apng), .webp, "
            ".mp4 or .webm";
    if (r.quality >= 0 && (format.kind == Kind::gif || format.kind == Kind::apng))
        return "--quality is for .webp, .mp4 and .webm; " + std::string(format.name) + " keeps every pixel";
    return "";
}

// Expects check() to have passed with --frames or --export given. It fills in `r`, which is why
// runpass must come after it: r.place is set by the last call here.
std::string before(Request& r, const std::string& payload, bool animation)
{
    if (r.frames) return framesfolder(r);
    Format format{};
    formatof(r.out, format);
    const bool video = format.kind == Kind::mp4 || format.kind == Kind::webm;
    if (video && !animation)
        return "--export " + r.out + ": a still picture exports to .png, .gif or .webp, a video needs an animation";
    if (video)
        if (std::string missing = videoready(format.kind); !missing.empty()) return missing;
    return tools::outplace("--export", r.out, false, {{payload, "PAYLOAD"}}, r.place);
}

int runpass(const Request& r, pc::Machine& machine, const pc::Settings& settings,
            const std::vector<std::string>& switches)
{
    return r.frames ? writeframes(r, machine, settings) : exportpass(r, machine, settings, switches);
}

// The smallest rectangle holding every differing pixel, or Rect{} when the images are equal. Both
// must have the same size, since only the dimensions of `after` are read.
Rect changed(const pc::Image& before, const pc::Image& after)
{
    const uint32_t w = after.width, h = after.height;
    const size_t rowbytes = static_cast<size_t>(w) * 3;
    const uint8_t* a = before.rgb.data();
    const uint8_t* b = after.rgb.data();
    uint32_t top = 0;
    while (top < h && std::memcmp(a + top * rowbytes, b + top * rowbytes, rowbytes) == 0) ++top;
    if (top == h) return Rect{};
    // Row `top` is known to differ, so the upward search ends there at the latest.
    uint32_t bottom = h - 1;
    while (bottom > top && std::memcmp(a + bottom * rowbytes, b + bottom * rowbytes, rowbytes) == 0) --bottom;
    // Each row can only widen the range, so columns already inside it are not compared again. In a
    // width of 10, a row differing at 3 and 6 gives 3..6; a next row differing at 5 and 8 keeps
    // left at 3 and moves right to 8, a width of 6.
    uint32_t left = w, right = 0;
    for (uint32_t y = top; y <= bottom; ++y) {
        const uint8_t* p = a + y * rowbytes;
        const uint8_t* q = b + y * rowbytes;
        uint32_t x = 0;
        while (x < left && std::memcmp(p + x * 3, q + x * 3, 3) == 0) ++x;
        if (x == w) continue;
        left = std::min(left, x);
        uint32_t z = w - 1;
        while (z > right && std::memcmp(p + z * 3, q + z * 3, 3) == 0) --z;
        right = std::max(right, z);
    }
    return Rect{left, top, right - left + 1, bottom - top + 1};
}

} // namespace tools::exporting
