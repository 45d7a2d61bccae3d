// What a format's writer of --export is given and gives back: the screens
// with their durations in, OUT's bytes out.  The writers of tools/export and
// the video writer of the media module (tools/media) share it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace tools::exporting {

class Colours;
using Frame = std::shared_ptr<const pc::Image>;

// What the encoders are told besides the frames.
struct Target {
    uint32_t plays = 0; // 0: forever
    int quality = -1;   // -1: the format's own default (lossless where it has one)
    // From a first pass: every colour of the pass when there are at most
    // 255, else null; and how many frames the encoder will be given.
    std::shared_ptr<const Colours> colours;
    uint32_t frames = 0;
};

// The bytes of OUT, in order (tools::writeout takes them): false once a
// write has failed, which writeout then says.
using Put = std::function<bool(std::span<const uint8_t>)>;
inline bool put(const Put& to, const void* data, size_t size)
{
    return to(std::span<const uint8_t>(static_cast<const uint8_t*>(data), size));
}

// A format's writer: frames in order, each with how long it stays in steps
// of the format's clock (never 0), into OUT's bytes.
class Encoder {
public:
    virtual ~Encoder() = default;
    virtual bool frame(const Frame& image, uint64_t steps) = 0;
    // The file complete; false with `error`.
    virtual bool finish() = 0;

    std::string error;
    std::vector<std::string> notes; // what the user is told afterwards
};

enum class Kind { gif, apng, webp, mp4, webm };

} // namespace tools::exporting
