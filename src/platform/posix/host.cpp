// The host side on Linux and other POSIX systems (host.h): the own file
// from /proc/self/exe, files through open and pread, the console through
// the C library's streams, the monotonic clock, the stores' memory mapped
// in huge pages where the kernel offers them.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host.h"

namespace pc::host {

namespace {

uint16_t doserror(int err)
{
    switch (err) {
    case ENOENT: return hostFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return hostPathNotFound;
    case EMFILE:
    case ENFILE: return hostTooManyOpenFiles;
    default: return hostAccessDenied;
    }
}

} // namespace

std::string ownpath()
{
    std::string path(4096, '\0');
    while (true) {
        ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
        if (n < 0) return "";
        if (static_cast<size_t>(n) < path.size()) {
            path.resize(static_cast<size_t>(n));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::vector<std::string> arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

bool desktop()
{
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (display && *display) || (wayland && *wayland);
}

uint16_t openread(const std::string& path, File& file, uint64_t& size)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return doserror(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return hostAccessDenied;
    }
    file = fd;
    size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
    return 0;
}

int64_t readat(File file, void* buffer, uint32_t count, uint64_t position)
{
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t got = 0;
    while (got < count) {
        ssize_t r = ::pread(static_cast<int>(file), out + got, count - got, static_cast<off_t>(position + got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        got += static_cast<uint32_t>(r);
    }
    return got;
}

void close(File file)
{
    if (file != nofile) ::close(static_cast<int>(file));
}

bool makefolders(const std::string& path, std::string& reason)
{
    // Every folder on the way, then the folder itself.
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        if (::mkdir(path.substr(0, i).c_str(), 0777) != 0 && errno != EEXIST && i == path.size()) {
            reason = std::strerror(errno);
            return false;
        }
    }
    struct stat st {};
    bool there = ::stat(path.c_str(), &st) == 0;
    if (there && S_ISDIR(st.st_mode)) return true;
    reason = std::strerror(there ? ENOTDIR : errno);
    return false;
}

bool writefile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& reason)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    int error = 0;
    for (size_t done = 0; done < bytes.size() && error == 0;) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n == 0)
            error = EIO;
        else if (errno != EINTR)
            error = errno;
    }
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0) return true;
    if (regular) ::unlink(path.c_str());
    reason = std::strerror(error);
    return false;
}

void writeout(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void flushout() { std::fflush(stdout); }

void writeerror(std::string_view line) { std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data()); }

std::string readline()
{
    std::string line;
    char* buffer = nullptr;
    size_t capacity = 0;
    ssize_t n = ::getline(&buffer, &capacity, stdin);
    if (n > 0) line.assign(buffer, static_cast<size_t>(n));
    std::free(buffer);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

uint64_t microseconds()
{
    auto t = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(t).count());
}

uint32_t timeofday()
{
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    auto sub = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    return static_cast<uint32_t>(((tm.tm_hour * 60 + tm.tm_min) * 60 + std::min(tm.tm_sec, 59)) * 1000 + sub);
}

void sleep(uint64_t us) { std::this_thread::sleep_for(std::chrono::microseconds(us)); }

namespace {

// The size of a huge page on x86-64 and arm64 Linux.  Smaller blocks come
// from the C library, larger ones are mapped whole in multiples of it.
constexpr size_t hugepage = size_t{2} << 20;

#ifdef MADV_HUGEPAGE
// Whether the kernel gives transparent huge pages to a mapping that asks
// for them: "always" or "madvise" in its setting, not "never".
bool hugepagesoffered()
{
    static const bool offered = [] {
        char setting[64] = {};
        FILE* f = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
        if (!f) return false;
        const size_t n = std::fread(setting, 1, sizeof setting - 1, f);
        std::fclose(f);
        setting[n] = '\0';
        return std::strstr(setting, "[always]") != nullptr || std::strstr(setting, "[madvise]") != nullptr;
    }();
    return offered;
}

// Set once the first huge page of a mapping took the kernel too long to
// find (it compacts memory on the fault when none is free): later mappings
// take plain pages, whose faults never wait for that.
bool compactionslow = false;
#endif

} // namespace

void* takezeroed(size_t bytes)
{
    if (bytes < hugepage) return std::calloc(bytes, 1);
    // One huge page more than needed, so that a boundary of one lies inside;
    // what lies outside the aligned part is given back at once.
    const size_t length = (bytes + hugepage - 1) / hugepage * hugepage;
    void* mapped = ::mmap(nullptr, length + hugepage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    auto* start = static_cast<uint8_t*>(mapped);
    const size_t head = (hugepage - reinterpret_cast<uintptr_t>(start) % hugepage) % hugepage;
    if (head > 0) ::munmap(start, head);
    if (hugepage - head > 0) ::munmap(start + head + length, hugepage - head);
    uint8_t* memory = start + head;
#ifdef MADV_HUGEPAGE
    // When the kernel refuses, the mapping keeps its plain pages.
    if (hugepagesoffered() && !compactionslow && ::madvise(memory, length, MADV_HUGEPAGE) == 0) {
        // The first write takes the first huge page: zeroing 2 MiB is some
        // tens of microseconds; a millisecond means the kernel compacted.
        const uint64_t before = microseconds();
        *static_cast<volatile uint8_t*>(memory) = 0;
        if (microseconds() - before > 1000) {
            compactionslow = true;
            ::madvise(memory, length, MADV_NOHUGEPAGE);
        }
    }
#endif
    return memory;
}

void giveback(void* memory, size_t bytes)
{
    if (bytes < hugepage) {
        std::free(memory);
    } else if (memory) {
        ::munmap(memory, (bytes + hugepage - 1) / hugepage * hugepage);
    }
}

} // namespace pc::host
