// Placeholder until the PNG decoder lands.
#include "decoders/png.h"
#include "platform/pc.h"
#include "startup/errors.h"

namespace selfshow {

void decodepng()
{
    writeln("PNG pictures are not supported yet.");
    pc::halt(0);
}

} // namespace selfshow
