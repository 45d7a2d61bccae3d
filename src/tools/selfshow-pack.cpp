// Packs a payload into a self-displaying executable: the stub, the payload,
// and the payload's offset as a 4-byte little-endian trailer; several into
// an album (platform/album.h); or, for the browser, into the viewer's page
// (webpage.h).  Before it writes, it tries each payload on the viewer and
// refuses one that would not show; --check does only that.  --list and
// --extract tell what a packed file holds and take it back out.
#include <cstdio>

#include <sys/stat.h>

#include "tools/common/afterrun.h"
#include "tools/common/outfile.h"
#include "tools/common/packed.h"
#include "tools/common/targets.h"
#include "tools/common/tools.h"
#include "tools/common/webpage.h"
#include "tools/prepare/prepare.h"

namespace {

const char* usage =
    "Usage: selfshow-pack PAYLOAD... -o OUT [--target linux|windows|web] [--stub PATH] [--interval SECONDS]\n"
    "                     [--full-size | --fit WxH] [--as-is [--force]] [--follow]\n"
    "       selfshow-pack --check [--full-size | --fit WxH] [--as-is] FILE...\n"
    "       selfshow-pack --list FILE...\n"
    "       selfshow-pack --extract FILE DIR\n"
    "       selfshow-pack --list-targets\n"
    "Writes OUT: the viewer stub, PAYLOAD and its offset; several PAYLOADs (a folder:\n"
    "its pictures in name order) make an album, shown one after another.  FLI/FLC,\n"
    "PNG, PPM and Targa are packed as the viewer reads them; JPEG, GIF, WebP, BMP, APNG,\n"
    "HEIC, AVIF, JPEG XL, TIFF, ICO, SVG, video clips (MP4, MOV, WebM, MKV, AVI), other\n"
    "PNM and Targa forms are converted first, their colours to sRGB, and a picture\n"
    "larger than the largest screen of the machine is scaled down to fit it; anything\n"
    "else is refused.\n"
    "Each is tried on the viewer first (on the machine of SELFSHOW_MACHINE) and OUT is\n"
    "not written when the viewer would not show one.\n"
    "  -o OUT           the executable to write (mode 0777 less the umask), or the\n"
    "                   page (web; 0666 less the umask): a new file or a regular one\n"
    "  --target SYSTEM  what OUT is to start on: linux, windows, or web: one HTML\n"
    "                   file that shows PAYLOAD in a browser (default: windows for an\n"
    "                   OUT ending in .exe, web for .html or .htm, else linux)\n"
    "  --stub PATH      the viewer stub (default: the target's, see --list-targets)\n"
    "  --interval SECONDS  a slideshow: each still ends after that long\n"
    "  --full-size      keep every pixel of a picture larger than the screen (the\n"
    "                   viewer pans it with the arrow keys)\n"
    "  --fit WxH        fit a screen of this size instead (--fit 640x480)\n"
    "  --as-is          pack the payload as it is, without preparing it\n"
    "  --force          with --as-is: write OUT even when the viewer would not show it\n"
    "  --follow         OUT may be a symbolic link: the file it leads to is written\n"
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
    tools::say(stderr, program, message);
    return 2;
}

struct Options {
    std::vector<std::string> payloads; // PAYLOAD, or the FILEs of --check and --list
    std::string out, stubpath, extractdir;
    bool haveout = false, havestub = false, asis = false, fullsize = false, force = false, check = false;
    bool fitgiven = false, follow = false, list = false, extract = false;
    tools::Screen fit; // --fit WxH
    uint32_t intervalms = 0;
    const tools::Target* target = &tools::defaulttarget();
    bool targetgiven = false;
    std::string targetnote; // what OUT's name made of the target, said once the stub is taken
};

void warn(const std::string& message) { tools::say(stderr, program, message); }

// The target of OUT's name when --target gives none, to be said on
// standard error; a --target that does not fit the name, to be warned about.
void choosetarget(Options& o)
{
    const tools::Target* named = tools::namedtarget(o.out);
    if (!o.targetgiven) {
        if (named) {
            o.target = named;
            o.targetnote = "packing for " + std::string(named->name) + ", as " + o.out + " ends in " +
                o.out.substr(o.out.rfind('.')) + " (--target chooses another)";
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
        } else if (a == "--check" || a == "--list" || a == "--extract") {
            (a == "--check" ? o.check : a == "--list" ? o.list : o.extract) = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return refuse("unknown option " + a + " (see --help)");
        } else {
            o.payloads.push_back(a);
        }
    }
    if (o.fullsize && o.fitgiven) return refuse("--full-size keeps every pixel, --fit WxH scales: give one of them");
    if (o.check + o.list + o.extract > 1) return refuse("--check, --list and --extract go alone (see --help)");
    if (o.check || o.list || o.extract) {
        const std::string what = o.check ? "--check" : o.list ? "--list" : "--extract";
        if (o.payloads.empty()) return refuse(what + " needs a FILE (see --help)");
        if (o.haveout || o.havestub || o.targetgiven || o.force || o.follow || o.intervalms)
            return refuse(what +
                          " writes nothing: it takes no -o, --stub, --target, --interval, --force or --follow "
                          "(see --help)");
        if (!o.check && (o.asis || o.fullsize || o.fitgiven))
            return refuse(what + " prepares nothing: it takes no --as-is, --full-size or --fit");
        if (o.extract) {
            if (o.payloads.size() != 2) return refuse("--extract takes a FILE and a DIR (see --help)");
            o.extractdir = o.payloads[1];
            o.payloads.pop_back();
        }
        return -1;
    }
    if (o.force && !o.asis) return refuse("--force packs the payload's own bytes: it goes with --as-is (see --help)");
    if (o.payloads.empty()) return refuse("no PAYLOAD given (see --help)");
    if (!o.haveout || o.out.empty()) return refuse("no OUT given: -o OUT (see --help)");
    choosetarget(o);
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
            return "no stub for the target " + std::string(o.target->name) +
                " beside this packer: " + std::string(o.target->howtobuild) + " (see --list-targets)";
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

// The files that the PAYLOAD arguments name (folders' pictures), each
// folder's other files said to be left out; false with the refusal said.
bool payloadfiles(const std::vector<std::string>& arguments, std::vector<std::string>& files)
{
    std::vector<std::string> skipped;
    std::string error;
    const bool good = tools::payloadfiles(arguments, tools::knownformat, files, skipped, error);
    for (const std::string& name : skipped) warn("left out " + name + ": not a picture");
    if (!good) refuse(error);
    return good;
}

// One payload to try or to pack: a file's, or one of those a packed file
// holds (named "FILE, 2 of 3" in an album), and what preparing made of it.
struct Payload {
    std::string name, file;
    tools::FileBytes from;          // the file, or the packed file's bytes
    std::span<const uint8_t> bytes; // the payload as it will be packed
    bool packed = false;            // prepared when it was packed
    tools::Prepared p;
};

// The payloads of FILE, a packed file's or FILE's bytes, taken once and
// refused by their size first: "" or why they cannot be had.
std::string payloadsof(const std::string& file, uint64_t room, bool page, std::vector<Payload>& payloads)
{
    tools::FileBytes bytes;
    if (std::string why = loadpayload(file, room, page, bytes); !why.empty()) return why;
    tools::Packed packed;
    std::string error;
    switch (tools::readpacked(bytes, packed, error)) {
    case tools::PackedKind::damaged: return "a packed file, but " + error;
    case tools::PackedKind::none: payloads.push_back({file, file, bytes, bytes.bytes, false, {}}); return "";
    case tools::PackedKind::packed: break;
    }
    const size_t n = packed.payloads.size();
    for (size_t i = 0; i < n; ++i)
        payloads.push_back({n == 1 ? file : file + ", " + std::to_string(i + 1) + " of " + std::to_string(n),
                            file,
                            packed.file,
                            packed.payload(i),
                            true,
                            {}});
    return "";
}

// The payload prepared (unless it was packed before) and tried on the
// viewer; "" when it shows, else what is to be said.  `v` gets the verdict.
std::string readied(const Options& o, const pc::Settings& settings, Payload& payload, const std::string& ownname,
                    tools::Verdict& v)
{
    if (!payload.packed)
        if (std::string why = prepared(o, settings, payload.name, payload.bytes, payload.p); !why.empty()) return why;
    if (std::string why = toolarge(payload.bytes.size(), largestfile - 4, false); !why.empty()) return why;
    v = tried(payload.bytes, settings, payload.name, ownname);
    return "";
}

// --check: each FILE tried as it would be packed, said on standard output.
int checkfiles(const Options& o, const pc::Settings& settings)
{
    std::vector<std::string> files;
    if (!payloadfiles(o.payloads, files)) return 2;
    int exitcode = 0;
    for (const std::string& name : files) {
        std::vector<Payload> payloads;
        if (std::string error = payloadsof(name, largestfile - 4, false, payloads); !error.empty()) {
            checkline(name + ": does not show: " + error);
            exitcode = 1;
            continue;
        }
        for (Payload& payload : payloads) {
            tools::Verdict v;
            if (std::string error = readied(o, settings, payload, name, v); !error.empty()) {
                checkline(payload.name + ": does not show: " + error);
                exitcode = 1;
                continue;
            }
            const tools::Prepared& p = payload.p;
            if (v.shown && p.scaled()) {
                checkline(payload.name + ": shows as " + size(p.width, p.height) + " in " +
                          tools::modetext(v.end.presented) + " (scaled from " + size(p.fromwidth, p.fromheight) + ")");
                continue;
            }
            if (v.shown) {
                checkline(payload.name + ": shows as " + tools::modetext(v.end.presented));
                continue;
            }
            exitcode = 1;
            checkline(payload.name + ": does not show; the viewer says:" + indented(v.said));
            const std::string memory = tools::memoryadvice(v.end, settings, "SELFSHOW_MACHINE=");
            if (!memory.empty()) checkline(payload.name + ": " + memory);
        }
    }
    return exitcode;
}

int packfile(const Options& o, const pc::Settings& settings)
{
    std::string stubpath, place, error;
    tools::FileBytes stub;
    if (std::string refusal = loadstub(o, stubpath, stub); !refusal.empty()) return refuse(refusal);
    if (!o.targetnote.empty()) warn(o.targetnote);
    std::vector<std::string> files;
    if (!payloadfiles(o.payloads, files)) return 2;
    std::vector<tools::Kept> kept = {{stubpath, "the stub"}};
    for (const std::string& file : files) kept.push_back({file, "PAYLOAD"});
    if (std::string refusal = tools::outplace("OUT", o.out, o.follow, kept, place); !refusal.empty())
        return refuse(refusal);
    const uint64_t room = largestfile - stub.bytes.size() - 4;
    const uint64_t fits = o.target->page ? tools::pagelimit : room;

    // Each file's payload, or a packed file's own (packed again as they
    // are), prepared and tried on the machine the settings describe: when
    // the viewer will not show one, what it says instead.
    std::vector<Payload> payloads;
    for (const std::string& file : files)
        if (std::string why = payloadsof(file, o.asis ? fits : room, o.asis && o.target->page, payloads); !why.empty())
            return refuse("PAYLOAD " + file + ": " + why);
    if (payloads.size() > pc::album::maxpayloads)
        return refuse("more than " + std::to_string(pc::album::maxpayloads) + " payloads for one album");
    uint64_t total = 0;
    std::vector<uint64_t> sizes;
    for (Payload& payload : payloads) {
        if (!payload.packed)
            if (std::string why = prepared(o, settings, payload.name, payload.bytes, payload.p); !why.empty()) {
                tools::say(stderr, program, "cannot show " + payload.name + ": " + why);
                return 1;
            }
        total += payload.bytes.size();
        sizes.push_back(payload.bytes.size());
        if (std::string why = toolarge(total, fits, o.target->page); !why.empty())
            return refuse(
                (payload.p.changed ? "PAYLOAD " + payload.name + " as converted: " : "PAYLOAD " + payload.name + ": ") +
                why);
        const tools::Verdict v = tried(payload.bytes, settings, payload.name, o.out);
        if (!v.shown) {
            tools::say(stderr, program,
                       std::string(o.force ? "warning: " : "") + "the viewer will not show " + payload.name +
                           "; it says:" + indented(v.said));
            const std::string memory = tools::memoryadvice(v.end, settings, "SELFSHOW_MACHINE=");
            if (!memory.empty()) tools::say(stderr, program, memory);
            if (!o.force) {
                tools::say(stderr, program,
                           o.out + " not written" + (o.asis ? " (--force writes it all the same)" : ""));
                return 1;
            }
        }
    }
    const uint32_t stubsize = o.target->page ? 0 : static_cast<uint32_t>(stub.bytes.size());
    const tools::Bytes table = tools::albumtable(sizes, stubsize, o.intervalms);
    if (std::string why = toolarge(total + table.size(), fits, o.target->page); !why.empty())
        return refuse("the album: " + why);

    tools::doing("writing " + o.out);
    std::string failure;
    if (o.target->page) {
        // The page is the stub with the payloads (and an album's table) inside.
        tools::Bytes body, page;
        for (const Payload& payload : payloads) body.insert(body.end(), payload.bytes.begin(), payload.bytes.end());
        body.insert(body.end(), table.begin(), table.end());
        if (!tools::fillpage(stub.bytes, body, page, error)) return refuse("the stub " + stubpath + ": " + error);
        const std::span<const uint8_t> pieces[] = {page};
        failure = tools::writeout(place, false, pieces);
    } else {
        const uint8_t trailer[4] = {static_cast<uint8_t>(stubsize), static_cast<uint8_t>(stubsize >> 8),
                                    static_cast<uint8_t>(stubsize >> 16), static_cast<uint8_t>(stubsize >> 24)};
        std::vector<std::span<const uint8_t>> pieces = {stub.bytes};
        for (const Payload& payload : payloads) pieces.push_back(payload.bytes);
        pieces.push_back(table);
        pieces.push_back(trailer);
        failure = tools::writeout(place, true, pieces);
    }
    if (!failure.empty()) {
        tools::say(stderr, program, failure);
        return 1;
    }
    return 0;
}

// --extract: the payloads of the packed FILE written into DIR.
int extractfile(const Options& o)
{
    const std::string& file = o.payloads[0];
    tools::FileBytes bytes;
    tools::Packed packed;
    std::string error;
    tools::doing("reading " + file);
    if (!tools::mapwhole(file, bytes, error)) return refuse("cannot read " + file + ": " + error);
    switch (tools::readpacked(bytes, packed, error)) {
    case tools::PackedKind::none: return refuse(file + " is not a packed file of selfshow");
    case tools::PackedKind::damaged: return refuse(file + ": " + error);
    case tools::PackedKind::packed: break;
    }
    std::vector<std::string> written;
    const bool good = tools::extractpayloads(packed, o.extractdir, written, error);
    for (const std::string& name : written) checkline(name);
    return good ? 0 : refuse(error);
}

} // namespace

int main(int argc, char** argv)
{
    return tools::guardedmain(program, [&] {
        Options o;
        if (int exitcode = parse(argc, argv, o); exitcode >= 0) return exitcode;
        if (o.list) return tools::listfiles(program, o.payloads);
        if (o.extract) return extractfile(o);
        pc::Settings settings;
        std::string error;
        if (!pc::environmentsettings(settings, error)) return refuse(error);
        return o.check ? checkfiles(o, settings) : packfile(o, settings);
    });
}
