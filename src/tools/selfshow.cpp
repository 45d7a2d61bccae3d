// The viewer stub: shows the payload appended to its own executable file.
// It takes no options of its own: every parameter goes to the viewer.
// It is linked with the core and the platform alone, for every host.
#include "platform/host.h"
#include "platform/machine.h"
#include "startup/entry.h"

int main(int argc, char** argv)
{
    pc::Settings settings;
    std::string error;
    if (!pc::environmentsettings(settings, error)) {
        pc::host::writeerror("selfshow: " + error);
        return 2;
    }
    std::vector<std::string> params = pc::host::arguments(argc, argv);
    std::string self = pc::host::ownpath();
    if (self.empty()) self = params.empty() ? "selfshow" : params[0];
    if (params.empty()) params.push_back(self);
    params[0] = self;
    pc::Machine machine(settings, params);
    machine.ownfile(self, false);
    return machine.run(selfshow::viewermain);
}
