// Runs a piece of the display code on the emulated PC, outside the viewer's
// own start-up, so that the mode selection and the writers can be driven
// directly and their state looked at.
#pragma once

#include <functional>
#include <string>

#include "platform/machine.h"

namespace stilltest {

struct DirectRun {
    int exitcode = -1;
    std::string output;
    pc::CardState card;
    pc::Image screen;
    uint32_t heapused = 0;
};

// Clears the viewer state, takes modeinfo and probes the card, runs `body`,
// then gives the mode table and modeinfo back.  `machine` is added to
// "display=headless".
DirectRun direct(const std::string& machine, const std::function<void()>& body);

} // namespace stilltest
