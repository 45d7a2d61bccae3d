// The systems a self-displaying file can be made for, and where the packer
// finds the viewer stub of each: lib/selfshow/ beside the packer (in the
// build) or beside the packer's bin/ (installed).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

struct Target {
    std::string_view name;     // as --target names it
    std::string_view stubname; // the stub's file in lib/selfshow/
    std::string_view system;   // what a packed file starts on
    // A page for a browser: the stub is the viewer's page, which takes the
    // payload at its mark (webpage.h), not an executable with a trailer.
    bool page = false;
    std::string_view extension;  // what the name of a packed file ends in ("" for any)
    std::string_view howtobuild; // what makes the stub, for a packer without it
};

// The targets, the first the default; nullptr for a name that is none.
const Target* findtarget(std::string_view name);
const Target& defaulttarget();
// The target whose packed files' names end as `out` does (".exe", ".html",
// ".htm", in any case); nullptr for a name that asks for none.
const Target* namedtarget(std::string_view out);
// Whether `out` is a fitting name for a file of `target`.
bool fitsname(const Target& target, std::string_view out);

// Every target, the default first.
std::span<const Target> targetlist();
// The names of the targets as a help text says them: "linux, windows or web".
std::string targetnames();
// Every target, one per line: its name, what it runs on and the stub that
// the packer at `packerpath` has for it (or that it has none).
std::string listtargets(const std::string& packerpath);

// The stub of a target that the packer at `packerpath` has; "" for none.
std::string stubpath(const Target& target, const std::string& packerpath);
// The folders where a program finds them, in order: lib/selfshow/ beside
// it (in the build), then beside its bin/ (installed).
std::vector<std::string> libdirs(const std::string& programpath);
// The media module (tools/media/media.h) that the program at `programpath`
// has, found as the stubs are; "" for none.
constexpr std::string_view medianame = "selfshow-media.so";
std::string mediapath(const std::string& programpath);

// The target that the viewer stub in `bytes` is for, as its mark
// (stubmark.h) names it; "" when it carries no mark: not a viewer stub.
std::string stubtarget(std::span<const uint8_t> bytes);
// The version the mark names; "" for a stub whose mark names none.
std::string stubversion(std::span<const uint8_t> bytes);

} // namespace tools
