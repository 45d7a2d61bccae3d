// The choice of the display mode and the placement of the picture.
#pragma once

namespace selfshow {

void selectmode();

} // namespace selfshow
