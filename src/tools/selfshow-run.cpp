// Shows a payload file as a packed executable would, without packing it: the
// emulated DOS presents the file followed by a trailer of 0 as the viewer's
// own file.  With --frames it shows one pass headless and keeps every
// frame as a PNG.
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/machine.h"
#include "startup/entry.h"
#include "tools/common/afterrun.h"
#include "tools/common/tools.h"
#include "tools/prepare/prepare.h"

namespace {

const char* usage = "Usage: selfshow-run [--machine \"K=V ...\"] [--full-size | --fit WxH] [--as-is] [--frames DIR]\n"
                    "                    PAYLOAD [/SWITCH ...]\n"
                    "Shows PAYLOAD exactly as a packed executable would, prepared as selfshow-pack\n"
                    "prepares it: converted, its colours to sRGB, and scaled down to fit the largest\n"
                    "screen of the machine when it is larger.  Everything after PAYLOAD goes to the viewer.\n"
                    "  --machine \"K=V ...\"  machine settings, over those of SELFSHOW_MACHINE\n"
                    "  --full-size          keep every pixel of a picture larger than the screen (the\n"
                    "                       viewer pans it with the arrow keys)\n"
                    "  --fit WxH            fit a screen of this size instead (--fit 640x480)\n"
                    "  --as-is              show the payload without preparing it\n"
                    "  --frames DIR         show it headless, once (one pass of an animation), and\n"
                    "                       write every frame into DIR as 000001.png, 000002.png ...\n"
                    "                       (DIR is made if missing and must be empty)\n"
                    "  -h, --help, --version\n";

constexpr const char* program = "selfshow-run";

int fail(const std::string& message)
{
    tools::say(stderr, program, message);
    return 2;
}

void say(const std::string& line) { tools::say(stderr, program, line); }

// The folder --frames writes into, made when missing (`made` set); "" or
// the refusal.
std::string framesfolder(const std::string& dir, bool& made)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::exists(dir, ec)) {
        if (!fs::is_directory(dir, ec)) return "--frames " + dir + ": not a folder";
        if (!fs::is_empty(dir, ec) || ec)
            return "--frames " + dir + ": the folder holds other files (--frames writes into an empty or new one)";
        return "";
    }
    if (!fs::create_directories(dir, ec) || ec) return "--frames " + dir + ": cannot make it: " + ec.message();
    made = true;
    return "";
}

// One pass, every presentation point a numbered PNG in `dir` (removed
// again when it was `made` for frames that did not come).
int exportframes(pc::Machine& machine, const std::string& dir, bool made, const pc::Settings& settings)
{
    uint32_t written = 0;
    uint16_t width = 0, height = 0;
    bool samesize = true;
    std::string failed;
    machine.onpresent([&](const pc::Image& image) {
        if (!failed.empty()) return;
        char name[32];
        std::snprintf(name, sizeof name, "/%06u.png", static_cast<unsigned>(written + 1));
        if (!pc::writepng(dir + name, image)) {
            failed = dir + name;
            return;
        }
        if (written == 0) {
            width = image.width;
            height = image.height;
        }
        samesize = samesize && image.width == width && image.height == height;
        ++written;
    });
    const int exitcode = machine.run(selfshow::viewermain);
    const pc::RunEnd end = machine.lastrun();
    for (const std::string& line : tools::afterrun(end, settings, {"--machine ", ""})) say(line);
    if (!failed.empty()) {
        say("cannot write the frame " + failed);
        return 1;
    }
    if (written == 0) {
        std::error_code ec;
        if (made) std::filesystem::remove(dir, ec);
        say("no frames: the viewer showed none");
        return exitcode != 0 ? exitcode : 1;
    }
    if (end.presentations >= settings.limit)
        say("the machine ended the pass at limit=" + std::to_string(settings.limit) + " presentations");
    std::printf("%s: wrote %u frame%s of %ux%u%s into %s\n", program, static_cast<unsigned>(written),
                written == 1 ? "" : "s", static_cast<unsigned>(width), static_cast<unsigned>(height),
                samesize ? "" : " and other sizes", dir.c_str());
    return exitcode;
}

// What the command line asks for.
struct Options {
    std::vector<std::string> machinetexts;
    std::string framesdir;
    bool asis = false, fullsize = false, fitgiven = false, frames = false;
    tools::Screen fit; // --fit WxH
    std::string payload;
    std::vector<std::string> switches; // for the viewer, after PAYLOAD
};

// Reads the options; returns -1 to go on, otherwise the exit code.
int parseoptions(int argc, char** argv, Options& o)
{
    int i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (tools::helporversion(a, program, usage)) return 0;
        if (a == "--as-is") {
            o.asis = true;
        } else if (a == "--full-size") {
            o.fullsize = true;
        } else if (a == "--fit") {
            if (i + 1 >= argc || !tools::parsescreen(argv[i + 1], o.fit))
                return fail("--fit needs a screen: --fit 640x480 (pictures larger than the screen are fitted to "
                            "it anyway; --full-size keeps every pixel)");
            ++i;
            o.fitgiven = true;
        } else if (a == "--machine" || a == "--frames") {
            if (i + 1 >= argc) return fail(a + (a == "--frames" ? " needs a folder" : " needs its settings"));
            if (a == "--frames") {
                o.frames = true;
                o.framesdir = argv[++i];
            } else {
                o.machinetexts.push_back(argv[++i]);
            }
        } else if (a.rfind("--machine=", 0) == 0) {
            o.machinetexts.push_back(a.substr(10));
        } else if (a == "--") {
            ++i;
            break;
        } else if (a.rfind("--", 0) == 0) {
            return fail("unknown option " + a + " (see --help)");
        } else {
            break;
        }
    }
    if (o.fullsize && o.fitgiven) return fail("--full-size keeps every pixel, --fit WxH scales: give one of them");
    if (i >= argc) return fail("no PAYLOAD given (see --help)");
    o.payload = argv[i++];
    for (; i < argc; ++i) o.switches.push_back(argv[i]);
    if (o.frames && o.framesdir.empty()) return fail("--frames needs a folder");
    return -1;
}

// "" when PAYLOAD is a regular file that can be read, else why not.
std::string unreadable(const std::string& payload)
{
    int fd = ::open(payload.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); // a FIFO is not waited for
    if (fd < 0) return "cannot read " + payload + ": " + std::strerror(errno);
    struct stat st {};
    bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return regular ? "" : "cannot read " + payload + ": not a regular file";
}

// --frames: the payload in memory (its format decides how a pass ends),
// shown on the virtual clock without a window, keys or other captures.
int frameset(const Options& o, const std::string& absolute, tools::Bytes& prepared, bool& changed,
             std::vector<std::string>& params, pc::Settings& settings, bool& made)
{
    std::string error;
    if (!changed && !tools::readwhole(absolute, prepared, error))
        return fail("cannot read " + o.payload + ": " + error);
    if (std::string refusal = framesfolder(o.framesdir, made); !refusal.empty()) return fail(refusal);
    if (tools::payloadformat(prepared.data(), prepared.size()) == "FLI/FLC") params.push_back("/L1");
    changed = true;
    settings.display = pc::Settings::Display::headless;
    settings.clock = pc::Settings::Clock::virtualclock;
    settings.keys.clear();
    settings.shotsdir.clear();
    settings.shotfile.clear();
    return -1;
}

} // namespace

int runmain(int argc, char** argv)
{
    Options o;
    if (int code = parseoptions(argc, argv, o); code >= 0) return code;

    pc::Settings settings;
    std::string error;
    if (!tools::layeredsettings(o.machinetexts, settings, error)) return fail(error);
    if (std::string why = unreadable(o.payload); !why.empty()) return fail(why);

    const std::string absolute = tools::absolutepath(o.payload);
    std::vector<std::string> params = {absolute};
    params.insert(params.end(), o.switches.begin(), o.switches.end());

    tools::Bytes prepared;
    bool changed = false, made = false;
    if (!o.asis) {
        tools::PrepareOptions options;
        options.name = o.payload;
        options.screens = o.fitgiven ? tools::Screens{o.fit, o.fit} : tools::screensof(settings);
        options.fullsize = o.fullsize;
        tools::doing("converting " + o.payload);
        if (!tools::preparepayloadfile(absolute, prepared, changed, program, options)) return 1;
    }
    if (o.frames) {
        if (int code = frameset(o, absolute, prepared, changed, params, settings, made); code >= 0) return code;
    }
    pc::Machine machine(settings, params);
    if (changed) {
        machine.ownfile(std::move(prepared), true);
    } else {
        machine.ownfile(absolute, true);
    }
    tools::doing("showing " + o.payload);
    if (o.frames) return exportframes(machine, o.framesdir, made, settings);
    const int exitcode = machine.run(selfshow::viewermain);
    tools::ranoutofmemory(machine.lastrun());
    const tools::Advice advice{"--machine ",
                               "--machine shot=FILE keeps the last screen as a PNG, --frames DIR "
                               "every frame of one pass"};
    for (const std::string& line : tools::afterrun(machine.lastrun(), settings, advice)) say(line);
    return exitcode;
}

int main(int argc, char** argv)
{
    return tools::guardedmain(program, [&] { return runmain(argc, argv); });
}
