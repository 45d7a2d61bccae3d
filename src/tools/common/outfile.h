// How the tools write a file they make (the packer's OUT, and any other file
// a tool is told to write): only where a regular file is or none is yet,
// never over the tools themselves, their stubs or the files they read;
// through a temporary file beside it and a rename, so that a failure leaves
// the old file as it was; and with the mode a new file takes under the
// umask.  The temporary file is removed on every failure and when SIGINT,
// SIGTERM or SIGHUP end the tool while it is written.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

// A file that the one to be written may not be (it is read, or is needed
// again): its path, and what to call it ("PAYLOAD", "the stub").
struct Kept {
    std::string path;
    std::string what;
};

// Where the file named `out` is to be written: `place` is `out` itself, or
// with `follow` the file its symbolic links lead to.  "" when it may be
// written, else why not, naming it as `name` does ("OUT" for the packer's
// -o): it is a folder, a device, a FIFO or a socket, a symbolic link
// without `follow`, its folder does not exist or cannot be written, or it
// is one of `kept`, the running tool, the tools beside it, or the viewer
// stubs they pack with (by identity: device and inode).
std::string outplace(std::string_view name, const std::string& out, bool follow, const std::vector<Kept>& kept,
                     std::string& place);

// Writes `place` (as outplace gives it): `fill` hands the content to `put`
// piece by piece (put is false once a write has failed) and says why it
// could not make it ("" when it did).  The file takes mode 0777 (an
// executable) or 0666, less the umask, as a file made with open() would.
// "" when it is written, else the reason ("cannot write PLACE: No space
// left on device"); the old file is then as it was and no temporary file
// is left.  An exception from `fill` leaves no temporary file either.
using Put = std::function<bool(std::span<const uint8_t>)>;
std::string writeout(const std::string& place, bool executable, const std::function<std::string(const Put&)>& fill);
// The same for content that is in memory, in pieces.
std::string writeout(const std::string& place, bool executable, std::span<const std::span<const uint8_t>> pieces);

// Writes every byte to `fd`, again where a signal broke a write off; false
// with errno saying why when one fails (EIO for a write that wrote nothing).
bool writeall(int fd, std::span<const uint8_t> bytes);

// Removes the temporary file of a write under way, if there is one; safe
// in a signal handler.
void removetempnow();

} // namespace tools
