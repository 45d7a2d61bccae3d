// Shows a payload file as a packed executable would, without packing it: the
// emulated DOS presents the file followed by a trailer of 0 as the viewer's
// own file.
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/machine.h"
#include "startup/entry.h"
#include "tools/common/tools.h"
#include "tools/prepare/prepare.h"

namespace {

const char* usage =
    "Usage: selfshow-run [--machine \"K=V ...\"] [--fit] [--as-is] PAYLOAD [/SWITCH ...]\n"
    "Shows PAYLOAD exactly as a packed executable would, prepared as selfshow-pack\n"
    "prepares it.  Everything after PAYLOAD goes to the viewer.\n"
    "  --machine \"K=V ...\"  machine settings, over those of SELFSHOW_MACHINE\n"
    "  --fit                scale a picture the viewer cannot hold down to what it can\n"
    "  --as-is              show the payload without preparing it\n"
    "  --help, --version\n";

int fail(const std::string& message)
{
    std::fprintf(stderr, "selfshow-run: %s\n", message.c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> machinetexts;
    bool asis = false, fit = false;
    int i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (a == "--version") {
            std::printf("selfshow-run %s\n", tools::version().c_str());
            return 0;
        }
        if (a == "--as-is") {
            asis = true;
        } else if (a == "--fit") {
            fit = true;
        } else if (a == "--machine") {
            if (i + 1 >= argc) return fail("--machine needs its settings");
            machinetexts.push_back(argv[++i]);
        } else if (a.rfind("--machine=", 0) == 0) {
            machinetexts.push_back(a.substr(10));
        } else if (a == "--") {
            ++i;
            break;
        } else if (a.rfind("--", 0) == 0) {
            return fail("unknown option " + a + " (see --help)");
        } else {
            break;
        }
    }
    if (i >= argc) return fail("no PAYLOAD given (see --help)");
    std::string payload = argv[i++];

    pc::Settings settings;
    std::string error;
    if (!tools::layeredsettings(machinetexts, settings, error)) return fail(error);

    int fd = ::open(payload.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail("cannot read " + payload + ": " + std::strerror(errno));
    struct stat st {};
    bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!regular) return fail("cannot read " + payload + ": not a regular file");

    std::error_code ec;
    std::string absolute = std::filesystem::absolute(payload, ec).lexically_normal().string();
    if (ec) absolute = payload;
    std::vector<std::string> params = {absolute};
    for (; i < argc; ++i) params.push_back(argv[i]);

    tools::Bytes prepared;
    bool changed = false;
    if (!asis) {
        tools::PrepareOptions options;
        options.name = payload;
        options.fit = fit;
        if (!tools::preparepayloadfile(absolute, prepared, changed, "selfshow-run", options)) return 1;
    }
    pc::Machine machine(settings, params);
    if (changed) {
        uint32_t offset = 0;    // the prepared payload alone, with its trailer
        for (int k = 0; k < 4; ++k) prepared.push_back(static_cast<uint8_t>(offset >> (8 * k)));
        machine.ownfile(std::move(prepared));
    } else {
        machine.ownfile(absolute, true);
    }
    return machine.run(selfshow::viewermain);
}
