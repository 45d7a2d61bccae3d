// What the screen showed during one pass of the viewer on the virtual clock:
// every distinct screen and how long it stayed.  The recorder sits on the
// machine's presentation points, merges the ones at which the screen did not
// change, and hands each screen on once its time is known (when the next
// one comes, the last when the run ends).  --frames and --export are both
// made of it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace tools::exporting {

// A part of the screen, in screen pixels.
struct Rect {
    uint32_t x = 0, y = 0, width = 0, height = 0;
};

// One distinct screen: what it showed (the picture's rectangle alone with
// `crop`) from `atus` for `forus` microseconds of the virtual clock, counted
// from the start of the run.
struct Screen {
    pc::Image image;
    uint64_t atus = 0, forus = 0;
};

// How a pass ended.
struct Pass {
    int exitcode = 0;
    pc::RunEnd end;
    uint32_t screens = 0;  // distinct screens handed on
    uint64_t firstus = 0;  // when the first came
    bool stopped = false;  // the sink ended the pass
    std::string failure;   // what the sink threw, which ended it
    bool reported = false; // the viewer wrote on its console (a report ended the pass)
};

// The machine for one pass: headless on the virtual clock, without keys or
// captures of its own; an animation (`animation`) plays once whatever /L
// the switches (`params` after the own path) give.
void passsettings(pc::Settings& settings, std::vector<std::string>& params, bool animation);

// The number of plays the switches ask for: n of the last /Ln, 0 (until a
// key, that is forever) without one or for n < 1, as the viewer counts them.
uint32_t plays(const std::vector<std::string>& switches);

// The picture's rectangle on the screen of the run in progress (from the
// viewer's placement), within a screen of `width` x `height`; the whole
// screen when there is no picture yet.
Rect picturerect(uint32_t width, uint32_t height);

// Runs the machine's program once and hands every distinct screen to `sink`
// as soon as its duration is known; `sink` returns false to end the pass
// there (nothing more is handed on).
Pass record(pc::Machine& machine, bool crop, const std::function<bool(Screen&&)>& sink);

// Durations in steps of a format's clock: each screen's time boundaries are
// rounded to the step, counted from when the first screen came, so that every
// duration is within one step of the true one and the sum is the whole
// pass's time rounded once.
class Clock {
public:
    explicit Clock(uint64_t stepus) : step_(stepus) {}
    // The steps the screen stays, the screens given in order.
    uint64_t steps(const Screen& s);

private:
    uint64_t step_, start_ = 0, last_ = 0;
    bool started_ = false;
};

} // namespace tools::exporting
