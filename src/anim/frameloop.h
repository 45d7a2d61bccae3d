// The animation player: the frames of the payload from the file or the frame
// cache, pass after pass, until the loop count, a key or a message ends it.
#pragma once

namespace selfshow {

void playanimation();

} // namespace selfshow
