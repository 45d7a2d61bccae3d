// The exit handler: a run-time failure while a picture or an animation is on
// screen becomes one report line in text mode, and the program ends with
// exit code 0.
#pragma once

namespace selfshow {

void activateexithandler();
void deactivateexithandler();

} // namespace selfshow
