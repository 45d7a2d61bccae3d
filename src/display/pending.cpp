// Placeholders until the display lands.
#include "display/modeselect.h"
#include "display/still.h"
#include "display/vesa.h"
#include "display/vga.h"

namespace selfshow {

void vesaprobe() {}
void freemodetable() {}
bool setvesamode(uint16_t, uint16_t, uint16_t) { return false; }
void setbank() {}
void nextbank() {}
void putpixel(uint16_t, uint16_t, const uint8_t*) {}
void putword(uint16_t, uint16_t, const uint8_t*) {}
void putspan(uint32_t, const uint8_t*, uint16_t) {}
void setmode13h() {}
void setmode0dh() {}
void setmode11h() {}
void setplanarmode() {}
void setplanetables(uint16_t, uint16_t) {}
void planarscatter(uint16_t, const uint8_t*) {}
void waitretrace() {}
void loaddac(const uint8_t*) {}
void brighten() {}
void darken() {}
void selectmode() {}
void showstill() {}

} // namespace selfshow
