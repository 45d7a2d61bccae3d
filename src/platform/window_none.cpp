// Builds without window support: every run is headless.
#include "platform/frontend.h"

namespace pc {

std::unique_ptr<Frontend> openwindow(const Settings&, std::string& reason)
{
    reason = "no window support in this build";
    return nullptr;
}

} // namespace pc
