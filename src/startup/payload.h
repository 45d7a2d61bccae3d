// Finding the payload in the program's own file and showing it.
#pragma once

namespace selfshow {

void showpayload();

} // namespace selfshow
