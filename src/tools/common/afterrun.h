// What the tools say on standard error after a run of the viewer, beyond
// what the viewer and the machine said: which machine setting would give a
// picture the extended memory it lacked, and that a run without a display
// showed nothing anyone saw, with how to keep a capture.  Shared by the
// stub, the runner and the packer's trial runs (header and source only use
// the platform, so the stub carries them without the tools' library).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.h"

namespace tools {

// How a tool's user gives a machine setting, and how they keep a capture.
struct Advice {
    std::string_view setting; // put before "xms=1G": "SELFSHOW_MACHINE=", "--machine "
    std::string_view capture; // the end of the headless line: what keeps a capture
};

// The extended memory line: when a store was refused for want of extended
// memory and nothing was shown, "the picture needs ... : SETTING xms=... shows
// it"; "" otherwise.
std::string memoryadvice(const pc::RunEnd& end, const pc::Settings& settings, std::string_view setting);

// Every line to add after a run (without a program prefix): the memory line,
// and the headless line for a run that showed something with no window,
// no capture, and no display=headless asked for.
std::vector<std::string> afterrun(const pc::RunEnd& end, const pc::Settings& settings, const Advice& advice);

// A byte count as a setting takes it, rounded up to a power of two of
// mebibytes: "1M" ... "512M", "1G", "16G".
std::string settingsize(uint64_t bytes);

} // namespace tools
