// CRC-32 of the PNG chunks (the reflected polynomial EDB88320h).  The register
// is kept as the chunk reader keeps it: started at all ones, complemented only
// when it is compared.
#pragma once

#include <cstddef>
#include <cstdint>

namespace selfshow {

// Feeds count bytes into the register; a count of 0 leaves it unchanged.
uint32_t crc32update(uint32_t crc, const uint8_t* bytes, size_t count);

// The register after count zero bytes, in time logarithmic in count.
uint32_t crc32zeros(uint32_t crc, uint64_t count);

} // namespace selfshow
