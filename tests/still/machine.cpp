#include "machine.h"

#include <gtest/gtest.h>

#include "display/vesa.h"
#include "platform/pc.h"
#include "startup/state.h"

namespace stilltest {

namespace {

const std::function<void()>* current = nullptr;

void program()
{
    using selfshow::vs;
    vs = selfshow::ViewerState{};
    vs.modeinfo = static_cast<uint8_t*>(pc::getmem(selfshow::modeinfosize));
    selfshow::vesaprobe();
    (*current)();
    selfshow::freemodetable();
    pc::freemem(vs.modeinfo, selfshow::modeinfosize);
    vs.modeinfo = nullptr;
}

} // namespace

DirectRun direct(const std::string& machine, const std::function<void()>& body)
{
    pc::Settings settings;
    std::string error;
    EXPECT_TRUE(pc::parsesettings("display=headless " + machine, settings, error)) << error;
    pc::Machine m(settings, {"/test/show.exe"});
    m.captureoutput(true);
    m.quiet(true);
    current = &body;
    DirectRun r;
    r.exitcode = m.run(program);
    current = nullptr;
    r.output = m.output();
    r.card = m.card();
    r.screen = m.screenshot();
    r.heapused = m.heapused();
    return r;
}

} // namespace stilltest
