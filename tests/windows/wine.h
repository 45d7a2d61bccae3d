// What the tests of the Windows stub need: wine (in the prefix that the
// test run made once, see wineprefix.sh), files packed for both targets,
// and their captures decoded.
#pragma once

#include <string>
#include <vector>

#include "platform/machine.h"
#include "support/run.h"

namespace winetest {

using testsupport::Bytes;
using testsupport::ProcessRun;

// "" when the Windows stub and wine are there, else what is missing.
std::string missing();
// The environment that runs a Windows program under the tests' wine, to
// put before "wine PROGRAM".
std::string wineenv();
// Ends wine's session of the prefix (its server and programs), if any.
void endsession();
// The path of a host file as a Windows program under wine sees it (drive
// Z: is the root).
std::string windowspath(const std::string& path);
// `payload` packed for a target ("linux" or "windows") as dir/NAME.
std::string pack(const std::string& dir, const std::string& name, const Bytes& payload, const std::string& target);
// The captures in a folder, in their order, decoded.
std::vector<pc::Image> captures(const std::string& dir);
// The text with every "\r\n" as "\n".
std::string unixlines(const std::string& text);

} // namespace winetest
