// What an exported file holds, decoded by the format's own library (giflib,
// libpng for every frame of an APNG, libwebp's animation decoder, ffmpeg for
// the videos), and what the viewer presented, on the virtual clock, for the
// same run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "support/run.h"

namespace exporttest {

using testsupport::Bytes;

struct Shown {
    pc::Image image;   // the whole canvas after the frame
    uint64_t duration; // in the format's steps: centiseconds for GIF, else milliseconds
};

struct Decoded {
    std::vector<Shown> frames;
    uint32_t plays = 1; // 0: forever
    std::string error;  // why the file could not be decoded
};

Decoded decodegif(const std::string& path);
Decoded decodeapng(const std::string& path);
Decoded decodewebp(const std::string& path);
Decoded decodevideo(const std::string& path); // through the ffmpeg command
// The captures of --frames DIR with their durations from DIR/frames.txt.
Decoded captures(const std::string& dir);

// The distinct screens the viewer presented in one pass of `payload`
// (headless, virtual clock, in-process) with when each came, in
// microseconds; `endus` when the run ended.
struct Timed {
    pc::Image image;
    uint64_t atus;
};
std::vector<Timed> presented(const Bytes& payload, const std::vector<std::string>& switches, uint64_t& endus);

// The durations of those screens in steps of `stepus`, each screen's
// boundaries rounded to the step.
std::vector<uint64_t> steps(const std::vector<Timed>& screens, uint64_t endus, uint64_t stepus);

// selfshow-run with `args`, without the environment's machine settings.
std::string runner(const std::string& args);
// How many entries a folder has.
size_t entries(const std::string& dir);

// Peak signal-to-noise ratio of two pictures of one size, in dB (1000 when equal).
double psnr(const pc::Image& a, const pc::Image& b);

} // namespace exporttest
