// PPM pictures of type P6.
#pragma once

namespace selfshow {

// streambuf holds the first block, bufpos stands after "P6".
void decodeppm();
// Turns every stored row from red, green, blue into blue, green, red.
void ppmtobgr();

} // namespace selfshow
