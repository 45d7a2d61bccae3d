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
void planarscatter(uint16_t rowstart, const uint8_t* source);
void waitretrace();
void loaddac(const uint8_t* source);
void brighten();
void darken();

} // namespace selfshow
