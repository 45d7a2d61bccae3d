// Placeholder until the animation player lands.
#include "anim/frameloop.h"
#include "platform/pc.h"
#include "startup/errors.h"

namespace selfshow {

void playanimation()
{
    writeln("Animations are not supported yet.");
    pc::halt(0);
}

} // namespace selfshow
