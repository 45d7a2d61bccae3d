// Running the viewer in-process on a payload, and the real binaries.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace testsupport {

using Bytes = std::vector<uint8_t>;

// Whether the tests and the programs are built with AddressSanitizer.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool addresssanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool addresssanitizer = true;
#else
constexpr bool addresssanitizer = false;
#endif
#else
constexpr bool addresssanitizer = false;
#endif

// What a run on a headless machine leaves to look at.
struct RunResult : pc::RunEnd {
    pc::CardState card; // the card when the run ended
    pc::Image screen;   // the visible screen when the run ended
};

struct ViewerRun : RunResult {
    std::vector<pc::Image> frames; // one capture per presentation point
};

// The path the viewer sees as its own in in-process runs.
inline const char* ownpath = "/test/show.exe";

// Runs the viewer on `payload` appended to a small stub with its trailer.
// `machine` is added to "display=headless"; `input` is standard input.
ViewerRun runviewer(const Bytes& payload, const std::vector<std::string>& switches = {},
                    const std::string& machine = "", const std::string& input = "");
// Same, with the whole own file given (trailer included).
ViewerRun runownfile(const Bytes& ownfile, const std::vector<std::string>& switches = {},
                     const std::string& machine = "", const std::string& input = "");

// Runs an arbitrary piece of core code as the program of a headless
// machine, with `ownfile` as the program's own file.
using ProgramRun = RunResult;
ProgramRun runprogram(const std::function<void()>& body, const Bytes& ownfile = {}, const std::string& machine = "",
                      const std::string& input = "");

// The container the packer makes: stub + payload + little-endian offset.
Bytes pack(const Bytes& stub, const Bytes& payload);

struct ProcessRun {
    int exitcode = -1;
    std::string out, err;
};
// Runs a shell command line; `input` goes to its standard input.
ProcessRun runprocess(const std::string& commandline, const std::string& input = "");
// Path of a built binary (selfshow, selfshow-pack, selfshow-run).
std::string binary(const std::string& name);
// Path of a viewer stub as the packer takes it: "selfshow" (Linux) or
// "selfshow.exe" (Windows, when the build made it).
std::string stub(const std::string& name);
// A small file that the packer takes for the viewer stub of `target`: `size`
// bytes of `fill` with the stub mark in their middle.
Bytes fakestub(const std::string& target = "linux", size_t size = 64, uint8_t fill = 'S');
// Decodes a PNG file (with libpng) to 8-bit RGB; false when it cannot.
bool decodepng(const std::string& path, pc::Image& image);
// `s` upper-cased, as the viewer names its own file.
std::string upper(std::string s);
// A fresh temporary directory for one test.
std::string tempdir();
void writefile(const std::string& path, const Bytes& bytes);
Bytes readfile(const std::string& path);

} // namespace testsupport
