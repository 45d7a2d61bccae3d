// The standard BIOS modes, the planar 320x480 mode and the palette (the
// writers of every mode are in writers.h).
#pragma once

#include <cstdint>

namespace selfshow {

void setmode13h();
void setmode0dh();
void setmode11h();
void setplanarmode();
void waitretrace();
void loaddac(const uint8_t* source);
// PgUp and PgDn: step the working palette, load it into the DAC and present
// the screen (a presentation point of their own; callers add none).
void brighten();
void darken();

} // namespace selfshow
