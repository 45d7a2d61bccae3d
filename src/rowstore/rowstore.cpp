#include "rowstore/rowstore.h"

#include "startup/base/console.h"
#include "startup/base/state.h"

namespace selfshow {

namespace {

// What every store of the viewer is created with.
constexpr uint32_t allowance = 65500;
constexpr uint16_t nooptions = 0;

pc::Store create(uint16_t recordsize, uint32_t records)
{
    pc::Store store = pc::storecreate(recordsize, records, allowance, nooptions);
    if (store != 0) pc::storeseterrorproc(store, storeerrorhook);
    return store;
}

} // namespace

uint16_t storedrowlength(uint16_t rowlength) { return static_cast<uint16_t>(rowlength + (rowlength & 1)); }

pc::Store createrows(uint16_t rowlength, uint16_t rows)
{
    // The store takes only even record sizes; 65535 wraps to 0 and fails.
    pc::Store store = create(storedrowlength(rowlength), rows);
    if (store != 0) pc::storeclear(store);
    return store;
}

void putrow(pc::Store store, uint16_t row, const void* buffer) { pc::storeput(store, row, buffer); }

void getrow(pc::Store store, uint16_t row, void* buffer) { pc::storeget(store, row, buffer); }

pc::Store createblocks(uint16_t n) { return create(static_cast<uint16_t>(streambufsize), n); }

void putblock(pc::Store store, uint16_t k) { pc::storeput(store, k, vs.streambuf); }

void getblock(pc::Store store, uint16_t k) { pc::storeget(store, k, vs.streambuf); }

void releasestore(pc::Store& store)
{
    if (store != 0) pc::storerelease(store);
    store = 0;
}

} // namespace selfshow
