// The row store: a decoded still picture, one record per row, and the frame
// cache of the animation player, one record per 32768-byte block.
#pragma once

#include <cstdint>

#include "platform/pc.h"

namespace selfshow {

// 0 when the store cannot be created.  An odd rowlength is raised by one.
pc::Store createrows(uint16_t rowlength, uint16_t rows);
void putrow(pc::Store store, uint16_t row, const void* buffer);
void getrow(pc::Store store, uint16_t row, void* buffer);
// Record length of a row store as created (rowlength made even).
uint16_t storedrowlength(uint16_t rowlength);

pc::Store createblocks(uint16_t n);
void putblock(pc::Store store, uint16_t k);   // from streambuf
void getblock(pc::Store store, uint16_t k);   // into streambuf

void releasestore(pc::Store& store);          // and sets it to 0

} // namespace selfshow
