// PNG pictures.
#pragma once

namespace selfshow {

// The payload file stands right after the 8-byte signature.
void decodepng();

} // namespace selfshow
