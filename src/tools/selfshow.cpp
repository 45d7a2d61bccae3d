// The viewer stub: shows the payload appended to its own executable file.
// It takes no options of its own: every parameter goes to the viewer.
#include <cstdio>

#include "platform/machine.h"
#include "startup/entry.h"
#include "tools/common/tools.h"

int main(int argc, char** argv)
{
    pc::Settings settings;
    std::string error;
    if (!tools::environmentsettings(settings, error)) {
        std::fprintf(stderr, "selfshow: %s\n", error.c_str());
        return 2;
    }
    std::string self = tools::selfpath();
    if (self.empty()) self = argc > 0 ? argv[0] : "selfshow";
    std::vector<std::string> params = {self};
    for (int i = 1; i < argc; ++i) params.push_back(argv[i]);
    pc::Machine machine(settings, params);
    machine.ownfile(self, false);
    return machine.run(selfshow::viewermain);
}
