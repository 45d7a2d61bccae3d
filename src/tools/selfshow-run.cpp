// Shows a payload file as a packed executable would, without packing it: the
// emulated DOS presents the file followed by a trailer of 0 as the viewer's
// own file.  With --frames or --export it shows one pass headless and keeps
// what the screen showed (tools/export).
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/machine.h"
#include "startup/entry.h"
#include "tools/common/afterrun.h"
#include "tools/common/tools.h"
#include "tools/export/export.h"
#include "tools/prepare/prepare.h"

namespace {

const std::string usage =
    std::string("Usage: selfshow-run [--machine \"K=V ...\"] [--full-size | --fit WxH] [--as-is]\n"
                "                    [--frames DIR | --export OUT] PAYLOAD [/SWITCH ...]\n"
                "Shows PAYLOAD exactly as a packed executable would, prepared as selfshow-pack\n"
                "prepares it: converted, its colours to sRGB, and scaled down to fit the largest\n"
                "screen of the machine when it is larger.  Everything after PAYLOAD goes to the viewer.\n"
                "  --machine \"K=V ...\"  machine settings, over those of SELFSHOW_MACHINE\n"
                "  --full-size          keep every pixel of a picture larger than the screen (the\n"
                "                       viewer pans it with the arrow keys)\n"
                "  --fit WxH            fit a screen of this size instead (--fit 640x480)\n"
                "  --as-is              show the payload without preparing it\n") +
    tools::exporting::usagelines + "  -h, --help, --version\n";

constexpr const char* program = "selfshow-run";

int fail(const std::string& message)
{
    tools::say(stderr, program, message);
    return 2;
}

void say(const std::string& line) { tools::say(stderr, program, line); }

// What the command line asks for.
struct Options {
    std::vector<std::string> machinetexts;
    tools::exporting::Request pass; // --frames, --export and theirs
    bool asis = false, fullsize = false, fitgiven = false;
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
        if (tools::helporversion(a, program, usage.c_str())) return 0;
        std::string error;
        if (int taken = tools::exporting::takeoption(argc, argv, i, o.pass, error); taken != 0) {
            if (taken < 0) return fail(error);
        } else if (a == "--as-is") {
            o.asis = true;
        } else if (a == "--full-size") {
            o.fullsize = true;
        } else if (a == "--fit") {
            if (i + 1 >= argc || !tools::parsescreen(argv[i + 1], o.fit))
                return fail("--fit needs a screen: --fit 640x480 (pictures larger than the screen are fitted to "
                            "it anyway; --full-size keeps every pixel)");
            ++i;
            o.fitgiven = true;
        } else if (a == "--machine") {
            if (i + 1 >= argc) return fail(a + " needs its settings");
            o.machinetexts.push_back(argv[++i]);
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
    if (std::string refusal = tools::exporting::check(o.pass); !refusal.empty()) return fail(refusal);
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

// --frames and --export: the payload in memory (its format decides how a
// pass ends), shown once on a machine set up for the pass.
int passset(Options& o, const std::string& absolute, tools::Bytes& prepared, bool& changed,
            std::vector<std::string>& params, pc::Settings& settings)
{
    std::string error;
    if (!changed && !tools::readwhole(absolute, prepared, error))
        return fail("cannot read " + o.payload + ": " + error);
    changed = true;
    const bool animation = tools::payloadformat(prepared.data(), prepared.size()) == "FLI/FLC";
    if (std::string refusal = tools::exporting::before(o.pass, absolute, animation); !refusal.empty())
        return fail(refusal);
    tools::exporting::passsettings(settings, params, animation);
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
    bool changed = false;
    if (!o.asis) {
        tools::PrepareOptions options;
        options.name = o.payload;
        options.screens = o.fitgiven ? tools::Screens{o.fit, o.fit} : tools::screensof(settings);
        options.fullsize = o.fullsize;
        tools::doing("converting " + o.payload);
        if (!tools::preparepayloadfile(absolute, prepared, changed, program, options)) return 1;
    }
    if (o.pass.any()) {
        if (int code = passset(o, absolute, prepared, changed, params, settings); code >= 0) return code;
    }
    pc::Machine machine(settings, params);
    if (changed) {
        machine.ownfile(std::move(prepared), true);
    } else {
        machine.ownfile(absolute, true);
    }
    tools::doing("showing " + o.payload);
    if (o.pass.any()) return tools::exporting::runpass(o.pass, machine, settings, o.switches);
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
