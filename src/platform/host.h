// The host side of the emulated PC: all that the machine needs of the system
// it runs on.  There is one side per host, each in its own source file:
//   posix/host.cpp   Linux and other POSIX systems (window: posix/sdlwindow.cpp)
//   win32/host.cpp   Windows, through the Win32 API and the C run time alone
//                    (window: win32/window.cpp)
// and each brings its window (frontend.h: openwindow), or none.  Nothing
// else in the platform calls the system: a new host implements the
// functions below and a window, and the machine works on it unchanged.
//
// Text is UTF-8 throughout: paths, arguments and console lines.  The
// functions are called from the thread that runs the machine only.  The
// machine keeps all state of a run; a host side holds only what a process
// has once (a loaded library, the clock's frequency, a timer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pc::host {

// ------------------------------------------------------------- the program
// The running program's own file, as a path openread opens; "" when unknown.
std::string ownpath();
// The program's arguments (argv[0] included) from what main was given; a
// host whose main gets them in another form takes them from the system.
std::vector<std::string> arguments(int argc, char** argv);
// Whether there is a desktop that a window can appear on (display=auto).
bool desktop();

// ------------------------------------------------------------------ files
// Host files are opened for reading only; the captures are written whole.
using File = intptr_t;
constexpr File nofile = -1;

// DOS error numbers that the host's failures become.
enum : uint16_t {
    hostFileNotFound = 2,
    hostPathNotFound = 3,
    hostTooManyOpenFiles = 4,
    hostAccessDenied = 5,
    hostReadFault = 30,
};

// Opens a file for reading: 0, the file and its size (0 for a file that is
// not a regular one, such as a pipe), or the DOS error number.  A folder
// cannot be opened (access denied).
uint16_t openread(const std::string& path, File& file, uint64_t& size);
// Reads up to `count` bytes at `position`: the number read (fewer only at
// the end of the file), or -1 when the read fails.
int64_t readat(File file, void* buffer, uint32_t count, uint64_t position);
void close(File file);

// Makes a folder and the folders above it; false with the reason.
bool makefolders(const std::string& path, std::string& reason);
// Writes a whole file, replacing one of that name; false with the reason
// on failure (a partial regular file is removed; a device such as a full
// disk's /dev/full is left as it is).
bool writefile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& reason);

// ---------------------------------------------------------------- console
void writeout(std::string_view text); // standard output, as it is
void flushout();
void writeerror(std::string_view line); // one line on standard error (its end added)
// One line of standard input without its end ("\n" or "\r\n"); "" at the end.
std::string readline();

// ----------------------------------------------------------------- memory
// Zeroed memory for the extended-memory stores: the host gives its pages
// only as they are first written, in huge pages where it offers them, so
// that filling a store of many megabytes costs a few hundred page faults
// rather than thousands.  nullptr when there is not enough; giveback takes
// the same size.
void* takezeroed(size_t bytes);
void giveback(void* memory, size_t bytes);

// -------------------------------------------------------------- processor
// The processor's vector instructions the core can use (all false where
// none are known: another architecture, the browser) and its cores.
struct Processor {
    bool ssse3 = false, avx512 = false, pclmul = false, vpclmul = false;
    uint32_t cores = 1;
};
Processor processor();

// ------------------------------------------------------------------ clock
uint64_t microseconds(); // a steady clock, from an arbitrary start
uint32_t timeofday();    // local time of day in milliseconds since midnight
void sleep(uint64_t us);

} // namespace pc::host
