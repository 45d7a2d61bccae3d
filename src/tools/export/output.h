// Where a pass writes: OUT through a temporary file beside it and a rename
// (so that a failure leaves no half-written OUT and an old one stays whole),
// and the frames of --frames as whole files; every failure with the
// system's reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tools::exporting {

using Bytes = std::vector<uint8_t>;

// "" when `out` may be written: it does not exist yet or is a regular file
// other than `payload`; else why not.
std::string writable(const std::string& out, const std::string& payload);

class Outfile {
public:
    // Opens a temporary file beside `path`; error() says why when it cannot.
    explicit Outfile(std::string path);
    ~Outfile(); // removes the temporary file unless commit() has renamed it
    Outfile(const Outfile&) = delete;
    Outfile& operator=(const Outfile&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }
    // The temporary file's own path, for a library that opens it itself.
    const std::string& temppath() const { return temp_; }

    // Writes at the current position and moves it on; false (error() set)
    // when the system refuses.
    bool write(const void* data, size_t size);
    bool write(const Bytes& bytes) { return write(bytes.data(), bytes.size()); }
    bool seek(uint64_t position);
    uint64_t position() const { return position_; }
    uint64_t size() const { return size_; }

    // Gives the file the mode a new file gets (0666 less the umask) and
    // renames it to the path; false with error() when that fails.
    bool commit();

private:
    bool failed(const char* what);
    std::string path_, temp_, error_;
    int fd_ = -1;
    uint64_t position_ = 0, size_ = 0;
};

// Writes a new file whole: "" or "cannot write PATH: reason" (a part
// written is removed).
std::string writenew(const std::string& path, const Bytes& bytes);

// Bytes free to an unprivileged user on the file system of `folder`, and its
// block size; false when it cannot be told.
bool freespace(const std::string& folder, uint64_t& bytes, uint64_t& block);

// A byte count for people: "812 KB", "1.2 GB".
std::string bytestext(uint64_t bytes);

} // namespace tools::exporting
