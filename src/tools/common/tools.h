// Shared by the three tools: where the running executable is, the machine
// settings from the environment, the payload formats and the reading of
// files.  The preparation of payloads (tools/prepare) is the packer's and
// the runner's alone.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.h"

namespace tools {

using Bytes = std::vector<uint8_t>;

// The running executable's own path; "" when unknown.
std::string selfpath();

// The version all three tools report.
std::string version();

// The options every tool has: -h and --help print `usage`, --version the
// program and its version, on standard output; true when `arg` was one.
bool helporversion(const std::string& arg, const char* program, const char* usage);

// Applies SELFSHOW_MACHINE and then the given settings texts over it: a key
// given in the texts replaces the same key of the environment, which is then
// not looked at.  False with a message naming where the fault is.
bool layeredsettings(const std::vector<std::string>& texts, pc::Settings& settings, std::string& error);

// Which of the four payload formats the bytes begin like: "FLI/FLC", "PNG",
// "PPM" or "Targa"; "" for none of them.
std::string payloadformat(const uint8_t* bytes, size_t size);

// `path` made absolute and normal; `path` itself when that fails.
std::string absolutepath(const std::string& path);

// Reads a whole file; false with the reason.
bool readwhole(const std::string& path, Bytes& bytes, std::string& error);

// The files that PAYLOAD arguments name: a file as it is; for a folder, the
// pictures in it (its regular files that are not hidden and whose first
// bytes `ispicture` takes), in the order of their names, numbers in them
// by value ("2.png" before "10.png").  `skipped` gets a folder's other
// files.  False with the reason for a folder that cannot be read or holds
// no picture.
bool payloadfiles(const std::vector<std::string>& arguments, bool (*ispicture)(std::span<const uint8_t> head),
                  std::vector<std::string>& files, std::vector<std::string>& skipped, std::string& error);
// Names in that order: true when `a` comes before `b`.
bool namebefore(const std::string& a, const std::string& b);

// A whole file's bytes, taken once: mapped read-only where the system can
// map the file, else read into memory.
struct FileBytes {
    std::span<const uint8_t> bytes;
    std::shared_ptr<const void> keep; // the mapping or the copy that holds them
};
// Takes the bytes of the regular file at `path`; false with the reason.
bool mapwhole(const std::string& path, FileBytes& file, std::string& error);

// ---- What the tools say
// `text` as it is safe to show on `stream`: where the stream is a terminal,
// every byte that is not printable text (control characters, DEL, the C1
// controls, bytes that are not UTF-8) as \xNN, so that a file's bytes
// cannot command the terminal; elsewhere `text` as it is.  Line ends stay.
std::string shown(std::string_view text, std::FILE* stream);
// "PROGRAM: LINE" and a line end on `stream`, the line shown as above.
void say(std::FILE* stream, std::string_view program, std::string_view line);

// What the tool is doing now, for the message that ends it when the memory
// runs out: "reading PAYLOAD photo.jpg".
void doing(std::string_view what);
// A tool's main: `body` with an end for the memory running out anywhere in
// it (a std::bad_alloc, or the host's memory running out in a run of the
// viewer: see ranoutofmemory), "PROGRAM: out of memory while WHAT" on
// standard error and exit code 1.
int guardedmain(const char* program, const std::function<int()>& body);
// Ends the tool as guardedmain says when a run of the viewer ran out of
// the host's memory.
void ranoutofmemory(const pc::RunEnd& end);

} // namespace tools
