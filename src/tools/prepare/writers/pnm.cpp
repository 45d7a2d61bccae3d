// The P6 the viewer reads: a plain header and a maximum of 255.
#include "tools/prepare/writers/writers.h"

#include <string>

namespace tools::convert {

Bytes writeppm(const Still& s)
{
    const std::string header = "P6\n" + std::to_string(s.width) + " " + std::to_string(s.height) + "\n255\n";
    Bytes out(header.begin(), header.end());
    out.insert(out.end(), s.pixels.begin(), s.pixels.end());
    return out;
}

} // namespace tools::convert
