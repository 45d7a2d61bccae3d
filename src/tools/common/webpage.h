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

// The largest payload a page holds: its base64 is the longest text that
// Chromium makes of an element (2^29 - 24 characters, its longest string);
// a page with more shows the viewer's report on a payload of nothing
// (measured: README.md, In a browser).
inline constexpr uint64_t pagelimit = 402653166;
inline constexpr const char* pagelimitreason = "Chromium takes in at most 536870888 characters of its base64";

// A payload that shrinks by a tenth or more goes in compressed: "gz:" and
// the base64 of its gzip stream, which the page unpacks with the browser's
// DecompressionStream.
inline constexpr char gzipprefix[] = "gz:";

// The page with the payload; false with the reason when `frame` is not a
// viewer's page (it holds the mark not exactly once).
bool fillpage(std::span<const uint8_t> frame, std::span<const uint8_t> payload, Bytes& page, std::string& error);

// What a packed page holds: the payload put in at the mark (unpacked when it
// went in compressed), and the version its generator tag names ("" for
// none).  False when `page` is none of the viewer's packed pages (no payload
// element with base64 in it).
bool pagepayload(std::span<const uint8_t> page, Bytes& payload, std::string& version);

} // namespace tools
