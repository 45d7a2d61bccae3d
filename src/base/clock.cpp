// Milliseconds since midnight, as the start and end times of a display.
#include "base/clock.h"

#include "platform/pc.h"

namespace selfshow {

int32_t msnow()
{
    pc::TimeOfDay t = pc::gettime();
    return ((t.hour * 60 + t.minute) * 60 + t.second) * 1000 + t.hundredths * 10;
}

} // namespace selfshow
