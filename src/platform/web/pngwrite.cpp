// Captures in a browser: a page has no files to write them to, so the
// machine says the capture could not be written (shots=, shot=).
#include "platform/machine.h"

namespace pc {

bool writepng(const std::string&, const Image&, std::string& reason)
{
    reason = "a page in the browser has no files";
    return false;
}
std::vector<uint8_t> encodepng(const Image&) { return {}; }

} // namespace pc
