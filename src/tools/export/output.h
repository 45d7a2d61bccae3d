// What --frames writes: its frames as whole files, each failure with the
// system's reason, within the free space it has.  (OUT of --export is
// written as the tools write theirs: tools/common/outfile.h.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tools::exporting {

using Bytes = std::vector<uint8_t>;

// Writes a new file whole: "" or "cannot write PATH: reason" (a part
// written is removed).
std::string writenew(const std::string& path, const Bytes& bytes);

// Bytes free to an unprivileged user on the file system of `folder`, and its
// block size; false when it cannot be told.
bool freespace(const std::string& folder, uint64_t& bytes, uint64_t& block);

// A byte count for people: "812 KB", "1.2 GB".
std::string bytestext(uint64_t bytes);

} // namespace tools::exporting
