// The payload reader: one 32768-byte block buffer, `streambuf`, filled from
// the payload file or from the frame cache, and the reads built on it.
#pragma once

#include <cstdint>

namespace selfshow {

void refill();
uint8_t readbyte();
uint16_t readword();
void readblock(void* destination, uint16_t n);
void readblockdirect(void* destination, uint16_t n);
void skipbytes(uint16_t n);
uint8_t readtextbyte();
void fillwords(void* destination, uint16_t n, uint16_t value);

// File access of the decoders: a failed read or seek is the run-time failure
// of its DOS error number.
uint16_t fileblockread(void* destination, uint16_t n);   // returns the bytes delivered
void fileseekto(uint32_t position);
uint32_t filepositionnow();
uint32_t payloadfilesize();

} // namespace selfshow
