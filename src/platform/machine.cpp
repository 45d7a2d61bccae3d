// The emulated PC: filled in by the platform layer.
#include "platform/machine.h"
