// Placeholders until the Targa and PPM decoders land.
#include "decoders/ppm.h"
#include "decoders/tga.h"
#include "platform/pc.h"
#include "startup/errors.h"

namespace selfshow {

TgaHeader parsetgaheader(const uint8_t b[18])
{
    auto w = [&](int i) { return static_cast<uint16_t>(b[i] | (b[i + 1] << 8)); };
    return TgaHeader{b[0], b[1], b[2], w(3), w(5), b[7], w(8), w(10), w(12), w(14), b[16], b[17]};
}

[[noreturn]] static void notyet(const char* what)
{
    writeln(std::string(what) + " pictures are not supported yet.");
    pc::halt(0);
}

void decodetga(const TgaHeader&) { notyet("Targa"); }
void decodeppm() { notyet("PPM"); }
void ppmtobgr() {}

} // namespace selfshow
