// Writing a tool's file (outfile.h).
#include "tools/common/outfile.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/common/targets.h"
#include "tools/common/tools.h"

namespace tools {

namespace {

std::string folderof(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// What a file that is not a regular one is, for a refusal; "" for a
// regular file.
const char* kindof(mode_t mode)
{
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISFIFO(mode)) return "a named pipe (FIFO)";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
    return S_ISREG(mode) ? "" : "not a regular file";
}

// The file a chain of symbolic links leads to (which need not exist);
// false with errno set when the chain is too long or a link cannot be read.
bool followlinks(std::string& path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) return false;
        target.resize(static_cast<size_t>(n));
        path = target.front() == '/' ? target : folderof(path) + "/" + target;
    }
    errno = ELOOP;
    return false;
}

// The files no tool may write over: the running tool, the tools beside it,
// the stubs they pack with and their media module.
std::vector<Kept> toolfiles()
{
    std::vector<Kept> files;
    const std::string self = selfpath();
    if (self.empty()) return files;
    files.push_back({self, "this program"});
    for (const char* tool : {"selfshow-pack", "selfshow-run"})
        files.push_back({folderof(self) + "/" + tool, std::string("the tool ") + tool});
    for (const Target& t : targetlist()) {
        const std::string stub = stubpath(t, self);
        if (!stub.empty()) files.push_back({stub, "the viewer stub for " + std::string(t.name)});
    }
    if (const std::string media = mediapath(self); !media.empty()) files.push_back({media, "the media module"});
    return files;
}

bool sameinode(const struct stat& a, const std::string& path)
{
    struct stat b {};
    return ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// ---- The temporary file while it is written, and the signals that remove it
constexpr int endsignals[] = {SIGINT, SIGTERM, SIGHUP};
char temppath[PATH_MAX + 8];
volatile std::sig_atomic_t temparmed = 0;
struct sigaction previous[std::size(endsignals)];
bool handled[std::size(endsignals)];

extern "C" void removetemp(int signal)
{
    // Only what a signal handler may call: unlink, signal and raise.
    if (temparmed) ::unlink(temppath);
    temparmed = 0;
    std::signal(signal, SIG_DFL);
    std::raise(signal); // delivered with its default action when this returns
}

} // namespace

bool writeall(int fd, std::span<const uint8_t> bytes)
{
    const uint8_t* p = bytes.data();
    size_t n = bytes.size();
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = EIO;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

void removetempnow()
{
    if (temparmed) ::unlink(temppath);
    temparmed = 0;
}

namespace {

// Blocks the signals (true) or lets them through again, as before.
void holdsignals(bool hold, sigset_t& saved)
{
    if (hold) {
        sigset_t set;
        sigemptyset(&set);
        for (int s : endsignals) sigaddset(&set, s);
        ::sigprocmask(SIG_BLOCK, &set, &saved);
    } else {
        ::sigprocmask(SIG_SETMASK, &saved, nullptr);
    }
}

// With the signals held: the handlers on, for signals that are not ignored
// (a tool started with nohup keeps its SIGHUP ignored).
void armtemp()
{
    temparmed = 1;
    for (size_t i = 0; i < std::size(endsignals); ++i) {
        struct sigaction now {};
        now.sa_handler = removetemp;
        sigemptyset(&now.sa_mask);
        handled[i] = ::sigaction(endsignals[i], nullptr, &previous[i]) == 0 && previous[i].sa_handler != SIG_IGN &&
            ::sigaction(endsignals[i], &now, nullptr) == 0;
    }
}

void disarmtemp()
{
    for (size_t i = 0; i < std::size(endsignals); ++i)
        if (handled[i]) ::sigaction(endsignals[i], &previous[i], nullptr);
    temparmed = 0;
}

mode_t newfilemode(bool executable)
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return (executable ? 0777 : 0666) & ~mask;
}

} // namespace

std::string outplace(std::string_view name, const std::string& out, bool follow, const std::vector<Kept>& kept,
                     std::string& place)
{
    const std::string named = std::string(name) + " " + out;
    place = out;
    struct stat st {};
    if (::lstat(out.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (!follow) return named + " is a symbolic link (--follow writes the file it leads to)";
        if (!followlinks(place)) return named + ": cannot follow its symbolic link: " + std::strerror(errno);
    }
    const std::string target = place == out ? named : named + " leads to " + place + ", which";
    if (::lstat(place.c_str(), &st) == 0) {
        if (const char* kind = kindof(st.st_mode); *kind)
            return target + " is " + kind + ": only a new file or a regular one is written";
        for (const std::vector<Kept>& files : {kept, toolfiles()})
            for (const Kept& k : files)
                if (sameinode(st, k.path)) return target + " is " + k.what + " itself";
    } else if (errno != ENOENT && errno != ENOTDIR) {
        return named + ": " + std::strerror(errno);
    }
    const std::string folder = folderof(place);
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0) return named + ": no folder " + folder + ": " + std::strerror(errno);
    if (!S_ISDIR(dir.st_mode)) return named + ": " + folder + " is not a folder";
    if (::access(folder.c_str(), W_OK) != 0)
        return named + ": cannot write into the folder " + folder + ": " + std::strerror(errno);
    return "";
}

std::string writeout(const std::string& place, bool executable, const std::function<std::string(const Put&)>& fill)
{
    const std::string temp = place + ".XXXXXX";
    if (temp.size() >= sizeof temppath) return "cannot write " + place + ": " + std::strerror(ENAMETOOLONG);
    sigset_t saved;
    holdsignals(true, saved);
    std::memcpy(temppath, temp.c_str(), temp.size() + 1);
    const int fd = ::mkstemp(temppath);
    const int made = errno;
    if (fd >= 0) armtemp();
    holdsignals(false, saved);
    if (fd < 0) return "cannot write " + place + ": " + std::strerror(made);

    int failure = 0;
    auto fail = [&](int error) {
        if (failure == 0) failure = error != 0 ? error : EIO;
    };
    std::string reason;
    try {
        reason = fill([&](std::span<const uint8_t> bytes) {
            if (failure != 0) return false;
            if (!writeall(fd, bytes)) fail(errno);
            return failure == 0;
        });
    } catch (...) {
        ::close(fd);
        holdsignals(true, saved);
        ::unlink(temppath);
        disarmtemp();
        holdsignals(false, saved);
        throw;
    }
    if (failure == 0 && reason.empty() && ::fchmod(fd, newfilemode(executable)) != 0) fail(errno);
    if (::close(fd) != 0) fail(errno);

    // Renamed into place only over what may be written over: the place may
    // have changed since it was looked at.
    holdsignals(true, saved);
    struct stat st {};
    if (failure == 0 && reason.empty() && ::lstat(place.c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
        !S_ISLNK(st.st_mode))
        reason = std::string("cannot write ") + place + ": it has become " + kindof(st.st_mode);
    if (failure == 0 && reason.empty() && ::rename(temppath, place.c_str()) != 0) fail(errno);
    if (failure != 0 || !reason.empty()) ::unlink(temppath);
    disarmtemp();
    holdsignals(false, saved);
    if (failure != 0) return "cannot write " + place + ": " + std::strerror(failure);
    return reason;
}

std::string writeout(const std::string& place, bool executable, std::span<const std::span<const uint8_t>> pieces)
{
    return writeout(place, executable, [&](const Put& put) {
        for (std::span<const uint8_t> piece : pieces)
            if (!put(piece)) break;
        return std::string();
    });
}

} // namespace tools
