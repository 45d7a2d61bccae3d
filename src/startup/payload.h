// Finding the payload in the program's own file and showing it.
#pragma once

#include <cstdint>

namespace selfshow {

void showpayload();

// Milliseconds since midnight from the DOS time of day.
int32_t msnow();

} // namespace selfshow
