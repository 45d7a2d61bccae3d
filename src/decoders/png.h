// PNG pictures: the chunks in front of the image data read and checked, the
// image data inflated and its scanlines rebuilt, and every row stored in the
// form the display code shows.
#pragma once

namespace selfshow {

// The payload file stands right after the 8-byte signature.  Every failure
// ends the run from inside.
void decodepng();

} // namespace selfshow
