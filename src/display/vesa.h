// The VESA mode table and the bank-switched writers.
#pragma once

#include <cstdint>

namespace selfshow {

void vesaprobe();
void freemodetable();
bool setvesamode(uint16_t bits, uint16_t width, uint16_t height);
void setbank();
void nextbank();
void putpixel(uint16_t x, uint16_t y, const uint8_t* source);
void putword(uint16_t x, uint16_t y, const uint8_t* source);
void putspan(uint32_t offset, const uint8_t* source, uint16_t n);

} // namespace selfshow
