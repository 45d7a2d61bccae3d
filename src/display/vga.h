// The standard BIOS modes, the planar 320x480 mode and the palette.
#pragma once

#include <cstdint>

namespace selfshow {

void setmode13h();
void setmode0dh();
void setmode11h();
void setplanarmode();
// Plane tables for the screen columns x0..x1 of one row.
void setplanetables(uint16_t x0, uint16_t x1);
// Writes the run of the plane tables at rowstart ((row + yoffset) * 80):
// screen column x shows source byte 2 * (x - x0).
void planarscatter(uint16_t rowstart, const uint8_t* source);
void waitretrace();
void loaddac(const uint8_t* source);
// PgUp and PgDn: step the working palette, load it into the DAC and present
// the screen (a presentation point of their own; callers add none).
void brighten();
void darken();

} // namespace selfshow
