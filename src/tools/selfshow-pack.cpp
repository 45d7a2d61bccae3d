// Packs a payload into a self-displaying executable: the stub, the payload,
// and the payload's offset as a 4-byte little-endian trailer; or, for the
// browser, into the viewer's page (webpage.h).  Before it writes, it tries
// the payload on the viewer and refuses one that would not show; --check
// does only that.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/common/afterrun.h"
#include "tools/common/targets.h"
#include "tools/common/tools.h"
#include "tools/common/webpage.h"
#include "tools/prepare/prepare.h"

namespace {

const char* usage = "Usage: selfshow-pack PAYLOAD -o OUT [--target linux|windows|web] [--stub PATH]\n"
                    "                     [--full-size | --fit WxH] [--as-is [--force]]\n"
                    "       selfshow-pack --check [--full-size | --fit WxH] [--as-is] FILE...\n"
                    "       selfshow-pack --list-targets\n"
                    "Writes OUT: the viewer stub, PAYLOAD and its offset.  FLI/FLC, PNG, PPM and Targa\n"
                    "are packed as the viewer reads them; JPEG, GIF, WebP, BMP, APNG, HEIC, AVIF, JPEG XL,\n"
                    "TIFF, ICO, SVG, video clips (MP4, MOV, WebM, MKV, AVI), other PNM and Targa forms\n"
                    "are converted first, their colours to sRGB, and a picture larger than the largest\n"
                    "screen of the machine is scaled down to fit it; anything else is refused.  The\n"
                    "result is tried on the viewer first (on the machine of SELFSHOW_MACHINE) and not\n"
                    "written when the viewer would not show it.\n"
                    "  -o OUT           the executable to write (mode 0755), or the page (web)\n"
                    "  --target SYSTEM  what OUT is to start on: linux (the default), windows, or\n"
                    "                   web: one HTML file that shows PAYLOAD in a browser\n"
                    "  --stub PATH      the viewer stub (default: the target's, see --list-targets)\n"
                    "  --full-size      keep every pixel of a picture larger than the screen (the\n"
                    "                   viewer pans it with the arrow keys)\n"
                    "  --fit WxH        fit a screen of this size instead (--fit 640x480)\n"
                    "  --as-is          pack the payload as it is, without preparing it\n"
                    "  --force          with --as-is: write OUT even when the viewer would not show it\n"
                    "  --check          only try each FILE: \"shows as 640x480x24\", or what the viewer\n"
                    "                   says instead (exit code 1 when any would not show)\n"
                    "  --list-targets   the targets and the stubs this packer has for them\n"
                    "  -h, --help, --version\n";

constexpr const char* program = "selfshow-pack";

int refuse(const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", program, message.c_str());
    return 2;
}

struct Options {
    std::vector<std::string> payloads; // PAYLOAD, or the FILEs of --check
    std::string out, stubpath;
    bool haveout = false, havestub = false, asis = false, fullsize = false, force = false, check = false;
    bool fitgiven = false;
    tools::Screen fit; // --fit WxH
    const tools::Target* target = &tools::defaulttarget();
    bool targetgiven = false;
};

// Reads the command line into `o`; an exit code when the packer ends here
// (help, a refusal), -1 when it goes on.
int parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (tools::helporversion(a, program, usage)) return 0;
        if (a == "--list-targets") {
            std::fputs(tools::listtargets(tools::selfpath()).c_str(), stdout);
            return 0;
        }
        if (a == "--target") {
            if (i + 1 >= argc) return refuse("--target needs a system: " + tools::targetnames() + " (see --help)");
            o.target = tools::findtarget(argv[++i]);
            o.targetgiven = true;
            if (!o.target)
                return refuse(std::string("unknown target ") + argv[i] + ": " + tools::targetnames() + " (see --help)");
        } else if (a == "-o" || a == "--output" || a == "--stub") {
            if (i + 1 >= argc) return refuse(a + " needs a path (see --help)");
            (a == "--stub" ? o.stubpath : o.out) = argv[++i];
            (a == "--stub" ? o.havestub : o.haveout) = true;
        } else if (a == "--as-is") {
            o.asis = true;
        } else if (a == "--full-size") {
            o.fullsize = true;
        } else if (a == "--fit") {
            if (i + 1 >= argc || !tools::parsescreen(argv[i + 1], o.fit))
                return refuse("--fit needs a screen: --fit 640x480 (pictures larger than the screen are fitted to "
                              "it anyway; --full-size keeps every pixel)");
            ++i;
            o.fitgiven = true;
        } else if (a == "--force") {
            o.force = true;
        } else if (a == "--check") {
            o.check = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return refuse("unknown option " + a + " (see --help)");
        } else {
            o.payloads.push_back(a);
        }
    }
    if (o.fullsize && o.fitgiven) return refuse("--full-size keeps every pixel, --fit WxH scales: give one of them");
    if (o.check) {
        if (o.payloads.empty()) return refuse("--check needs a FILE (see --help)");
        if (o.haveout || o.havestub || o.targetgiven || o.force)
            return refuse("--check writes nothing: it takes no -o, --stub, --target or --force (see --help)");
        return -1;
    }
    if (o.force && !o.asis) return refuse("--force packs the payload's own bytes: it goes with --as-is (see --help)");
    if (o.payloads.empty()) return refuse("no PAYLOAD given (see --help)");
    if (o.payloads.size() > 1)
        return refuse("more than one PAYLOAD: " + o.payloads[0] + " and " + o.payloads[1] + " (see --help)");
    if (!o.haveout || o.out.empty()) return refuse("no OUT given: -o OUT (see --help)");
    return -1;
}

bool sameinode(const std::string& a, const std::string& b)
{
    struct stat x {
    }, y{};
    return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

bool writeall(int fd, const uint8_t* p, size_t n)
{
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Writes OUT through a temporary file beside it and a rename, so that a
// failure leaves no half-written OUT.  Empty on success, else the reason.
std::string writeout(const std::string& out, const tools::Bytes& stub, const tools::Bytes& payload, bool trailed,
                     mode_t mode)
{
    std::string temp = out + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return std::string("cannot write ") + out + ": " + std::strerror(errno);
    uint32_t offset = static_cast<uint32_t>(stub.size());
    const uint8_t trailer[4] = {static_cast<uint8_t>(offset), static_cast<uint8_t>(offset >> 8),
                                static_cast<uint8_t>(offset >> 16), static_cast<uint8_t>(offset >> 24)};
    bool ok = writeall(fd, stub.data(), stub.size()) && writeall(fd, payload.data(), payload.size()) &&
        (!trailed || writeall(fd, trailer, 4)) && ::fchmod(fd, mode) == 0;
    int saved = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && ::rename(temp.c_str(), out.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return std::string("cannot write ") + out + ": " + std::strerror(saved);
    }
    return "";
}

// The stub to pack with: the target's own, or --stub when it is one of our
// viewer stubs (for the target, when one was given) or, for the web target,
// the viewer's page.  "" with `stub` read, else the refusal.
std::string loadstub(const Options& o, std::string& stubpath, tools::Bytes& stub)
{
    stubpath = o.stubpath;
    if (!o.havestub) {
        stubpath = tools::stubpath(*o.target, tools::selfpath());
        if (stubpath.empty())
            return "no stub for the target " + std::string(o.target->name) + " beside this packer (see --list-targets)";
    }
    std::string error;
    if (!tools::readwhole(stubpath, stub, error)) return "cannot read the stub " + stubpath + ": " + error;
    if (o.target->page) {
        tools::Bytes page;
        return tools::fillpage(stub, {}, page, error) ? "" : "the stub " + stubpath + ": " + error;
    }
    const std::string target = tools::stubtarget(stub);
    if (target.empty())
        return "the stub " + stubpath + " is not a viewer stub of selfshow (it has no stub mark); see --list-targets";
    if (o.targetgiven && target != o.target->name)
        return "the stub " + stubpath + " is the viewer stub for " + target + ", not for " +
            std::string(o.target->name);
    return "";
}

// The payload as it will be packed: prepared unless --as-is.  "" when it can
// be, else why not (the preparation's notes are said on standard error;
// `scaled` gets what it says of the scaling).
std::string prepared(const Options& o, const pc::Settings& settings, const std::string& name, tools::Bytes& payload,
                     tools::Prepared* scaled = nullptr)
{
    if (o.asis) return "";
    tools::PrepareOptions options;
    options.name = name;
    options.screens = o.fitgiven ? tools::Screens{o.fit, o.fit} : tools::screensof(settings);
    options.fullsize = o.fullsize;
    options.copyunchanged = false;
    tools::Prepared p = tools::prepare(payload, options);
    if (!p.error.empty()) return p.error;
    for (const std::string& note : p.notes) std::fprintf(stderr, "%s: %s\n", program, note.c_str());
    if (scaled) *scaled = p;
    if (p.changed) payload = std::move(p.bytes);
    return "";
}

std::string size(uint32_t w, uint32_t h) { return std::to_string(w) + "x" + std::to_string(h); }

// What the viewer wrote, one indented line each; " nothing" for nothing.
std::string indented(const std::string& said)
{
    std::string text;
    for (size_t at = 0; at < said.size();) {
        size_t end = said.find('\n', at);
        if (end == std::string::npos) end = said.size();
        std::string line = said.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) text += "\n  " + line;
        at = end + 1;
    }
    return text.empty() ? " nothing" : text;
}

// --check: each FILE tried as it would be packed, said on standard output.
int checkfiles(const Options& o, const pc::Settings& settings)
{
    int exitcode = 0;
    for (const std::string& name : o.payloads) {
        tools::Bytes payload;
        tools::Prepared p;
        std::string error;
        if (tools::readwhole(name, payload, error))
            error = prepared(o, settings, name, payload, &p);
        else
            error = "cannot read it: " + error;
        if (!error.empty()) {
            std::printf("%s: does not show: %s\n", name.c_str(), error.c_str());
            exitcode = 1;
            continue;
        }
        const tools::Verdict v = tools::viewerverdict(payload, settings, tools::absolutepath(name));
        if (v.shown && p.scaled()) {
            std::printf("%s: shows as %s in %s (scaled from %s)\n", name.c_str(), size(p.width, p.height).c_str(),
                        tools::modetext(v.end.presented).c_str(), size(p.fromwidth, p.fromheight).c_str());
            continue;
        }
        if (v.shown) {
            std::printf("%s: shows as %s\n", name.c_str(), tools::modetext(v.end.presented).c_str());
            continue;
        }
        exitcode = 1;
        std::printf("%s: does not show; the viewer says:%s\n", name.c_str(), indented(v.said).c_str());
        const std::string memory = tools::memoryadvice(v.end, settings, "SELFSHOW_MACHINE=");
        if (!memory.empty()) std::printf("%s: %s\n", name.c_str(), memory.c_str());
    }
    return exitcode;
}

int packfile(const Options& o, const pc::Settings& settings)
{
    const std::string& payloadpath = o.payloads[0];
    std::string stubpath, error;
    tools::Bytes payload, stub;
    if (std::string refusal = loadstub(o, stubpath, stub); !refusal.empty()) return refuse(refusal);
    if (!tools::readwhole(payloadpath, payload, error))
        return refuse("cannot read PAYLOAD " + payloadpath + ": " + error);
    if (sameinode(o.out, stubpath)) return refuse("OUT " + o.out + " is the stub itself");
    if (sameinode(o.out, payloadpath)) return refuse("OUT " + o.out + " is PAYLOAD itself");
    if (std::string why = prepared(o, settings, payloadpath, payload); !why.empty()) {
        std::fprintf(stderr, "%s: cannot show %s: %s\n", program, payloadpath.c_str(), why.c_str());
        return 1;
    }

    // What the packed file will do, tried on the machine the settings
    // describe: when the viewer will not show it, what it says instead.
    const tools::Verdict v = tools::viewerverdict(payload, settings, tools::absolutepath(o.out));
    if (!v.shown) {
        std::fprintf(stderr, "%s: %sthe viewer will not show %s; it says:%s\n", program, o.force ? "warning: " : "",
                     payloadpath.c_str(), indented(v.said).c_str());
        const std::string memory = tools::memoryadvice(v.end, settings, "SELFSHOW_MACHINE=");
        if (!memory.empty()) std::fprintf(stderr, "%s: %s\n", program, memory.c_str());
        if (!o.force) {
            std::fprintf(stderr, "%s: %s not written%s\n", program, o.out.c_str(),
                         o.asis ? " (--force writes it all the same)" : "");
            return 1;
        }
    }
    std::string failure;
    if (o.target->page) {
        // The page is the stub with the payload inside, readable by all.
        tools::Bytes page;
        if (!tools::fillpage(stub, payload, page, error)) return refuse("the stub " + stubpath + ": " + error);
        failure = writeout(o.out, page, {}, false, 0644);
    } else {
        if (stub.size() + payload.size() + 4 > 0xFFFFFFFFull)
            return refuse("the packed file would be larger than 4 GB");
        failure = writeout(o.out, stub, payload, true, 0755);
    }
    if (!failure.empty()) {
        std::fprintf(stderr, "%s: %s\n", program, failure.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    if (int exitcode = parse(argc, argv, o); exitcode >= 0) return exitcode;
    pc::Settings settings;
    std::string error;
    if (!pc::environmentsettings(settings, error)) return refuse(error);
    return o.check ? checkfiles(o, settings) : packfile(o, settings);
}
