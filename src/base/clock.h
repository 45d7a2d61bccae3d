// The viewer's clock: milliseconds since midnight from the DOS time of day.
#pragma once

#include <cstdint>

namespace selfshow {

// ((hour * 60 + minute) * 60 + second) * 1000 + hundredths * 10.
int32_t msnow();

} // namespace selfshow
