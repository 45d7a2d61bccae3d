// Where the packer writes OUT: only over a regular file or where none is,
// never over the tools, their stubs or the payload; a symbolic link only
// with --follow; nothing left behind when a signal ends it while it
// writes; the mode a new file takes under the umask.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "hostile.h"
#include "support/picture.h"

using namespace testsupport;
using hostile::packer;
namespace fs = std::filesystem;

namespace {

const Bytes picture = stilltest::targa(stilltest::truecolour(8, 6, 1), 24);

// What a path is, as far as writing it over would change it.
struct Seen {
    bool there = false;
    mode_t mode = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec changed{};
    bool operator==(const Seen& o) const
    {
        return there == o.there && mode == o.mode && inode == o.inode && size == o.size &&
            changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
};
Seen seen(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    return {true, st.st_mode, st.st_ino, st.st_size, st.st_ctim};
}

std::vector<std::string> names(const std::string& dir)
{
    std::vector<std::string> n;
    for (const auto& e : fs::directory_iterator(dir)) n.push_back(e.path().filename().string());
    std::sort(n.begin(), n.end());
    return n;
}

void makesocket(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
    ::close(fd);
}

// Each kind of OUT: refused with its reason and exit code 2, touching
// nothing (the file, the folder it is in), or written where it may be.
TEST(Out, WrittenOnlyWhereAFileMayBe)
{
    const std::string dir = tempdir();
    writefile(dir + "/p.tga", picture);
    writefile(dir + "/old", Bytes{'o', 'l', 'd'});
    fs::create_directory(dir + "/folder");
    const std::string null = hostile::device(dir, "null");
    ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0644), 0);
    makesocket(dir + "/socket");
    fs::create_symlink(dir + "/old", dir + "/link");
    fs::create_symlink("link", dir + "/linktolink");
    fs::create_symlink(dir + "/new", dir + "/dangling");
    fs::create_symlink(null, dir + "/linktodevice");
    fs::create_symlink(binary("selfshow-pack"), dir + "/linktopacker");
    fs::create_hard_link(dir + "/p.tga", dir + "/hardlink");
    struct Case {
        std::string out, options;
        int exitcode;
        std::string says;    // on standard error ("" for none)
        std::string written; // the file that gets the packed bytes, for exit code 0
    };
    const Case cases[] = {
        {null, "", 2, "is a device: only a new file or a regular one is written", ""},
        {dir + "/fifo", "", 2, "is a named pipe (FIFO)", ""},
        {dir + "/socket", "", 2, "is a socket", ""},
        {dir + "/folder", "", 2, "is a folder", ""},
        {dir + "/link", "", 2, "is a symbolic link (--follow writes the file it leads to)", ""},
        {dir + "/link", "--follow", 0, "", dir + "/old"},
        {dir + "/linktolink", "--follow", 0, "", dir + "/old"},
        {dir + "/dangling", "--follow", 0, "", dir + "/new"},
        {dir + "/linktodevice", "--follow", 2, "leads to " + null + ", which is a device", ""},
        {dir + "/linktopacker", "--follow", 2, "which is this program itself", ""},
        {binary("selfshow-pack"), "", 2, "is this program itself", ""},
        {binary("selfshow-run"), "", 2, "is the tool selfshow-run itself", ""},
        {stub("selfshow"), "", 2, "is the stub itself", ""},
        {stub("selfshow-media.so"), "", 2, "is the media module itself", ""},
        {dir + "/hardlink", "", 2, "is PAYLOAD itself", ""},
        {dir + "/no/out", "", 2, "no folder " + dir + "/no", ""},
        {dir + "/old/out", "", 2, dir + "/old is not a folder", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out + " " + c.options);
        const std::vector<std::string> before = names(dir);
        const Seen was = seen(c.out), waswritten = seen(c.written);
        const ProcessRun r = runprocess(packer(dir + "/p.tga -o " + c.out + " " + c.options));
        EXPECT_EQ(r.exitcode, c.exitcode) << r.err;
        if (c.exitcode != 0) {
            EXPECT_EQ(r.err.rfind("selfshow-pack: OUT " + c.out, 0), 0u) << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
            EXPECT_TRUE(seen(c.out) == was);
            EXPECT_EQ(names(dir), before);
            continue;
        }
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(readfile(c.written), pack(readfile(stub("selfshow")), picture));
        EXPECT_FALSE(seen(c.written) == waswritten);
        EXPECT_TRUE(fs::is_symlink(c.out)); // the link stays, leading to the new file
        fs::remove(c.written);
        writefile(dir + "/old", Bytes{'o', 'l', 'd'});
    }
    EXPECT_EQ(readfile(dir + "/p.tga"), picture);
    struct stat st {};
    ASSERT_EQ(::stat(null.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// SIGINT, SIGTERM and SIGHUP while OUT is written: the packer ends by the
// signal, the old OUT is as it was and no temporary file is left.
TEST(Out, ASignalLeavesTheOldFile)
{
    const std::string dir = tempdir();
    // A payload large enough that its writing is under way when the
    // temporary file appears (a sparse file: quick to make and to read).
    hostile::sparsefile(dir + "/big", {}, 256u << 20);
    const Bytes old = {'o', 'l', 'd'};
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        writefile(dir + "/out", old);
        const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, dir.c_str(), IN_CREATE), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The signals with their default actions, as at a terminal.
            for (int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            const std::string tool = binary("selfshow-pack"), in = dir + "/big", out = dir + "/out";
            execl(tool.c_str(), tool.c_str(), "--as-is", "--force", in.c_str(), "-o", out.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        // Waits for the temporary file beside OUT, or for the packer's end.
        bool appeared = false;
        int status = 0;
        while (!appeared) {
            pollfd p{watch, POLLIN, 0};
            ::poll(&p, 1, 100);
            alignas(inotify_event) char events[4096];
            for (ssize_t n = ::read(watch, events, sizeof events), at = 0; n > 0 && at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(events + at);
                appeared = appeared || (e->len > 0 && std::string(e->name).rfind("out.", 0) == 0);
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
            if (!appeared && waitpid(pid, &status, WNOHANG) == pid) break;
        }
        ::close(watch);
        ASSERT_TRUE(appeared) << "the packer ended before it wrote: " << status;
        ::kill(pid, signal);
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(names(dir), (std::vector<std::string>{"big", "out"}));
        EXPECT_EQ(readfile(dir + "/out"), old);
    }
}

// OUT takes the mode a new file gets under the umask: an executable 0777
// less it, a page 0666 less it.
TEST(Out, TakesTheModeOfTheUmask)
{
    const std::string dir = tempdir();
    writefile(dir + "/p.tga", picture);
    writefile(dir + "/page.html", hostile::fakepage());
    struct Case {
        const char* umask;
        std::string target;
        mode_t mode;
    };
    const Case cases[] = {
        {"077", "", 0700},
        {"022", "", 0755},
        {"027", "", 0750},
        {"077", "--target web --stub " + dir + "/page.html", 0600},
        {"022", "--target web --stub " + dir + "/page.html", 0644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.umask) + " " + c.target);
        fs::remove(dir + "/out");
        const ProcessRun r = runprocess("umask " + std::string(c.umask) + " && " +
                                        packer(dir + "/p.tga -o " + dir + "/out " + c.target));
        ASSERT_EQ(r.exitcode, 0) << r.err;
        struct stat st {};
        ASSERT_EQ(::stat((dir + "/out").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
    }
}

} // namespace
