// An X server of the tests' own and the window found, photographed and typed into (xserver.h).
#include "support/xserver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace windowtest {

namespace {

using steady = std::chrono::steady_clock;

bool onpath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

std::string quoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A short pause between two looks at something that has a deadline.
void breather() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

} // namespace

std::string missingtools()
{
    std::string missing;
    for (const char* p : {"Xvfb", "xdotool", "import", "convert", "timeout"})
        if (!onpath(p)) missing += std::string(missing.empty() ? "" : ", ") + p;
    return missing;
}

XServer::XServer(const std::string& screen)
{
    int fds[2];
    if (::pipe(fds) != 0) {
        error = "pipe";
        return;
    }
    pid = ::fork();
    if (pid < 0) {
        error = "fork";
        return;
    }
    if (pid == 0) {
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::close(fds[0]);
        std::string fd = std::to_string(fds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                 "-noreset", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // Xvfb writes the number of the display it took once it is ready.
    std::string number;
    auto deadline = steady::now() + std::chrono::seconds(20);
    while (number.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now()).count();
        pollfd p{fds[0], POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char buffer[32];
        ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        number.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        error = "Xvfb did not start";
        return;
    }
    display = std::atoi(number.c_str());
}

XServer::~XServer()
{
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
}

Background::Background(const std::string& commandline, const std::string& input)
{
    dir = testsupport::tempdir();
    testsupport::writefile(dir + "/in", Bytes(input.begin(), input.end()));
    pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        int in = ::open((dir + "/in").c_str(), O_RDONLY);
        int out = ::open((dir + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open((dir + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execl("/bin/sh", "sh", "-c", commandline.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (pid > 0) ::setpgid(pid, pid);
}

Background::~Background()
{
    if (running()) {
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

bool Background::running()
{
    if (pid <= 0 || status >= 0) return false;
    int s = 0;
    if (::waitpid(pid, &s, WNOHANG) == pid) {
        status = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
        return false;
    }
    return true;
}

int Background::wait(std::chrono::milliseconds timeout)
{
    auto deadline = steady::now() + timeout;
    // A descriptor that becomes readable when the process ends, where the
    // system has them; else a look every few milliseconds.
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    while (running()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now()).count();
        if (left <= 0) break;
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left));
        } else {
            breather();
        }
    }
    if (pidfd >= 0) ::close(pidfd);
    return status;
}

std::string Background::out() const { return slurp(dir + "/out"); }
std::string Background::err() const { return slurp(dir + "/err"); }

testsupport::ProcessRun helper(const XServer& x, const std::string& commandline)
{
    return testsupport::runprocess(x.env() + "timeout 20 " + commandline);
}

std::string findwindow(const XServer& x, const std::string& name, Background& viewer, std::chrono::milliseconds timeout)
{
    auto deadline = steady::now() + timeout;
    while (steady::now() < deadline) {
        auto r = helper(x, "xdotool search --onlyvisible --name " + quoted(name));
        std::string id = r.out.substr(0, r.out.find('\n'));
        if (r.exitcode == 0 && !id.empty()) return id;
        if (!viewer.running()) return "";
        breather();
    }
    return "";
}

std::chrono::milliseconds closedby(const XServer& x, const std::string& key, const std::string& name)
{
    auto since = steady::now();
    if (helper(x, "xdotool key " + key).exitcode != 0) return std::chrono::milliseconds(-1);
    // (no pause between the looks: each takes a few milliseconds itself)
    while (steady::now() < since + std::chrono::seconds(5)) {
        auto r = helper(x, "xdotool search --onlyvisible --name " + quoted(name));
        if (r.exitcode != 0 || r.out.empty())
            return std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - since);
    }
    return std::chrono::milliseconds(-1);
}

std::string windowtitle(const XServer& x, const std::string& id)
{
    std::string t = helper(x, "xdotool getwindowname " + id).out;
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    return t;
}

bool windowsize(const XServer& x, const std::string& id, int& width, int& height)
{
    // WIDTH=..., HEIGHT=... among the lines of --shell
    std::stringstream lines(helper(x, "xdotool getwindowgeometry --shell " + id).out);
    std::string line;
    width = height = -1;
    while (std::getline(lines, line)) {
        if (line.rfind("WIDTH=", 0) == 0) width = std::atoi(line.c_str() + 6);
        if (line.rfind("HEIGHT=", 0) == 0) height = std::atoi(line.c_str() + 7);
    }
    return width > 0 && height > 0;
}

bool readppm(const std::string& bytes, pc::Image& image)
{
    // P6, width, height, 255, one white space, the pixels
    std::istringstream in(bytes);
    std::string magic;
    int w = 0, h = 0, maxval = 0;
    in >> magic >> w >> h >> maxval;
    if (magic != "P6" || w <= 0 || h <= 0 || maxval != 255 || w > 65535 || h > 65535) return false;
    size_t at = static_cast<size_t>(in.tellg()) + 1;
    size_t size = static_cast<size_t>(w) * h * 3;
    if (bytes.size() < at + size) return false;
    image.width = static_cast<uint16_t>(w);
    image.height = static_cast<uint16_t>(h);
    image.rgb.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                     bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
    return true;
}

bool screenshot(const XServer& x, const std::string& id, pc::Image& image)
{
    auto r = helper(x, "import -window " + id + " -depth 8 ppm:-");
    return r.exitcode == 0 && readppm(r.out, image);
}

std::string waitforscreen(const XServer& x, const std::string& id, const pc::Image& want,
                          std::chrono::milliseconds timeout)
{
    auto deadline = steady::now() + timeout;
    std::string last = "no screenshot could be taken";
    while (steady::now() < deadline) {
        pc::Image got;
        if (screenshot(x, id, got)) {
            last = differs(got, want);
            if (last.empty()) return "";
        }
        breather();
    }
    return last;
}

bool typekeys(const XServer& x, const std::string& id, const std::string& keys)
{
    return helper(x, "xdotool windowfocus --sync " + id + " key --delay 40 " + keys).exitcode == 0;
}

bool readpng(const std::string& path, pc::Image& image)
{
    auto r = testsupport::runprocess("timeout 20 convert " + quoted(path) + " -depth 8 ppm:-");
    return r.exitcode == 0 && readppm(r.out, image);
}

pc::Image enlarge(const pc::Image& image, int scale)
{
    pc::Image big;
    big.width = static_cast<uint16_t>(image.width * scale);
    big.height = static_cast<uint16_t>(image.height * scale);
    big.rgb.resize(static_cast<size_t>(big.width) * big.height * 3);
    for (int y = 0; y < big.height; ++y)
        for (int x = 0; x < big.width; ++x)
            std::memcpy(&big.rgb[(static_cast<size_t>(y) * big.width + x) * 3],
                        &image.rgb[(static_cast<size_t>(y / scale) * image.width + x / scale) * 3], 3);
    return big;
}

pc::Image centred(const pc::Image& image, int width, int height)
{
    pc::Image framed;
    framed.width = static_cast<uint16_t>(width);
    framed.height = static_cast<uint16_t>(height);
    framed.rgb.assign(static_cast<size_t>(width) * height * 3, 0);
    int left = (width - image.width) / 2, top = (height - image.height) / 2;
    for (int y = 0; y < image.height; ++y)
        std::memcpy(&framed.rgb[(static_cast<size_t>(y + top) * width + left) * 3],
                    &image.rgb[static_cast<size_t>(y) * image.width * 3], static_cast<size_t>(image.width) * 3);
    return framed;
}

std::string differs(const pc::Image& got, const pc::Image& want)
{
    if (got.width != want.width || got.height != want.height)
        return "size " + std::to_string(got.width) + "x" + std::to_string(got.height) + ", wanted " +
            std::to_string(want.width) + "x" + std::to_string(want.height);
    size_t count = 0, first = 0;
    for (size_t i = 0; i < got.rgb.size(); i += 3)
        if (std::memcmp(&got.rgb[i], &want.rgb[i], 3) != 0 && count++ == 0) first = i / 3;
    if (count == 0) return "";
    auto at = [&](const pc::Image& m) {
        char t[16];
        std::snprintf(t, sizeof t, "%02X%02X%02X", m.rgb[first * 3], m.rgb[first * 3 + 1], m.rgb[first * 3 + 2]);
        return std::string(t);
    };
    return std::to_string(count) + " pixels differ, the first at (" + std::to_string(first % got.width) + ", " +
        std::to_string(first / got.width) + "): " + at(got) + ", wanted " + at(want);
}

} // namespace windowtest
