// Targa pictures: image types 1, 2, 3, 10 and 11 at 8, 16, 24 and 32 bits.
#pragma once

#include <cstdint>

namespace selfshow {

struct TgaHeader {
    uint8_t idlength;
    uint8_t cmaptype;
    uint8_t imagetype;
    uint16_t cmapfirst;
    uint16_t cmaplength;
    uint8_t cmapentrysize;
    uint16_t xorigin;
    uint16_t yorigin;
    uint16_t width;
    uint16_t height;
    uint8_t pixeldepth;
    uint8_t descriptor;
};

TgaHeader parsetgaheader(const uint8_t bytes[18]);

// Decodes the picture into imagerows; the payload file stands after the header.
void decodetga(const TgaHeader& tgaheader);

} // namespace selfshow
