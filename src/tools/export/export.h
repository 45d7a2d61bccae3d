// selfshow-run's --frames and --export: one pass of the viewer on the
// virtual clock, written as numbered PNGs with their durations, or as one
// animated GIF, APNG, WebP, MP4 or WebM.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace tools::exporting {

struct Request {
    bool frames = false;
    std::string framesdir;      // --frames DIR
    uint32_t maxframes = 10000; // --max-frames N
    bool exporting = false;
    std::string out;         // --export OUT
    std::string place;       // where OUT is written (tools::outplace)
    int quality = -1;        // --quality N (1-100); -1: lossless WebP, the video's own default
    bool crop = false;       // --crop
    bool madefolder = false; // the --frames folder was made for the pass
    // --frames keeps the PNGs of the counting pass in memory up to this many
    // bytes; beyond it they are made again by a second pass.
    uint64_t memorybytes = static_cast<uint64_t>(256) << 20;

    bool any() const { return frames || exporting; }
};

// The options' lines of the runner's usage.
extern const char* const usagelines;

// Takes argv[i] when it is one of the options above (with its value, i
// moved onto it): 1 taken, 0 not one of them, -1 refused with `error`.
int takeoption(int argc, char** argv, int& i, Request& r, std::string& error);

// The options taken together: "" or the refusal.
std::string check(const Request& r);

// What can be refused before the pass, once the payload is known (its
// format: `animation` for FLI/FLC): "" or the refusal.  Makes the --frames
// folder when it is missing.
std::string before(Request& r, const std::string& payload, bool animation);

// The machine's settings and the viewer's parameters for a pass: headless
// on the virtual clock, one pass of an animation.
void passsettings(pc::Settings& settings, std::vector<std::string>& params, bool animation);

// Runs the pass on a machine set up for it (passsettings) and
// writes what `r` asks for; returns the exit code.  `switches` are the
// viewer's as the user gave them.
int runpass(const Request& r, pc::Machine& machine, const pc::Settings& settings,
            const std::vector<std::string>& switches);

} // namespace tools::exporting
