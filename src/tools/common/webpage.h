// A self-displaying page: the viewer's page for the browser (the stub of the
// web target, made by scripts/web.sh) with the payload put in at its one
// mark, as base64 (compressed where that pays).  The page needs no other file.
#pragma once

#include <string>

#include "tools/common/stubmark.h"
#include "tools/common/tools.h"

namespace tools {

// The mark in the viewer's page where the payload goes, "@SELFSHOW_PAYLOAD@",
// kept hidden as the stubs' mark is (stubmark.h), so that the packer's own
// file is not a page.
inline constexpr auto hiddenpagemark = stubmark::hide<18>("@SELFSHOW_PAYLOAD@");
inline std::string pagemark() { return stubmark::reveal(hiddenpagemark); }

// A payload that shrinks by a tenth or more goes in compressed: "gz:" and
// the base64 of its gzip stream, which the page unpacks with the browser's
// DecompressionStream.
inline constexpr char gzipprefix[] = "gz:";

// The page with the payload; false with the reason when `frame` is not a
// viewer's page (it holds the mark not exactly once).
bool fillpage(const Bytes& frame, const Bytes& payload, Bytes& page, std::string& error);

} // namespace tools
