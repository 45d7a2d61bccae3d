// Shared by the three tools: where the running executable is, the machine
// settings from the environment, the payload formats and the reading of
// files.  The preparation of payloads (tools/prepare) is the packer's and
// the runner's alone.
#pragma once

#include <cstdint>
#include <span>
#include <string>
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

} // namespace tools
