// The viewer stub: shows the payload appended to its own executable file.
// It takes no options of its own: every parameter goes to the viewer.
// It is linked with the core and the platform alone, for every host; it
// carries the mark that makes it a stub for the packer (stubmark.h).
#include "platform/host.h"
#include "platform/machine.h"
#include "startup/entry.h"
#include "tools/common/album.h"
#include "tools/common/stubmark.h"

namespace {

#ifdef _WIN32
[[gnu::used]] constexpr auto mark = tools::stubmark::of("windows", SELFSHOW_VERSION);
#else
[[gnu::used]] constexpr auto mark = tools::stubmark::of("linux", SELFSHOW_VERSION);
#endif

} // namespace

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

    // One payload (the file as it is), or an album's, each in turn.
    tools::AlbumShow show;
    show.count = 1;
    pc::host::File file = pc::host::nofile;
    uint64_t size = 0;
    if (pc::host::openread(self, file, size) == 0) {
        const bool good = tools::packedshow(pc::album::hostreader(file), size, show, error);
        pc::host::close(file);
        if (!good) {
            pc::host::writeerror("selfshow: " + self + ": " + error);
            return 2;
        }
    }
    show.intervalms = tools::slideinterval(settings, show.intervalms);
    const tools::Advice advice{"SELFSHOW_MACHINE=",
                               "SELFSHOW_MACHINE=shot=FILE keeps the last screen as a PNG "
                               "(shots=DIR: every screen)"};
    return tools::showalbum(machine, show, selfshow::viewermain, settings, advice,
                            [](const std::string& line) { pc::host::writeerror("selfshow: " + line); });
}
