// How the tools end when they cannot go on: the memory running out, a
// capture that cannot be written; and the bytes of a hostile file kept
// from commanding a terminal.
#include <gtest/gtest.h>

#include <filesystem>

#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "hostile.h"
#include "support/picture.h"
#include "support/pngfiles.h"

using namespace testsupport;
using hostile::limited;
using hostile::packer;
using hostile::runner;
namespace fs = std::filesystem;

namespace {

const Bytes picture = stilltest::targa(stilltest::truecolour(8, 6, 1), 24);

// Out of memory anywhere in the tools: the message says what the tool was
// doing, the exit code is 1 (not an abort).
TEST(Messages, OutOfMemory)
{
    if (hostile::addresssanitizer) GTEST_SKIP() << hostile::nomemoryceiling;
    const std::string dir = tempdir();
    // 6000 x 6000 pixels become 144 MB of RGBA, beyond a ceiling of 128 MB.
    writefile(dir + "/t.png", hostile::transparentpng(6000, 6000));
    const std::string payload = dir + "/t.png";
    struct Case {
        std::string command, err;
    };
    const Case cases[] = {
        {packer(payload + " -o " + dir + "/out"), "selfshow-pack: out of memory while converting " + payload + "\n"},
        {packer("--check " + payload), "selfshow-pack: out of memory while converting " + payload + "\n"},
        {runner(payload), "selfshow-run: out of memory while converting " + payload + "\n"},
    };
    for (const Case& c : cases) {
        const ProcessRun r = runprocess(limited(c.command, 128, 0));
        EXPECT_EQ(r.exitcode, 1) << c.command;
        EXPECT_EQ(r.err, c.err) << c.command;
    }
    EXPECT_FALSE(fs::exists(dir + "/out"));
}

// A capture the machine cannot write ends the run with exit code 1 and the
// system's reason, in the stub and in the runner; a device written to is
// left as it is.
TEST(Messages, CaptureThatCannotBeWritten)
{
    const std::string dir = tempdir();
    writefile(dir + "/p.tga", picture);
    ASSERT_EQ(runprocess(packer(dir + "/p.tga -o " + dir + "/shown")).exitcode, 0);
    const std::string full = hostile::device(dir, "full");
    fs::create_directory(dir + "/shots");
    fs::create_symlink(full, dir + "/shots/000000.png");
    writefile(dir + "/file", Bytes{1});
    struct Case {
        std::string setting, says;
    };
    const Case cases[] = {
        {"shot=" + full, "selfshow: cannot write the capture " + full + ": No space left on device\n"},
        {"shots=" + dir + "/shots",
         "selfshow: cannot write the capture " + dir + "/shots/000000.png: No space left on device; run ended\n"},
        {"shots=" + dir + "/file/shots",
         "selfshow: cannot make the capture folder " + dir + "/file/shots: Not a directory; run ended\n"},
    };
    for (const Case& c : cases) {
        for (const std::string& tool : {dir + "/shown", binary("selfshow-run") + " " + dir + "/p.tga"}) {
            SCOPED_TRACE(tool + " " + c.setting);
            const ProcessRun r = runprocess("SELFSHOW_MACHINE='display=headless " + c.setting + "' " + tool);
            EXPECT_EQ(r.exitcode, 1) << r.err;
            EXPECT_EQ(r.err, c.says);
            struct stat st {};
            ASSERT_EQ(::stat(full.c_str(), &st), 0);
            EXPECT_TRUE(S_ISCHR(st.st_mode));
        }
    }
}

// All that a command writes on a terminal of its own.
std::string onterminal(const std::string& command)
{
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid < 0) throw std::runtime_error("forkpty");
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    ::close(terminal);
    int status = 0;
    waitpid(pid, &status, 0);
    return text;
}

// A PNG with a chunk whose type is ESC [ 2 J (clear the screen).
Bytes escapechunk()
{
    return pngtest::writechunks({pngtest::chunk("IHDR", pngtest::ihdr(2, 2, 8, 2, 0)), pngtest::chunk("\x1b[2J", {}),
                                 pngtest::chunk("IDAT", pngtest::zlibcompress(Bytes(14, 0), 9)),
                                 pngtest::chunk("IEND", {})});
}

// On a terminal the tools show a file's unprintable bytes as \xNN, in
// their own lines and in their copies of the viewer's report; elsewhere
// (and in the viewer's own report, which is the DOS program's) the bytes
// stay as they are.
TEST(Messages, TerminalEscapesFromFiles)
{
    const std::string dir = tempdir();
    writefile(dir + "/esc.png", escapechunk());
    ASSERT_EQ(runprocess(packer("--as-is --force " + dir + "/esc.png -o " + dir + "/shown")).exitcode, 0);
    const std::string chunkreport = "Unrecognized public chunk: ";
    struct Case {
        std::string command;
        bool terminal;
        std::string shows; // a part of what it writes
    };
    const Case cases[] = {
        {packer("--check " + dir + "/esc.png"), true, chunkreport + "\\x1B[2J"},
        {packer(dir + "/esc.png -o " + dir + "/out"), true, chunkreport + "\\x1B[2J"},
        {packer("'" + dir + "/\x1b]0;title\x07.png' -o " + dir + "/out"), true, dir + "/\\x1B]0;title\\x07.png"},
        {"SELFSHOW_MACHINE=display=headless " + dir + "/shown </dev/null", true, chunkreport + "\x1b[2J"},
        {packer("--check " + dir + "/esc.png"), false, chunkreport + "\x1b[2J"},
        {packer(dir + "/esc.png -o " + dir + "/out 2>&1"), false, chunkreport + "\x1b[2J"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const std::string text = c.terminal ? onterminal(c.command) : runprocess(c.command).out;
        EXPECT_NE(text.find(c.shows), std::string::npos) << text;
        const bool raw = c.shows.find('\x1b') != std::string::npos;
        EXPECT_EQ(text.find('\x1b') != std::string::npos, raw) << text;
    }
    EXPECT_FALSE(fs::exists(dir + "/out"));
}

} // namespace
