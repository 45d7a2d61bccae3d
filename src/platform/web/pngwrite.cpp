// Captures in a browser: a page has no files to write them to, so the
// machine notes that each one could not be written (shots=, shot=).
#include "platform/machine.h"

namespace pc {

bool writepng(const std::string&, const Image&) { return false; }
std::vector<uint8_t> encodepng(const Image&) { return {}; }

} // namespace pc
