// The entry point: switches, long-lived buffers, showing the payload, shutdown.
#include "startup/entry.h"

#include <charconv>
#include <cstdlib>

#include "base/console.h"
#include "base/state.h"
#include "base/text.h"
#include "display/vesa.h"
#include "platform/pc.h"
#include "startup/payload.h"

namespace selfshow {

ViewerState vs;

namespace {

enum class Switch { q, t, z, noxms, ip, sf, ga, g, sl, s, ad, l, fv, fs };

struct SwitchEntry {
    char text[7];
    Switch which;
    bool whole; // compared with the whole parameter, not its first characters
};

// In the order each parameter is tested: "/GA" before "/G", "/SF" and "/SL"
// before "/S".
constexpr SwitchEntry switches[] = {
    {"/Q", Switch::q, false},   {"/T", Switch::t, false},   {"/Z", Switch::z, false},   {"/NOXMS", Switch::noxms, true},
    {"/IP", Switch::ip, false}, {"/SF", Switch::sf, false}, {"/GA", Switch::ga, false}, {"/G", Switch::g, false},
    {"/SL", Switch::sl, false}, {"/S", Switch::s, false},   {"/AD", Switch::ad, false}, {"/L", Switch::l, false},
    {"/FV", Switch::fv, false}, {"/FS", Switch::fs, false},
};

const SwitchEntry* matchswitch(const std::string& upper)
{
    for (const SwitchEntry& entry : switches) {
        std::string_view text = entry.text;
        if (entry.whole ? upper == text : upper.compare(0, text.size(), text) == 0 && upper.size() >= text.size())
            return &entry;
    }
    return nullptr;
}

// Milliseconds to microseconds, wrapping in 32 bits as the switch values do.
int32_t times1000(int32_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value) * 1000u); }

void applyswitch(const SwitchEntry& entry, const std::string& parameter)
{
    std::string_view argument =
        std::string_view(parameter).substr(std::min(parameter.size(), std::string_view(entry.text).size()));
    auto integer = [&] { return parseinteger(argument); };
    switch (entry.which) {
    case Switch::q:
    case Switch::ad: break;
    case Switch::t: vs.timerflag = 1; break;
    case Switch::z: {
        // The read size must fit streambuf and leave something to read.
        auto value = integer();
        if (!value || *value < 1 || *value > static_cast<int32_t>(streambufsize))
            fatalerror("Bad parameter, \"" + parameter + "\".");
        vs.buflen = *value;
        break;
    }
    case Switch::noxms: vs.noxms = 1; break;
    case Switch::ip: vs.ignorefilters = 1; break;
    case Switch::sf: vs.firstdelay = integer() ? times1000(*integer()) : -1; break;
    case Switch::ga: vs.displaygamma = parsereal(argument).value_or(2.2); break;
    case Switch::g: vs.keepgraphics = 1; break;
    case Switch::sl: vs.lastdelay = integer() ? times1000(*integer()) : -1; break;
    case Switch::s: {
        auto value = integer();
        if (!value)
            vs.userdelay = -1;
        else if (*value == stepdelay || *value == singlestepdelay)
            vs.userdelay = *value;
        else
            vs.userdelay = times1000(*value);
        break;
    }
    case Switch::l: vs.loopcount = integer().value_or(-1); break;
    case Switch::fv: vs.forceplanar = 1; break;
    case Switch::fs: vs.nosmallmode = 1; break;
    }
}

void setdefaults()
{
    vs.buflen = static_cast<int32_t>(streambufsize);
    vs.userdelay = -1;
    vs.firstdelay = -1;
    vs.lastdelay = -1;
    vs.loopcount = -1;
    vs.displaygamma = 2.2;
}

} // namespace

void viewermain()
{
    vs = ViewerState{};

    vs.modeinfo = static_cast<uint8_t*>(pc::getmem(modeinfosize));
    vesaprobe();
    vs.chunkbuf = static_cast<uint8_t*>(pc::getmem(chunkbufsize));

    setdefaults();
    for (int i = 1; i <= pc::paramcount(); ++i) {
        std::string parameter = pc::paramstr(i);
        const SwitchEntry* entry = matchswitch(upcase(parameter));
        if (entry == nullptr) {
            writeln("Illegal parameter: " + parameter);
            pc::halt(0);
        }
        applyswitch(*entry, parameter);
    }

    showpayload();

    pc::freemem(vs.chunkbuf, chunkbufsize);
    vs.chunkbuf = nullptr;
    freemodetable();
    pc::freemem(vs.modeinfo, modeinfosize);
    vs.modeinfo = nullptr;
    if (!vs.keepgraphics) pc::textmode3();
}

} // namespace selfshow
