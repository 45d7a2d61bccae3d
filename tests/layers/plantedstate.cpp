// A variable of the kind the state check turns away: a decoder's own
// counter kept outside the viewer state.
#include <cstdint>

namespace selfshow {
uint32_t framerest = 1;
}
