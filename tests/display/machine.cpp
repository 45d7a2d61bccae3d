// The direct runs of display code on a headless machine (machine.h).
#include "machine.h"

#include "base/state.h"
#include "display/vesa.h"
#include "platform/pc.h"
#include "support/run.h"

namespace stilltest {

DirectRun direct(const std::string& machine, const std::function<void()>& body)
{
    testsupport::ProgramRun run = testsupport::runprogram(
        [&] {
            using selfshow::vs;
            vs = selfshow::ViewerState{};
            vs.modeinfo = static_cast<uint8_t*>(pc::getmem(selfshow::modeinfosize));
            selfshow::vesaprobe();
            body();
            selfshow::freemodetable();
            pc::freemem(vs.modeinfo, selfshow::modeinfosize);
            vs.modeinfo = nullptr;
        },
        {}, machine);
    return DirectRun{run.exitcode, run.output, run.card, run.screen, run.heapused};
}

} // namespace stilltest
