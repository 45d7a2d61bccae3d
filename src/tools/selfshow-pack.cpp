// Packs a payload into a self-displaying executable: the stub, the payload,
// and the payload's offset as a 4-byte little-endian trailer; or, for the
// browser, into the viewer's page (webpage.h).  Before it writes, it tries
// the payload on the viewer and refuses one that would not show; --check
// does only that.
#include <cstdio>

#include <sys/stat.h>

#include "tools/common/afterrun.h"
#include "tools/common/outfile.h"
#include "tools/common/targets.h"
#include "tools/common/tools.h"
#include "tools/common/webpage.h"
#include "tools/prepare/prepare.h"

namespace {

const char* usage = "Usage: selfshow-pack PAYLOAD -o OUT [--target linux|windows|web] [--stub PATH]\n"
                    "                     [--full-size | --fit WxH] [--as-is] [--force] [--follow]\n"
                    "       selfshow-pack --check [--full-size | --fit WxH] [--as-is] FILE...\n"
                    "       selfshow-pack --list-targets\n"
                    "Writes OUT: the viewer stub, PAYLOAD and its offset.  FLI/FLC, PNG, PPM and Targa\n"
                    "are packed as the viewer reads them; JPEG, GIF, WebP, BMP, APNG, other PNM and\n"
                    "Targa forms are converted first, their colours to sRGB, and a picture larger than\n"
                    "the largest screen of the machine is scaled down to fit it.  The result is tried\n"
                    "on the viewer first (on the machine of SELFSHOW_MACHINE) and not written when the\n"
                    "viewer would not show it.\n"
                    "  -o OUT           the executable to write (mode 0777 less the umask), or the\n"
                    "                   page (web; 0666 less the umask): a new file or a regular one\n"
                    "  --target SYSTEM  what OUT is to start on: linux (the default), windows, or\n"
                    "                   web: one HTML file that shows PAYLOAD in a browser\n"
                    "  --stub PATH      the viewer stub (default: the target's, see --list-targets)\n"
                    "  --full-size      keep every pixel of a picture larger than the screen (the\n"
                    "                   viewer pans it with the arrow keys)\n"
                    "  --fit WxH        fit a screen of this size instead (--fit 640x480)\n"
                    "  --as-is          pack the payload as it is, without preparing it\n"
                    "  --force          write OUT even when the viewer would not show it\n"
                    "  --follow         OUT may be a symbolic link: the file it leads to is written\n"
                    "  --check          only try each FILE: \"shows as 640x480x24\", or what the viewer\n"
                    "                   says instead (exit code 1 when any would not show)\n"
                    "  --list-targets   the targets and the stubs this packer has for them\n"
                    "  -h, --help, --version\n";

constexpr const char* program = "selfshow-pack";

int refuse(const std::string& message)
{
    tools::say(stderr, program, message);
    return 2;
}

struct Options {
    std::vector<std::string> payloads; // PAYLOAD, or the FILEs of --check
    std::string out, stubpath;
    bool haveout = false, havestub = false, asis = false, fullsize = false, force = false, check = false;
    bool fitgiven = false, follow = false;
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
        } else if (a == "--follow") {
            o.follow = true;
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
        if (o.haveout || o.havestub || o.targetgiven || o.force || o.follow)
            return refuse("--check writes nothing: it takes no -o, --stub, --target, --force or --follow (see --help)");
        return -1;
    }
    if (o.payloads.empty()) return refuse("no PAYLOAD given (see --help)");
    if (o.payloads.size() > 1)
        return refuse("more than one PAYLOAD: " + o.payloads[0] + " and " + o.payloads[1] + " (see --help)");
    if (!o.haveout || o.out.empty()) return refuse("no OUT given: -o OUT (see --help)");
    return -1;
}

// The largest file the viewer reads: DOS file positions, and so the
// trailer's offset, are 32 bits.
constexpr uint64_t largestfile = 0xFFFFFFFFull;

// The stub to pack with: the target's own, or --stub when it is one of our
// viewer stubs (for the target, when one was given) or, for the web target,
// the viewer's page.  "" with `stub` taken, else the refusal.
std::string loadstub(const Options& o, std::string& stubpath, tools::FileBytes& stub)
{
    stubpath = o.stubpath;
    if (!o.havestub) {
        stubpath = tools::stubpath(*o.target, tools::selfpath());
        if (stubpath.empty())
            return "no stub for the target " + std::string(o.target->name) + " beside this packer (see --list-targets)";
    }
    std::string error;
    tools::doing("reading the stub " + stubpath);
    if (!tools::mapwhole(stubpath, stub, error)) return "cannot read the stub " + stubpath + ": " + error;
    if (o.target->page) {
        tools::Bytes page;
        return tools::fillpage(stub.bytes, {}, page, error) ? "" : "the stub " + stubpath + ": " + error;
    }
    const std::string target = tools::stubtarget(stub.bytes);
    if (target.empty())
        return "the stub " + stubpath + " is not a viewer stub of selfshow (it has no stub mark); see --list-targets";
    if (o.targetgiven && target != o.target->name)
        return "the stub " + stubpath + " is the viewer stub for " + target + ", not for " +
            std::string(o.target->name);
    return "";
}

// "" when a payload of `size` bytes fits into `room`, else why not.
std::string toolarge(uint64_t size, uint64_t room, bool page)
{
    if (size <= room) return "";
    return "too large: " + std::to_string(size) + " bytes, more than " + (page ? "a page" : "a packed file") +
        " can hold (" + std::to_string(room) +
        " bytes: " + (page ? tools::pagelimitreason : "the viewer reads files of at most 4 GB") + ")";
}

// The payload file, taken once (mapped); refused by its size before it is
// read.  "" or why it cannot be had.
std::string loadpayload(const std::string& name, uint64_t room, bool page, tools::FileBytes& file)
{
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        if (std::string why = toolarge(static_cast<uint64_t>(st.st_size), room, page); !why.empty()) return why;
    tools::doing("reading " + name);
    std::string error;
    if (!tools::mapwhole(name, file, error)) return "cannot read it: " + error;
    return "";
}

// The payload as it will be packed: prepared unless --as-is, `payload` then
// pointing into `p`.  "" when it can be, else why not (the preparation's
// notes are said on standard error).
std::string prepared(const Options& o, const pc::Settings& settings, const std::string& name,
                     std::span<const uint8_t>& payload, tools::Prepared& p)
{
    if (o.asis) return "";
    tools::PrepareOptions options;
    options.name = name;
    options.screens = o.fitgiven ? tools::Screens{o.fit, o.fit} : tools::screensof(settings);
    options.fullsize = o.fullsize;
    options.copyunchanged = false;
    tools::doing("converting " + name);
    p = tools::prepare(payload, options);
    if (!p.error.empty()) return p.error;
    for (const std::string& note : p.notes) tools::say(stderr, program, note);
    if (p.changed) payload = p.bytes;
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

// A line of --check on standard output.
void checkline(const std::string& text) { std::fputs(tools::shown(text + "\n", stdout).c_str(), stdout); }

tools::Verdict tried(std::span<const uint8_t> payload, const pc::Settings& settings, const std::string& name,
                     const std::string& ownname)
{
    tools::doing("trying " + name + " on the viewer");
    return tools::viewerverdict(payload, settings, tools::absolutepath(ownname));
}

// --check: each FILE tried as it would be packed, said on standard output.
int checkfiles(const Options& o, const pc::Settings& settings)
{
    int exitcode = 0;
    for (const std::string& name : o.payloads) {
        tools::FileBytes file;
        tools::Prepared p;
        std::span<const uint8_t> payload;
        std::string error = loadpayload(name, largestfile - 4, false, file);
        payload = file.bytes;
        if (error.empty()) error = prepared(o, settings, name, payload, p);
        if (error.empty()) error = toolarge(payload.size(), largestfile - 4, false);
        if (!error.empty()) {
            checkline(name + ": does not show: " + error);
            exitcode = 1;
            continue;
        }
        const tools::Verdict v = tried(payload, settings, name, name);
        if (v.shown && p.scaled()) {
            checkline(name + ": shows as " + size(p.width, p.height) + " in " + tools::modetext(v.end.presented) +
                      " (scaled from " + size(p.fromwidth, p.fromheight) + ")");
            continue;
        }
        if (v.shown) {
            checkline(name + ": shows as " + tools::modetext(v.end.presented));
            continue;
        }
        exitcode = 1;
        checkline(name + ": does not show; the viewer says:" + indented(v.said));
        const std::string memory = tools::memoryadvice(v.end, settings, "SELFSHOW_MACHINE=");
        if (!memory.empty()) checkline(name + ": " + memory);
    }
    return exitcode;
}

int packfile(const Options& o, const pc::Settings& settings)
{
    const std::string& payloadpath = o.payloads[0];
    std::string stubpath, place, error;
    tools::FileBytes stub, file;
    if (std::string refusal = loadstub(o, stubpath, stub); !refusal.empty()) return refuse(refusal);
    const std::vector<tools::Kept> kept = {{payloadpath, "PAYLOAD"}, {stubpath, "the stub"}};
    if (std::string refusal = tools::outplace("OUT", o.out, o.follow, kept, place); !refusal.empty())
        return refuse(refusal);
    const uint64_t room = largestfile - stub.bytes.size() - 4;
    const uint64_t fits = o.target->page ? tools::pagelimit : room;
    if (std::string why = loadpayload(payloadpath, o.asis ? fits : room, o.asis && o.target->page, file); !why.empty())
        return refuse("PAYLOAD " + payloadpath + ": " + why);
    std::span<const uint8_t> payload = file.bytes;
    tools::Prepared p;
    if (std::string why = prepared(o, settings, payloadpath, payload, p); !why.empty()) {
        tools::say(stderr, program, "cannot show " + payloadpath + ": " + why);
        return 1;
    }
    if (std::string why = toolarge(payload.size(), fits, o.target->page); !why.empty())
        return refuse((p.changed ? "PAYLOAD " + payloadpath + " as converted: " : "PAYLOAD " + payloadpath + ": ") +
                      why);

    // What the packed file will do, tried on the machine the settings
    // describe: when the viewer will not show it, what it says instead.
    const tools::Verdict v = tried(payload, settings, payloadpath, o.out);
    if (!v.shown) {
        tools::say(stderr, program,
                   std::string(o.force ? "warning: " : "") + "the viewer will not show " + payloadpath +
                       "; it says:" + indented(v.said));
        const std::string memory = tools::memoryadvice(v.end, settings, "SELFSHOW_MACHINE=");
        if (!memory.empty()) tools::say(stderr, program, memory);
        if (!o.force) {
            tools::say(stderr, program, o.out + " not written (--force writes it all the same)");
            return 1;
        }
    }
    tools::doing("writing " + o.out);
    std::string failure;
    if (o.target->page) {
        // The page is the stub with the payload inside.
        tools::Bytes page;
        if (!tools::fillpage(stub.bytes, payload, page, error)) return refuse("the stub " + stubpath + ": " + error);
        const std::span<const uint8_t> pieces[] = {page};
        failure = tools::writeout(place, false, pieces);
    } else {
        const auto offset = static_cast<uint32_t>(stub.bytes.size());
        const uint8_t trailer[4] = {static_cast<uint8_t>(offset), static_cast<uint8_t>(offset >> 8),
                                    static_cast<uint8_t>(offset >> 16), static_cast<uint8_t>(offset >> 24)};
        const std::span<const uint8_t> pieces[] = {stub.bytes, payload, trailer};
        failure = tools::writeout(place, true, pieces);
    }
    if (!failure.empty()) {
        tools::say(stderr, program, failure);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return tools::guardedmain(program, [&] {
        Options o;
        if (int exitcode = parse(argc, argv, o); exitcode >= 0) return exitcode;
        pc::Settings settings;
        std::string error;
        if (!pc::environmentsettings(settings, error)) return refuse(error);
        return o.check ? checkfiles(o, settings) : packfile(o, settings);
    });
}
