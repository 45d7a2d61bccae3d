// Shows a payload file as a packed executable would, without packing it: the
// emulated DOS presents the file followed by a trailer of 0 as the viewer's
// own file.  Several (a folder: its pictures) are shown one after another
// as an album is (album.h); a packed file is taken as what it holds.  With
// --frames or --export it shows one pass headless and keeps what the screen
// showed (tools/export).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/machine.h"
#include "startup/entry.h"
#include "tools/common/afterrun.h"
#include "tools/common/album.h"
#include "tools/common/packed.h"
#include "tools/common/tools.h"
#include "tools/export/export.h"
#include "tools/prepare/prepare.h"

namespace {

const std::string usage =
    std::string("Usage: selfshow-run [--machine \"K=V ...\"] [--interval SECONDS] [--full-size | --fit WxH]\n"
                "                    [--as-is] [--frames DIR | --export OUT] PAYLOAD... [/SWITCH ...]\n"
                "       selfshow-run --list FILE...\n"
                "Shows PAYLOAD exactly as a packed executable would, prepared as selfshow-pack\n"
                "prepares it: converted, its colours to sRGB, and scaled down to fit the largest\n"
                "screen of the machine when it is larger; several (a folder: its pictures in name\n"
                "order) one after another, as an album.  A packed file shows what it holds.  The\n"
                "arguments from the first /SWITCH (or -) on go to the viewer.\n"
                "  --machine \"K=V ...\"  machine settings, over those of SELFSHOW_MACHINE\n"
                "  --interval SECONDS   a slideshow: each still ends after that long\n"
                "  --full-size          keep every pixel of a picture larger than the screen (the\n"
                "                       viewer pans it with the arrow keys)\n"
                "  --fit WxH            fit a screen of this size instead (--fit 640x480)\n"
                "  --as-is              show the payload without preparing it\n") +
    tools::exporting::usagelines +
    "  --list               what each packed FILE holds, without running it\n"
    "  -h, --help, --version\n";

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
    bool asis = false, fullsize = false, fitgiven = false, list = false;
    tools::Screen fit; // --fit WxH
    std::vector<std::string> payloads;
    std::vector<std::string> switches; // for the viewer, from the first on
};

// A switch of the viewer rather than a payload: "/" and letters, digits or
// a point ("/L2", "/GA2.2"), and no file of that name.
bool isswitch(const std::string& a)
{
    if (a.size() < 2 || a[0] != '/') return false;
    for (size_t i = 1; i < a.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(a[i])) && a[i] != '.') return false;
    std::error_code ec;
    return !std::filesystem::exists(a, ec);
}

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
        } else if (a == "--list") {
            o.list = true;
        } else if (a == "--full-size") {
            o.fullsize = true;
        } else if (a == "--fit") {
            if (i + 1 >= argc || !tools::parsescreen(argv[i + 1], o.fit))
                return fail("--fit needs a screen: --fit 640x480 (pictures larger than the screen are fitted to "
                            "it anyway; --full-size keeps every pixel)");
            ++i;
            o.fitgiven = true;
        } else if (a == "--machine" || a == "--interval") {
            if (i + 1 >= argc) return fail(a + (a == "--interval" ? " needs seconds" : " needs its settings"));
            o.machinetexts.push_back((a == "--interval" ? "interval=" : "") + std::string(argv[++i]));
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
    // The payloads: the first, and those up to the first switch (or
    // option) for the viewer.
    if (i < argc) o.payloads.push_back(argv[i++]);
    for (; i < argc && !isswitch(argv[i]) && argv[i][0] != '-'; ++i) o.payloads.push_back(argv[i]);
    for (; i < argc; ++i) o.switches.push_back(argv[i]);
    if (o.payloads.empty()) return fail(o.list ? "--list needs a FILE (see --help)" : "no PAYLOAD given (see --help)");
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

// One payload to show: a file, prepared when its turn comes, or one of
// those a packed file holds.
struct Item {
    std::string name;     // as the user gave it
    std::string absolute; // what the viewer takes for its own file
    std::shared_ptr<const tools::Packed> packed;
    size_t index = 0; // in `packed`
};

// The first bytes of a file (fewer when it is shorter or cannot be read).
size_t head(const std::string& path, uint8_t* bytes, size_t count)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    const size_t got = f ? std::fread(bytes, 1, count, f) : 0;
    if (f) std::fclose(f);
    return got;
}

// A file that may be a packed one: it begins as a program or a page does.
bool mayhavepacked(const std::string& path)
{
    uint8_t b[2] = {};
    return head(path, b, 2) == 2 && ((b[0] == 0x7F && b[1] == 'E') || (b[0] == 'M' && b[1] == 'Z') || b[0] == '<');
}

// The payloads that the PAYLOAD arguments name, a packed file's each; an
// exit code when the runner ends here, else -1.
int itemsof(const Options& o, std::vector<Item>& items)
{
    std::vector<std::string> files, skipped;
    std::string error;
    const bool good = tools::payloadfiles(o.payloads, tools::knownformat, files, skipped, error);
    for (const std::string& name : skipped) say("left out " + name + ": not a picture");
    if (!good) return fail(error);
    for (const std::string& file : files) {
        if (std::string why = unreadable(file); !why.empty()) return fail(why);
        const std::string absolute = tools::absolutepath(file);
        auto packed = std::make_shared<tools::Packed>();
        tools::PackedKind kind = tools::PackedKind::none;
        if (mayhavepacked(file)) {
            tools::FileBytes bytes;
            tools::doing("reading " + file);
            if (!tools::mapwhole(file, bytes, error)) return fail("cannot read " + file + ": " + error);
            kind = tools::readpacked(bytes, *packed, error);
        }
        if (kind == tools::PackedKind::damaged) return fail(file + ": " + error);
        if (kind == tools::PackedKind::none) {
            items.push_back({file, absolute, nullptr, 0});
            continue;
        }
        for (size_t i = 0; i < packed->payloads.size(); ++i) items.push_back({file, absolute, packed, i});
    }
    return -1;
}

// The payload of `item` when it is not to be shown as the file is
// (`inmemory`): prepared unless --as-is, or the packed file's.  False when
// it cannot be shown, with the reason said.
bool itembytes(const Options& o, const pc::Settings& settings, const Item& item, tools::Bytes& bytes, bool& inmemory)
{
    inmemory = false;
    if (item.packed) {
        const auto p = item.packed->payload(item.index);
        bytes.assign(p.begin(), p.end());
        inmemory = true;
        return true;
    }
    if (o.asis) return true;
    tools::PrepareOptions options;
    options.name = item.name;
    options.screens = o.fitgiven ? tools::Screens{o.fit, o.fit} : tools::screensof(settings);
    options.fullsize = o.fullsize;
    tools::doing("converting " + item.name);
    return tools::preparepayloadfile(item.absolute, bytes, inmemory, program, options);
}

// Makes `item` the machine's own file; how it is presented, or skipped
// when it cannot be shown (the reason said).
tools::Presented present(const Options& o, const pc::Settings& settings, const Item& item, pc::Machine& machine)
{
    machine.ownname(item.absolute);
    if (item.packed) {
        // The packed file's payload after a stub of none: no copy.
        const pc::album::Payload& p = item.packed->payloads[item.index];
        machine.ownfile(item.packed->file.bytes, item.packed->file.keep, false);
        machine.ownpayload(0, p.offset, p.size);
        const auto bytes = item.packed->payload(item.index);
        return tools::presentedas(bytes.data(), bytes.size());
    }
    tools::Bytes bytes;
    bool inmemory = false;
    if (!itembytes(o, settings, item, bytes, inmemory)) return tools::Presented::skipped;
    uint8_t first[6] = {};
    const size_t got = inmemory ? std::min(bytes.size(), sizeof first) : head(item.absolute, first, sizeof first);
    if (inmemory) {
        std::copy_n(bytes.begin(), got, first);
        machine.ownfile(std::move(bytes), true);
    } else {
        machine.ownfile(item.absolute, true);
    }
    return tools::presentedas(first, got);
}

// --frames and --export of the one payload: in memory (its format decides
// how a pass ends), shown once on a machine set up for the pass.
int pass(Options& o, const Item& item, pc::Settings& settings)
{
    std::vector<std::string> params = {item.absolute};
    params.insert(params.end(), o.switches.begin(), o.switches.end());
    tools::Bytes prepared;
    bool changed = false;
    std::string error;
    if (!itembytes(o, settings, item, prepared, changed)) return 1;
    if (!changed && !tools::readwhole(item.absolute, prepared, error))
        return fail("cannot read " + item.name + ": " + error);
    const bool animation = tools::payloadformat(prepared.data(), prepared.size()) == "FLI/FLC";
    if (std::string refusal = tools::exporting::before(o.pass, item.absolute, animation); !refusal.empty())
        return fail(refusal);
    tools::exporting::passsettings(settings, params, animation);
    pc::Machine machine(settings, params);
    machine.ownfile(std::move(prepared), true);
    tools::doing("showing " + item.name);
    return tools::exporting::runpass(o.pass, machine, settings, o.switches);
}

} // namespace

int runmain(int argc, char** argv)
{
    Options o;
    if (int code = parseoptions(argc, argv, o); code >= 0) return code;
    if (o.list) return tools::listfiles(program, o.payloads);

    pc::Settings settings;
    std::string error;
    if (!tools::layeredsettings(o.machinetexts, settings, error)) return fail(error);
    std::vector<Item> items;
    if (int code = itemsof(o, items); code >= 0) return code;
    if (o.pass.any()) {
        if (items.size() != 1)
            return fail(std::string(o.pass.frames ? "--frames" : "--export") + " shows one payload, and " +
                        std::to_string(items.size()) + " are given (selfshow-pack --extract takes an album's apart)");
        return pass(o, items[0], settings);
    }

    std::vector<std::string> params = {items[0].absolute};
    params.insert(params.end(), o.switches.begin(), o.switches.end());
    pc::Machine machine(settings, params);
    tools::AlbumShow show;
    show.count = items.size();
    show.intervalms = tools::slideinterval(settings, items[0].packed ? items[0].packed->intervalms : 0);
    show.present = [&](pc::Machine& m, size_t index) {
        const tools::Presented as = present(o, settings, items[index], m);
        tools::doing("showing " + items[index].name);
        return as;
    };
    const tools::Advice advice{"--machine ",
                               "--machine shot=FILE keeps the last screen as a PNG, --frames DIR "
                               "every frame of one pass"};
    return tools::showalbum(machine, show, selfshow::viewermain, settings, advice, say,
                            [](const pc::RunEnd& end) { tools::ranoutofmemory(end); });
}

int main(int argc, char** argv)
{
    return tools::guardedmain(program, [&] { return runmain(argc, argv); });
}
