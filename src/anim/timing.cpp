// Frame timing through the BIOS event wait, the step modes and the playback
// keys.
#include <cmath>

#include "anim/anim.h"
#include "display/vga.h"
#include "platform/keys.h"
#include "platform/pc.h"

namespace selfshow {

namespace {

bool stepping(uint32_t delay) { return delay == stepdelay || delay == singlestepdelay; }

// The event wait prepared for one frame.
void arm(uint32_t interval)
{
    *vs.eventflag = 0x80; // a wait without a started interval ends at once
    vs.waitinterval = interval;
    vs.timeroff = interval != 0 && clocktest() ? 0 : 0x80;
}

void startwait()
{
    if (vs.timeroff != 0) return;
    *vs.eventflag = 0;
    pc::eventwait(vs.waitinterval, vs.eventflag);
}

// The digit keys of the main row: 0 back to the starting delay, 1 no pacing,
// 2-9 fixed delays.
void digitkey(uint8_t digit)
{
    static constexpr uint32_t delays[10] = {0, 0, 33000, 42000, 75000, 125000, 175000, 275000, 375000, 500000};
    vs.framedelay = digit == 0 ? vs.initialdelay : delays[digit];
}

void playbackkey(uint16_t key)
{
    for (uint8_t d = 0; d < 10; ++d) {
        if (key == pc::digitkeys[d]) {
            digitkey(d);
            return;
        }
    }
    switch (key) {
    case pc::keyPgUp: brighten(); break;
    case pc::keyPgDn: darken(); break;
    case pc::keyEsc:
    case pc::keyEnter:
    case pc::keySpace: vs.stopflag = 1; break;
    default: break;
    }
}

} // namespace

bool clocktest()
{
    *vs.eventflag = 0;
    if (pc::cputype() != pc::Cpu::i8086) pc::eventwait(1, vs.eventflag);
    pc::delay(1);
    return *vs.eventflag == 0x80;
}

void setupclock()
{
    if (vs.clocktested) return;
    vs.clocktested = 1;
    vs.eventflag = pc::biosdata(0xF0);
    arm(0);
    if (!clocktest()) endplayback("AT clock not available.");
}

void setupdelay()
{
    const uint16_t speed = vs.flihdr.speed;
    vs.framedelay = 0;
    if (speed != singlestepdelay && speed != stepdelay) {
        if (vs.flihdr.magic == flimagic) {
            // The header counts in 1/70 second.
            uint32_t product = static_cast<uint32_t>(speed) * 1000u;
            auto n = static_cast<uint32_t>(std::lround(static_cast<double>(product) / 70.0));
            vs.framedelay = n * 1000u;
        } else {
            vs.framedelay = static_cast<uint32_t>(speed) * 1000u;
        }
    }
    if (vs.userdelay != -1) vs.framedelay = static_cast<uint32_t>(vs.userdelay);
    vs.initialdelay = vs.framedelay;
    vs.unpacedbefore = 0;
}

void beforeframe()
{
    if (vs.framedelay == 0 || stepping(vs.framedelay)) return;
    const int32_t frames = vs.flihdr.frames;
    uint32_t interval = vs.framedelay;
    if (vs.lastdelay != -1 && vs.frameindex == frames - 1)
        interval = static_cast<uint32_t>(vs.lastdelay);
    else if (vs.firstdelay != -1 && (vs.frameindex == 0 || vs.frameindex == frames))
        interval = static_cast<uint32_t>(vs.firstdelay);
    arm(interval);
    startwait();
}

void afterframe()
{
    if (stepping(vs.framedelay)) {
        uint16_t key = 0;
        do {
            key = pc::waitkey();
        } while (key != pc::keySpace && key != pc::keyEnter && key != pc::keyEsc);
        if (key == pc::keyEsc) vs.stopflag = 1;
        return;
    }
    // A frame of type F1FE is not waited for and its keys wait for the next
    // frame; but the keys are read after the second such frame in a row, so
    // that an animation made of them alone can still be stopped.
    if (vs.framehdr.magic == unpacedframemagic) {
        const bool again = vs.unpacedbefore != 0;
        vs.unpacedbefore = 1;
        if (!again) return;
    } else {
        vs.unpacedbefore = 0;
        if (vs.framedelay != 0) {
            while ((*vs.eventflag & 0x80) == 0 && !pc::keypressed()) {}
        }
    }
    while (pc::keypressed()) playbackkey(pc::readkey());
}

} // namespace selfshow
