// The preparation as the tools use it: on a payload in memory or on a file,
// its notes on standard error, and the viewer's verdict on the result.
#include "tools/prepare/prepare.h"

#include <algorithm>
#include <cstdio>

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
        say(stderr, program, "cannot show " + options.name + ": " + p.error);
        return false;
    }
    for (const std::string& note : p.notes) say(stderr, program, note);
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
    // Most files need nothing: they are looked at where the system keeps
    // them (mapped), and copied only when they change.
    FileBytes file;
    std::string error;
    if (!mapwhole(path, file, error)) return true; // the viewer says it cannot read it
    if (!mayprepare(file.bytes.first(std::min(file.bytes.size(), headbytes)))) return true;
    Prepared p = prepare(file.bytes, nocopy(options));
    if (!tell(p, program, options)) return false;
    changed = p.changed;
    if (changed) prepared = std::move(p.bytes);
    return true;
}

Verdict viewerverdict(std::span<const uint8_t> payload, pc::Settings settings, const std::string& ownname)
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
    machine.ownfile(payload, nullptr, true); // the payload alone, for the length of the run
    machine.input("");
    machine.captureoutput(true);
    machine.quiet(true);
    machine.run(selfshow::viewermain);
    const pc::RunEnd end = machine.lastrun();
    ranoutofmemory(end);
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
