// The VESA mode table, the mode set and the bank of window A.
#pragma once

#include <cstdint>

namespace selfshow {

// Reads the card's information and the information block of every listed
// mode (at most 128) into modetable.
void vesaprobe();
void freemodetable();
// Sets the mode of `bits` per pixel and that size listed last; false when
// the card lists none that can be written through banks of 64 KB.
bool setvesamode(uint16_t bits, uint16_t width, uint16_t height);
// Programs window A to show bank wantbank (curbank follows).
void setbank();

} // namespace selfshow
