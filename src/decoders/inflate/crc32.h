// CRC-32 of the PNG chunks (the reflected polynomial EDB88320h).  The register
// is kept as the chunk reader keeps it: started at all ones, complemented only
// when it is compared.
#pragma once

#include <cstddef>
#include <cstdint>

namespace selfshow {

// How the bytes are folded in: by tables, 16 bytes a step, on any processor;
// by carry-less multiplication of 64 bytes a step (PCLMULQDQ with SSE4.1),
// or of 256 bytes a step on 512-bit registers (VPCLMULQDQ with AVX-512F),
// only where the processor has them (pc::hostcpu()).  All give the same
// register.
enum class CrcMethod : uint8_t { table, carryless, widecarryless };

// The quickest of them this processor has.
CrcMethod fastestcrc();

// Feeds count bytes into the register; a count of 0 leaves it unchanged.
uint32_t crc32update(uint32_t crc, const uint8_t* bytes, size_t count, CrcMethod method = CrcMethod::table);

// The register after count zero bytes, in time logarithmic in count.
uint32_t crc32zeros(uint32_t crc, uint64_t count);

} // namespace selfshow
