// The row store over the platform's record store: records of even length,
// created with the allowance and options every store of the viewer has.
#include "rowstore/rowstore.h"

namespace selfshow {

namespace {

// What every store of the viewer is created with.
constexpr uint32_t allowance = 65500;
constexpr uint16_t nooptions = 0;

pc::Store create(uint16_t recordsize, uint32_t records, pc::StoreErrorProc onerror)
{
    pc::Store store = pc::storecreate(recordsize, records, allowance, nooptions);
    if (store != 0) pc::storeseterrorproc(store, onerror);
    return store;
}

} // namespace

uint16_t storedrowlength(uint16_t rowlength) { return static_cast<uint16_t>(rowlength + (rowlength & 1)); }

pc::Store createrows(uint16_t rowlength, uint16_t rows, pc::StoreErrorProc onerror)
{
    // The store takes only even record sizes; 65535 wraps to 0 and fails.
    pc::Store store = create(storedrowlength(rowlength), rows, onerror);
    if (store != 0) pc::storeclear(store);
    return store;
}

void putrow(pc::Store store, uint16_t row, const void* buffer) { pc::storeput(store, row, buffer); }

void getrow(pc::Store store, uint16_t row, void* buffer) { pc::storeget(store, row, buffer); }

pc::Store createblocks(uint16_t n, uint16_t blockbytes, pc::StoreErrorProc onerror)
{
    return create(blockbytes, n, onerror);
}

void putblock(pc::Store store, uint16_t k, const uint8_t* block) { pc::storeput(store, k, block); }

void getblock(pc::Store store, uint16_t k, uint8_t* block) { pc::storeget(store, k, block); }

void releasestore(pc::Store& store)
{
    if (store != 0) pc::storerelease(store);
    store = 0;
}

} // namespace selfshow
