// Still-picture display: palette, drawing, panning and brightness keys.
#pragma once

namespace selfshow {

void showstill();

} // namespace selfshow
