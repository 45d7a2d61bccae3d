// The preparation as the tools use it: on a payload in memory or on a file,
// its notes on standard error, and the viewer's verdict on the result.
#include "tools/prepare/prepare.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/formats.h"
#include "startup/entry.h"
#include "tools/common/tools.h"

namespace tools {
namespace {

// Says what preparing did; false, with the reason said, when the payload
// cannot be shown.
bool tell(const Prepared& p, const std::string& program, const PrepareOptions& options)
{
    if (!p.error.empty()) {
        std::fprintf(stderr, "%s: cannot show %s: %s\n", program.c_str(), options.name.c_str(), p.error.c_str());
        return false;
    }
    for (const std::string& note : p.notes) std::fprintf(stderr, "%s: %s\n", program.c_str(), note.c_str());
    return true;
}

PrepareOptions nocopy(PrepareOptions options)
{
    options.copyunchanged = false;
    return options;
}

} // namespace

bool preparepayloadfile(const std::string& path, Bytes& prepared, bool& changed, const std::string& program,
                        const PrepareOptions& options)
{
    changed = false;
    auto taken = [&](Prepared p) {
        if (!tell(p, program, options)) return false;
        changed = p.changed;
        if (changed) prepared = std::move(p.bytes);
        return true;
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true; // the viewer says it cannot read it
    uint8_t head[headbytes];
    ssize_t n;
    do n = ::read(fd, head, sizeof head);
    while (n < 0 && errno == EINTR);
    // A short first read of a regular file is its whole length.
    if (n < 0 || !mayprepare(std::span<const uint8_t>(head, static_cast<size_t>(n)))) {
        ::close(fd);
        return true;
    }

    // Most files need nothing: they are looked at where the system keeps
    // them (mapped), and copied only when they change.
    struct stat st {};
    void* map = MAP_FAILED;
    size_t size = 0;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        size = static_cast<size_t>(st.st_size);
        map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    }
    ::close(fd);
    if (map != MAP_FAILED) {
        Prepared p = prepare(std::span<const uint8_t>(static_cast<const uint8_t*>(map), size), nocopy(options));
        ::munmap(map, size);
        return taken(std::move(p));
    }
    std::string error;
    Bytes whole;
    if (!readwhole(path, whole, error)) return true; // the viewer says it cannot read it
    return taken(prepare(whole, nocopy(options)));
}

Verdict viewerverdict(const Bytes& payload, pc::Settings settings, const std::string& ownname)
{
    const bool animation = selfshow::detectformat(payload.data(), payload.size()) == selfshow::PayloadFormat::fli;
    settings.display = pc::Settings::Display::headless;
    settings.clock = pc::Settings::Clock::virtualclock;
    settings.keys = animation ? "" : "esc";
    settings.limit = 1000000;
    settings.shotsdir.clear();
    settings.shotfile.clear();
    settings.readerror = false;
    std::vector<std::string> params = {ownname};
    if (animation) params.insert(params.end(), {"/L1", "/S0"});
    pc::Machine machine(settings, params);
    machine.ownfile(Bytes(payload.begin(), payload.end()), true); // the payload alone
    machine.input("");
    machine.captureoutput(true);
    machine.quiet(true);
    machine.run(selfshow::viewermain);
    const pc::RunEnd end = machine.lastrun();
    Verdict v;
    v.said = end.output;
    v.shown = end.exitcode == 0 && end.presentations > 0 && (!animation || end.output.empty());
    v.end = end;
    return v;
}

std::string modetext(const pc::CardState& card)
{
    return std::to_string(card.width) + "x" + std::to_string(card.height) + "x" + std::to_string(card.bits);
}

} // namespace tools
