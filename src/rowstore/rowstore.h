// The row store: a decoded still picture, one record per row, and the frame
// cache of the animation player, one record per block of the payload reader.
// Stores live in the platform's extended memory; a store that fails after it
// was created calls the error procedure it was created with.
#pragma once

#include <cstdint>

#include "platform/pc.h"

namespace selfshow {

// The longest record of a row store.
constexpr uint32_t maxrowlength = 65534;

// 0 when the store cannot be created.  An odd rowlength is raised by one.
// Every record starts cleared.
pc::Store createrows(uint16_t rowlength, uint16_t rows, pc::StoreErrorProc onerror);
void putrow(pc::Store store, uint16_t row, const void* buffer);
void getrow(pc::Store store, uint16_t row, void* buffer);
// Record length of a row store as created (rowlength made even).
uint16_t storedrowlength(uint16_t rowlength);

// n records of blockbytes each, for whole blocks of the reader's buffer.
pc::Store createblocks(uint16_t n, uint16_t blockbytes, pc::StoreErrorProc onerror);
void putblock(pc::Store store, uint16_t k, const uint8_t* block);
void getblock(pc::Store store, uint16_t k, uint8_t* block);

void releasestore(pc::Store& store); // and sets it to 0

} // namespace selfshow
