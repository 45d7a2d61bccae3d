// The viewer's entry point: the switches, the long-lived buffers, showing the
// payload and the shutdown.
#pragma once

namespace selfshow {

// The program: reads the switches, shows the payload, ends the process.
void viewermain();

} // namespace selfshow
