// The keys of the Windows window as the keyboard BIOS gives them: virtual
// keys (WM_KEYDOWN, WM_SYSKEYDOWN) become BIOS key words (keys.h).  Free of
// the Windows headers, so that the table is tested on every host.
#pragma once

#include <cstdint>

#include "platform/keys.h"

namespace pc {

// The BIOS word of a virtual key with the shift state; `plain` is what a key
// of punctuation types unshifted on the keyboard's layout (MapVirtualKey),
// 0 for the others.  0 for keys the BIOS gives nothing for.
uint16_t virtualkeyword(uint32_t vk, char plain, KeyModifiers modifiers);

} // namespace pc
