// Packs a payload into a self-displaying executable: the stub, the payload,
// and the payload's offset as a 4-byte little-endian trailer; or, for the
// browser, into the viewer's page (webpage.h).
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/common/targets.h"
#include "tools/common/tools.h"
#include "tools/common/webpage.h"
#include "tools/prepare/prepare.h"

namespace {

const char* usage =
    "Usage: selfshow-pack PAYLOAD -o OUT [--target linux|windows|web] [--stub PATH] [--fit] [--as-is]\n"
    "       selfshow-pack --list-targets\n"
    "Writes OUT: the viewer stub, PAYLOAD and its offset.  FLI/FLC, PNG, PPM and Targa\n"
    "are packed as the viewer reads them; JPEG, GIF, WebP, BMP, APNG, other PNM and\n"
    "Targa forms are converted first.\n"
    "  -o OUT           the executable to write (mode 0755), or the page (web)\n"
    "  --target SYSTEM  what OUT is to start on: linux (the default), windows, or\n"
    "                   web: one HTML file that shows PAYLOAD in a browser\n"
    "  --stub PATH      the viewer stub (default: the target's, see --list-targets)\n"
    "  --fit            scale a picture the viewer cannot hold down to what it can\n"
    "  --as-is          pack the payload without preparing or checking it\n"
    "  --list-targets   the targets and the stubs this packer has for them\n"
    "  --help, --version\n";

int refuse(const std::string& message)
{
    std::fprintf(stderr, "selfshow-pack: %s\n", message.c_str());
    return 2;
}

bool sameinode(const std::string& a, const std::string& b)
{
    struct stat x {}, y {};
    return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
           x.st_ino == y.st_ino;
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

} // namespace

int main(int argc, char** argv)
{
    std::string payloadpath, out, stubpath;
    bool asis = false, haveout = false, havestub = false, fit = false;
    const tools::Target* target = &tools::defaulttarget();
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (a == "--version") {
            std::printf("selfshow-pack %s\n", tools::version().c_str());
            return 0;
        }
        if (a == "--list-targets") {
            std::fputs(tools::listtargets(tools::selfpath()).c_str(), stdout);
            return 0;
        }
        if (a == "--target") {
            if (i + 1 >= argc) return refuse("--target needs a system: " + tools::targetnames() + " (see --help)");
            target = tools::findtarget(argv[++i]);
            if (!target)
                return refuse(std::string("unknown target ") + argv[i] + ": " + tools::targetnames() + " (see --help)");
        } else if (a == "-o" || a == "--output" || a == "--stub") {
            if (i + 1 >= argc) return refuse(a + " needs a path (see --help)");
            (a == "--stub" ? stubpath : out) = argv[++i];
            (a == "--stub" ? havestub : haveout) = true;
        } else if (a == "--as-is") {
            asis = true;
        } else if (a == "--fit") {
            fit = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return refuse("unknown option " + a + " (see --help)");
        } else if (payloadpath.empty()) {
            payloadpath = a;
        } else {
            return refuse("more than one PAYLOAD: " + payloadpath + " and " + a + " (see --help)");
        }
    }
    if (payloadpath.empty()) return refuse("no PAYLOAD given (see --help)");
    if (!haveout || out.empty()) return refuse("no OUT given: -o OUT (see --help)");
    if (!havestub) {
        stubpath = tools::stubpath(*target, tools::selfpath());
        if (stubpath.empty())
            return refuse("no stub for the target " + std::string(target->name) +
                          " beside this packer (see --list-targets)");
    }

    std::string error;
    tools::Bytes payload, stub;
    if (!tools::readwhole(payloadpath, payload, error))
        return refuse("cannot read PAYLOAD " + payloadpath + ": " + error);
    if (!tools::readwhole(stubpath, stub, error)) return refuse("cannot read the stub " + stubpath + ": " + error);
    if (sameinode(out, stubpath)) return refuse("OUT " + out + " is the stub itself");
    if (sameinode(out, payloadpath)) return refuse("OUT " + out + " is PAYLOAD itself");
    if (!asis) {
        tools::PrepareOptions options;
        options.name = payloadpath;
        options.fit = fit;
        if (!tools::preparepayload(payload, "selfshow-pack", options)) return 1;
    }
    if (tools::payloadformat(payload.data(), payload.size()).empty()) {
        std::fprintf(stderr,
                     "selfshow-pack: warning: %s is none of FLI/FLC, PNG, PPM (P6) or Targa; the viewer "
                     "will not show it\n",
                     payloadpath.c_str());
    } else if (!asis) {
        // What the packed file will do, tried on the machine the settings
        // describe: when the viewer will not show it, what it says instead.
        pc::Settings settings;
        if (!pc::environmentsettings(settings, error)) return refuse(error);
        const tools::Verdict v = tools::viewerverdict(payload, settings);
        std::string said;
        for (size_t at = 0; at < v.said.size();) {
            size_t end = v.said.find('\n', at);
            if (end == std::string::npos) end = v.said.size();
            std::string line = v.said.substr(at, end - at);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) said += "\n  " + line;
            at = end + 1;
        }
        if (!v.shown)
            std::fprintf(stderr, "selfshow-pack: warning: the viewer will not show %s; it says:%s\n",
                         payloadpath.c_str(), said.empty() ? " nothing" : said.c_str());
    }
    std::string failure;
    if (target->page) {
        // The page is the stub with the payload inside, readable by all.
        tools::Bytes page;
        if (!tools::fillpage(stub, payload, page, error)) return refuse("the stub " + stubpath + ": " + error);
        failure = writeout(out, page, {}, false, 0644);
    } else {
        if (stub.size() + payload.size() + 4 > 0xFFFFFFFFull)
            return refuse("the packed file would be larger than 4 GB");
        failure = writeout(out, stub, payload, true, 0755);
    }
    if (!failure.empty()) {
        std::fprintf(stderr, "selfshow-pack: %s\n", failure.c_str());
        return 1;
    }
    return 0;
}
