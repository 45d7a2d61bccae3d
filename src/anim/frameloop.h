// The animation player.
#pragma once

namespace selfshow {

void playanimation();

} // namespace selfshow
