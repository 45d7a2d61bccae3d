// Packs a payload into a self-displaying executable: the stub, the payload,
// and the payload's offset as a 4-byte little-endian trailer; several into
// an album (platform/album.h); or, for the browser, into the viewer's page
// (webpage.h).  Before it writes, it tries each payload on the viewer and
// refuses one that would not show; --check does only that.  --list and
// --extract tell what a packed file holds and take it back out.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/common/afterrun.h"
#include "tools/common/packed.h"
#include "tools/common/targets.h"
#include "tools/common/tools.h"
#include "tools/common/webpage.h"
#include "tools/prepare/prepare.h"

namespace {

const char* usage =
    "Usage: selfshow-pack PAYLOAD... -o OUT [--target linux|windows|web] [--stub PATH] [--interval SECONDS]\n"
    "                     [--fit] [--as-is] [--force]\n"
    "       selfshow-pack --check [--fit] [--as-is] FILE...\n"
    "       selfshow-pack --list FILE...\n"
    "       selfshow-pack --extract FILE DIR\n"
    "       selfshow-pack --list-targets\n"
    "Writes OUT: the viewer stub, PAYLOAD and its offset; several PAYLOADs (a folder:\n"
    "its pictures in name order) make an album, shown one after another.  FLI/FLC,\n"
    "PNG, PPM and Targa are packed as the viewer reads them; JPEG, GIF, WebP, BMP, APNG,\n"
    "other PNM and Targa forms are converted first.  Each is tried on the viewer first\n"
    "(on the machine of SELFSHOW_MACHINE) and OUT is not written when the viewer would\n"
    "not show one.\n"
    "  -o OUT           the executable to write (mode 0755), or the page (web)\n"
    "  --target SYSTEM  what OUT is to start on: linux, windows, or web: one HTML\n"
    "                   file that shows PAYLOAD in a browser (default: windows for an\n"
    "                   OUT ending in .exe, web for .html or .htm, else linux)\n"
    "  --stub PATH      the viewer stub (default: the target's, see --list-targets)\n"
    "  --interval SECONDS  a slideshow: each still ends after that long\n"
    "  --fit            scale a picture the viewer cannot hold down to what it can\n"
    "  --as-is          pack the payload as it is, without preparing it\n"
    "  --force          write OUT even when the viewer would not show it\n"
    "  --check          only try each FILE (a packed file: what it holds): \"shows as\n"
    "                   640x480x24\", or what the viewer says instead (exit code 1 when\n"
    "                   any would not show)\n"
    "  --list           what each packed FILE holds: its target, its stub's version\n"
    "                   and each payload, without running it\n"
    "  --extract        write the payloads of the packed FILE into DIR as 1.png ...\n"
    "  --list-targets   the targets and the stubs this packer has for them\n"
    "  -h, --help, --version\n";

constexpr const char* program = "selfshow-pack";

int refuse(const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", program, message.c_str());
    return 2;
}

struct Options {
    std::vector<std::string> payloads; // PAYLOAD, or the FILEs of --check and --list
    std::string out, stubpath, extractdir;
    bool haveout = false, havestub = false, asis = false, fit = false, force = false, check = false;
    bool list = false, extract = false;
    uint32_t intervalms = 0;
    const tools::Target* target = &tools::defaulttarget();
    bool targetgiven = false;
    std::string targetnote; // what OUT's name made of the target, said once the stub is taken
};

void warn(const std::string& message) { std::fprintf(stderr, "%s: %s\n", program, message.c_str()); }

// The target of OUT's name when --target gives none, to be said on
// standard error; a --target that does not fit the name, to be warned about.
void choosetarget(Options& o)
{
    const tools::Target* named = tools::namedtarget(o.out);
    if (!o.targetgiven) {
        if (named) {
            o.target = named;
            o.targetnote = "packing for " + std::string(named->name) + ", as " + o.out + " ends in " +
                std::string(named->extension) + " (--target says otherwise)";
        }
    } else if (!tools::fitsname(*o.target, o.out)) {
        const std::string_view extension = o.target->extension;
        o.targetnote = "warning: " + o.out + " is packed for " + std::string(o.target->name) +
            (named ? " but its name is that of a file for " + std::string(named->name)
                   : " but its name does not end in " + std::string(extension) + " as one for it does");
    }
}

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
        } else if (a == "--interval") {
            pc::Settings seconds;
            std::string error;
            if (i + 1 >= argc || !pc::parsesettings(std::string("interval=") + argv[++i], seconds, error))
                return refuse("--interval needs seconds, 0 to 3600 (see --help)");
            o.intervalms = seconds.intervalms.value_or(0);
        } else if (a == "--as-is") {
            o.asis = true;
        } else if (a == "--fit") {
            o.fit = true;
        } else if (a == "--force") {
            o.force = true;
        } else if (a == "--check" || a == "--list" || a == "--extract") {
            (a == "--check" ? o.check : a == "--list" ? o.list : o.extract) = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return refuse("unknown option " + a + " (see --help)");
        } else {
            o.payloads.push_back(a);
        }
    }
    if (o.check + o.list + o.extract > 1) return refuse("--check, --list and --extract go alone (see --help)");
    if (o.check || o.list || o.extract) {
        const char* what = o.check ? "--check" : o.list ? "--list" : "--extract";
        if (o.payloads.empty()) return refuse(std::string(what) + " needs a FILE (see --help)");
        if (o.haveout || o.havestub || o.targetgiven || o.force || o.intervalms)
            return refuse(std::string(what) +
                          " writes nothing: it takes no -o, --stub, --target, --interval or --force (see --help)");
        if (!o.check && (o.asis || o.fit))
            return refuse(std::string(what) + " prepares nothing: it takes no --as-is or --fit");
        if (o.extract) {
            if (o.payloads.size() != 2) return refuse("--extract takes a FILE and a DIR (see --help)");
            o.extractdir = o.payloads[1];
            o.payloads.pop_back();
        }
        return -1;
    }
    if (o.payloads.empty()) return refuse("no PAYLOAD given (see --help)");
    if (!o.haveout || o.out.empty()) return refuse("no OUT given: -o OUT (see --help)");
    choosetarget(o);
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
            return "no stub for the target " + std::string(o.target->name) +
                " beside this packer: " + std::string(o.target->howtobuild) + " (see --list-targets)";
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
// be, else why not (the preparation's notes are said on standard error).
std::string prepared(const Options& o, const std::string& name, tools::Bytes& payload)
{
    if (o.asis) return "";
    tools::PrepareOptions options;
    options.name = name;
    options.fit = o.fit;
    options.copyunchanged = false;
    tools::Prepared p = tools::prepare(payload, options);
    if (!p.error.empty()) return p.error;
    for (const std::string& note : p.notes) std::fprintf(stderr, "%s: %s\n", program, note.c_str());
    if (p.changed) payload = std::move(p.bytes);
    return "";
}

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

bool ispicture(std::span<const uint8_t> head)
{
    return !tools::payloadformat(head.data(), head.size()).empty() || tools::mayprepare(head);
}

// The files that the PAYLOAD arguments name (folders' pictures), each
// folder's other files said to be left out; false with the refusal said.
bool payloadfiles(const std::vector<std::string>& arguments, std::vector<std::string>& files)
{
    std::vector<std::string> skipped;
    std::string error;
    const bool good = tools::payloadfiles(arguments, ispicture, files, skipped, error);
    for (const std::string& name : skipped) warn("left out " + name + ": not a picture");
    if (!good) refuse(error);
    return good;
}

// One payload to try or to pack: a file's, or one of those a packed file
// holds (named "FILE, 2 of 3" in an album).
struct Payload {
    std::string name;
    tools::Bytes bytes;
    bool prepare = true; // a packed file's payloads were prepared when it was packed
};

// The payloads of FILE: a packed file's, or FILE's bytes.  "" or why not.
std::string payloadsof(const std::string& file, std::vector<Payload>& payloads)
{
    tools::Bytes bytes;
    std::string error;
    if (!tools::readwhole(file, bytes, error)) return "cannot read it: " + error;
    tools::Packed packed;
    switch (tools::readpacked(bytes, packed, error)) {
    case tools::PackedKind::damaged: return "a packed file, but " + error;
    case tools::PackedKind::none: payloads.push_back({file, std::move(bytes), true}); return "";
    case tools::PackedKind::packed: break;
    }
    const size_t n = packed.payloads.size();
    for (size_t i = 0; i < n; ++i) {
        const auto p = packed.payload(i);
        payloads.push_back({n == 1 ? file : file + ", " + std::to_string(i + 1) + " of " + std::to_string(n),
                            tools::Bytes(p.begin(), p.end()), false});
    }
    return "";
}

// --check: each FILE tried as it would be packed, said on standard output.
int checkfiles(const Options& o, const pc::Settings& settings)
{
    std::vector<std::string> files;
    if (!payloadfiles(o.payloads, files)) return 2;
    int exitcode = 0;
    for (const std::string& file : files) {
        std::vector<Payload> payloads;
        if (std::string error = payloadsof(file, payloads); !error.empty()) {
            std::printf("%s: does not show: %s\n", file.c_str(), error.c_str());
            exitcode = 1;
            continue;
        }
        for (Payload& p : payloads) {
            if (std::string error = p.prepare ? prepared(o, p.name, p.bytes) : ""; !error.empty()) {
                std::printf("%s: does not show: %s\n", p.name.c_str(), error.c_str());
                exitcode = 1;
                continue;
            }
            const tools::Verdict v = tools::viewerverdict(p.bytes, settings, tools::absolutepath(file));
            if (v.shown) {
                std::printf("%s: shows as %s\n", p.name.c_str(), tools::modetext(v.end.presented).c_str());
                continue;
            }
            exitcode = 1;
            std::printf("%s: does not show; the viewer says:%s\n", p.name.c_str(), indented(v.said).c_str());
            const std::string memory = tools::memoryadvice(v.end, settings, "SELFSHOW_MACHINE=");
            if (!memory.empty()) std::printf("%s: %s\n", p.name.c_str(), memory.c_str());
        }
    }
    return exitcode;
}

// A payload as it will be packed: prepared and tried on the viewer.  An
// exit code when the packer ends here, -1 when it goes on.
int packable(const Options& o, const pc::Settings& settings, Payload& payload)
{
    if (std::string why = payload.prepare ? prepared(o, payload.name, payload.bytes) : ""; !why.empty()) {
        std::fprintf(stderr, "%s: cannot show %s: %s\n", program, payload.name.c_str(), why.c_str());
        return 1;
    }

    // What the packed file will do, tried on the machine the settings
    // describe: when the viewer will not show it, what it says instead.
    const tools::Verdict v = tools::viewerverdict(payload.bytes, settings, tools::absolutepath(o.out));
    if (!v.shown) {
        std::fprintf(stderr, "%s: %sthe viewer will not show %s; it says:%s\n", program, o.force ? "warning: " : "",
                     payload.name.c_str(), indented(v.said).c_str());
        const std::string memory = tools::memoryadvice(v.end, settings, "SELFSHOW_MACHINE=");
        if (!memory.empty()) std::fprintf(stderr, "%s: %s\n", program, memory.c_str());
        if (!o.force) {
            std::fprintf(stderr, "%s: %s not written (--force writes it all the same)\n", program, o.out.c_str());
            return 1;
        }
    }
    return -1;
}

int packfile(const Options& o, const pc::Settings& settings)
{
    std::string stubpath, error;
    tools::Bytes stub;
    if (std::string refusal = loadstub(o, stubpath, stub); !refusal.empty()) return refuse(refusal);
    if (!o.targetnote.empty()) warn(o.targetnote);
    std::vector<std::string> files;
    if (!payloadfiles(o.payloads, files)) return 2;
    // Each file's payload, or a packed file's own (packed again as they are).
    if (sameinode(o.out, stubpath)) return refuse("OUT " + o.out + " is the stub itself");
    std::vector<Payload> given;
    for (const std::string& file : files) {
        if (sameinode(o.out, file)) return refuse("OUT " + o.out + " is PAYLOAD itself");
        if (std::string why = payloadsof(file, given); !why.empty()) return refuse("PAYLOAD " + file + ": " + why);
    }
    if (given.size() > pc::album::maxpayloads)
        return refuse("more than " + std::to_string(pc::album::maxpayloads) + " payloads for one album");
    std::vector<tools::Bytes> payloads;
    uint64_t total = 0;
    for (Payload& p : given) {
        if (int code = packable(o, settings, p); code >= 0) return code;
        total += p.bytes.size();
        payloads.push_back(std::move(p.bytes));
    }

    std::string failure;
    if (o.target->page) {
        // The page is the stub with the payloads inside, readable by all.
        tools::Bytes page;
        if (!tools::fillpage(stub, tools::packedbody(payloads, 0, o.intervalms), page, error))
            return refuse("the stub " + stubpath + ": " + error);
        failure = writeout(o.out, page, {}, false, 0644);
    } else {
        if (stub.size() + total + payloads.size() * pc::album::entrysize + pc::album::footersize + 4 > 0xFFFFFFFFull)
            return refuse("the packed file would be larger than 4 GB");
        const uint32_t stubsize = static_cast<uint32_t>(stub.size());
        failure = writeout(o.out, stub, tools::packedbody(payloads, stubsize, o.intervalms), true, 0755);
    }
    if (!failure.empty()) {
        std::fprintf(stderr, "%s: %s\n", program, failure.c_str());
        return 1;
    }
    return 0;
}

// --extract: the payloads of the packed FILE written into DIR.
int extractfile(const Options& o)
{
    const std::string& file = o.payloads[0];
    tools::Bytes bytes;
    tools::Packed packed;
    std::string error;
    if (!tools::readwhole(file, bytes, error)) return refuse("cannot read " + file + ": " + error);
    switch (tools::readpacked(bytes, packed, error)) {
    case tools::PackedKind::none: return refuse(file + " is not a packed file of selfshow");
    case tools::PackedKind::damaged: return refuse(file + ": " + error);
    case tools::PackedKind::packed: break;
    }
    std::vector<std::string> written;
    const bool good = tools::extractpayloads(packed, o.extractdir, written, error);
    for (const std::string& name : written) std::printf("%s\n", name.c_str());
    return good ? 0 : refuse(error);
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    if (int exitcode = parse(argc, argv, o); exitcode >= 0) return exitcode;
    if (o.list) return tools::listfiles(program, o.payloads);
    if (o.extract) return extractfile(o);
    pc::Settings settings;
    std::string error;
    if (!pc::environmentsettings(settings, error)) return refuse(error);
    return o.check ? checkfiles(o, settings) : packfile(o, settings);
}
