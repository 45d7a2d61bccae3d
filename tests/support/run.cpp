// In-process runs of the viewer and runs of the real binaries (run.h).
#include "support/run.h"

#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "startup/entry.h"
#include "tools/common/stubmark.h"

namespace testsupport {

namespace {

// The executable part of an in-process own file: anything will do, since
// only the trailer and what it points at are read.
Bytes stubbytes()
{
    Bytes stub = {'M', 'Z'};
    for (int i = 0; i < 62; ++i) stub.push_back(static_cast<uint8_t>(i * 7));
    return stub;
}

} // namespace

Bytes pack(const Bytes& stub, const Bytes& payload)
{
    Bytes out = stub;
    out.insert(out.end(), payload.begin(), payload.end());
    auto offset = static_cast<uint32_t>(stub.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(offset >> (8 * i)));
    return out;
}

namespace {

// Runs `program` on a headless machine with `ownfile` as the program's own
// file, its output captured and `input` as its standard input.
void runheadless(RunResult& result, std::vector<std::string> params, const Bytes& ownfile, const std::string& machine,
                 const std::string& input, const std::function<void()>& program,
                 std::function<void(const pc::Image&)> sink = nullptr)
{
    pc::Settings settings;
    std::string error;
    if (!pc::parsesettings("display=headless " + machine, settings, error))
        throw std::invalid_argument("bad machine settings: " + error);
    pc::Machine pcm(settings, std::move(params));
    pcm.ownfile(ownfile);
    pcm.input(input);
    pcm.captureoutput(true);
    pcm.quiet(true);
    if (sink) pcm.onpresent(std::move(sink));
    pcm.run(program);
    static_cast<pc::RunEnd&>(result) = pcm.lastrun();
    result.card = pcm.card();
    result.screen = pcm.screenshot();
}

} // namespace

ViewerRun runownfile(const Bytes& ownfile, const std::vector<std::string>& switches, const std::string& machine,
                     const std::string& input)
{
    std::vector<std::string> params = {ownpath};
    params.insert(params.end(), switches.begin(), switches.end());
    ViewerRun result;
    runheadless(result, std::move(params), ownfile, machine, input, selfshow::viewermain,
                [&](const pc::Image& image) { result.frames.push_back(image); });
    return result;
}

ViewerRun runviewer(const Bytes& payload, const std::vector<std::string>& switches, const std::string& machine,
                    const std::string& input)
{
    return runownfile(pack(stubbytes(), payload), switches, machine, input);
}

ProgramRun runprogram(const std::function<void()>& body, const Bytes& ownfile, const std::string& machine,
                      const std::string& input)
{
    ProgramRun result;
    runheadless(result, {ownpath}, ownfile, machine, input, body);
    return result;
}

ProcessRun runprocess(const std::string& commandline, const std::string& input)
{
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        execl("/bin/sh", "sh", "-c", commandline.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    fcntl(in[1], F_SETFL, O_NONBLOCK);

    ProcessRun result;
    size_t written = 0;
    bool inopen = true;
    if (input.empty()) {
        close(in[1]);
        inopen = false;
    }
    bool outopen = true, erropen = true;
    char buffer[65536];
    while (outopen || erropen) {
        pollfd fds[3];
        int n = 0;
        if (outopen) fds[n++] = {out[0], POLLIN, 0};
        if (erropen) fds[n++] = {err[0], POLLIN, 0};
        if (inopen) fds[n++] = {in[1], POLLOUT, 0};
        if (poll(fds, static_cast<nfds_t>(n), -1) < 0) break;
        for (int i = 0; i < n; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == in[1]) {
                ssize_t w = ::write(in[1], input.data() + written, input.size() - written);
                if (w > 0) written += static_cast<size_t>(w);
                if (w < 0 || written == input.size()) {
                    close(in[1]);
                    inopen = false;
                }
                continue;
            }
            ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
            bool isout = fds[i].fd == out[0];
            if (r <= 0) {
                close(fds[i].fd);
                (isout ? outopen : erropen) = false;
            } else {
                (isout ? result.out : result.err).append(buffer, static_cast<size_t>(r));
            }
        }
    }
    if (inopen) close(in[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitcode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::string binary(const std::string& name) { return std::string(SELFSHOW_BIN_DIR) + "/" + name; }

bool decodepng(const std::string& path, pc::Image& image)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
    png.format = PNG_FORMAT_RGB;
    image.width = static_cast<uint16_t>(png.width);
    image.height = static_cast<uint16_t>(png.height);
    image.rgb.assign(PNG_IMAGE_SIZE(png), 0);
    bool ok = png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr);
    png_image_free(&png);
    return ok;
}

std::string stub(const std::string& name) { return std::string(SELFSHOW_BIN_DIR) + "/lib/selfshow/" + name; }

Bytes fakestub(const std::string& target, size_t size, uint8_t fill)
{
    const std::string mark = std::string(tools::stubmark::prefix) + target + '\0';
    Bytes bytes(std::max(size, mark.size()), fill);
    std::copy(mark.begin(), mark.end(), bytes.begin() + static_cast<std::ptrdiff_t>((bytes.size() - mark.size()) / 2));
    return bytes;
}

std::string upper(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

namespace {

// The folders tempdir made, removed when the test program ends (by the
// process that made them: a child forked by a test leaves them alone).
struct Folders {
    std::mutex lock;
    std::vector<std::filesystem::path> made;
    pid_t owner = getpid();

    ~Folders()
    {
        if (getpid() != owner) return;
        std::error_code ec;
        for (const auto& folder : made) std::filesystem::remove_all(folder, ec);
    }
};

Folders& folders()
{
    static Folders all;
    return all;
}

} // namespace

std::string tempdir()
{
    static std::atomic<int> counter{0};
    auto base = std::filesystem::temp_directory_path() /
        ("selfshow-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base);
    Folders& all = folders();
    const std::lock_guard<std::mutex> hold(all.lock);
    all.made.push_back(base);
    return base.string();
}

void writefile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

Bytes readfile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace testsupport
