// A self-displaying page: the viewer's page for the browser (the stub of the
// web target, made by scripts/web.sh) with the payload put in at its one
// mark, as base64.  The page needs no other file.
#pragma once

#include <string>

#include "tools/common/tools.h"

namespace tools {

// The mark in the viewer's page where the payload goes.
inline constexpr char pagemark[] = "@SELFSHOW_PAYLOAD@";

// The page with the payload; false with the reason when `frame` is not a
// viewer's page (it holds the mark not exactly once).
bool fillpage(const Bytes& frame, const Bytes& payload, Bytes& page, std::string& error);

} // namespace tools
