// Writing the frames (output.h).
#include "tools/export/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tools::exporting {

namespace {

// Loops because pwrite may take fewer bytes than asked; p, n and at move on together. On false,
// errno holds the reason that writenew reports.
bool writeall(int fd, const uint8_t* p, size_t n, uint64_t at)
{
    while (n > 0) {
        const ssize_t w = ::pwrite(fd, p, n, static_cast<off_t>(at));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return false;
        if (w == 0) {
            // A write of nothing sets no errno, so one is given here for the message, and
            // returning keeps the loop from spinning.
            errno = ENOSPC;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
        at += static_cast<uint64_t>(w);
    }
    return true;
}

} // namespace

std::string writenew(const std::string& path, const Bytes& bytes)
{
    // O_EXCL refuses a name that exists, so the unlink below can only remove a file this call
    // made.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return "cannot write " + path + ": " + std::strerror(errno);
    bool ok = writeall(fd, bytes.data(), bytes.size(), 0);
    // Kept at once, since close and unlink may overwrite errno.
    int saved = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok) return "";
    ::unlink(path.c_str());
    return "cannot write " + path + ": " + std::strerror(saved);
}

bool freespace(const std::string& folder, uint64_t& bytes, uint64_t& block)
{
    struct statvfs fs {};
    if (::statvfs(folder.c_str(), &fs) != 0) return false;
    // f_bavail counts in units of f_frsize; f_bsize stands in when that is 0.
    block = fs.f_frsize ? fs.f_frsize : fs.f_bsize;
    bytes = static_cast<uint64_t>(fs.f_bavail) * block;
    return true;
}

std::string bytestext(uint64_t bytes)
{
    static constexpr const char* units[] = {"bytes", "KB", "MB", "GB", "TB"};
    double v = static_cast<double>(bytes);
    size_t u = 0;
    // Units step by 1000 and stop at TB: 1234567 is divided twice to 1.234567 and reads "1.2 MB".
    while (v >= 1000 && u + 1 < std::size(units)) {
        v /= 1000;
        ++u;
    }
    char text[32];
    if (u == 0)
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    else
        std::snprintf(text, sizeof text, v < 10 ? "%.1f %s" : "%.0f %s", v, units[u]);
    return text;
}

} // namespace tools::exporting
