// The packer and the runner as their users meet them: arguments, refusals,
// exit codes, the bytes of a packed file, the trial on the viewer, the
// frames, and the lines the tools add after a run.
#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/stat.h>

#include <filesystem>

#include "support/animfixtures.h"
#include "support/picture.h"
#include "support/run.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// A picture the viewer shows: 320x200x24 on the default card.
const Bytes picture = stilltest::targa(stilltest::truecolour(8, 6, 1), 24);
// One that no card can hold: a 3000x3000 true-colour picture needs 26 MB.
Bytes bigpicture() { return stilltest::targa(stilltest::truecolour(3000, 3000, 2), 24); }

std::string packer(const std::string& args) { return binary("selfshow-pack") + " " + args; }
std::string run(const std::string& args)
{
    return "SELFSHOW_MACHINE=display=headless " + binary("selfshow-run") + " " + args;
}
// Without a display and without SELFSHOW_MACHINE, as on a server.
std::string nodisplay(const std::string& machine)
{
    return "env -u DISPLAY -u WAYLAND_DISPLAY" +
        (machine.empty() ? " -u SELFSHOW_MACHINE" : " SELFSHOW_MACHINE='" + machine + "'") + " ";
}

size_t entries(const std::string& dir) { return static_cast<size_t>(std::distance(fs::directory_iterator(dir), {})); }

TEST(Pack, WritesStubPayloadAndOffset)
{
    std::string dir = tempdir();
    Bytes stub = fakestub();
    writefile(dir + "/stub", stub);
    writefile(dir + "/p.tga", picture);
    ProcessRun r = runprocess(packer("--as-is " + dir + "/p.tga -o " + dir + "/out --stub " + dir + "/stub"));
    EXPECT_EQ(r.exitcode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    Bytes expected = stub;
    expected.insert(expected.end(), picture.begin(), picture.end());
    for (uint8_t b : {uint8_t{64}, uint8_t{0}, uint8_t{0}, uint8_t{0}}) expected.push_back(b);
    EXPECT_EQ(readfile(dir + "/out"), expected);
    struct stat st {};
    ASSERT_EQ(stat((dir + "/out").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    // nothing else is left beside it
    EXPECT_EQ(entries(dir), 3u);
}

TEST(Pack, ReplacesAnExistingFileThroughARename)
{
    std::string dir = tempdir();
    writefile(dir + "/stub", fakestub());
    writefile(dir + "/p.tga", picture);
    writefile(dir + "/out", Bytes{'o', 'l', 'd'});
    fs::create_hard_link(dir + "/out", dir + "/keep");
    ProcessRun r = runprocess(packer("--stub " + dir + "/stub -o " + dir + "/out " + dir + "/p.tga"));
    EXPECT_EQ(r.exitcode, 0) << r.err;
    EXPECT_EQ(readfile(dir + "/keep"), (Bytes{'o', 'l', 'd'})); // the old file was not written into
    EXPECT_EQ(readfile(dir + "/out").size(), 64u + picture.size() + 4);
}

TEST(Pack, TargetsTakeTheirStubs)
{
    std::string dir = tempdir();
    writefile(dir + "/p.tga", picture);
    for (const char* target : {"", "linux", "windows"}) {
        SCOPED_TRACE(target);
        std::string file = std::string(target) == "windows" ? "selfshow.exe" : "selfshow";
        if (!fs::exists(stub(file))) continue; // a build without the Windows stub
        std::string out = dir + "/out" + target;
        std::string choice = *target ? std::string("--target ") + target + " " : "";
        ProcessRun r = runprocess(packer(choice + dir + "/p.tga -o " + out));
        EXPECT_EQ(r.exitcode, 0) << r.err;
        Bytes viewer = readfile(stub(file));
        Bytes packed = readfile(out);
        ASSERT_EQ(packed.size(), viewer.size() + picture.size() + 4);
        EXPECT_TRUE(std::equal(viewer.begin(), viewer.end(), packed.begin()));
        uint32_t offset = packed[packed.size() - 4] | (packed[packed.size() - 3] << 8) |
            (packed[packed.size() - 2] << 16) | (static_cast<uint32_t>(packed[packed.size() - 1]) << 24);
        EXPECT_EQ(offset, viewer.size());
    }
    ProcessRun r = runprocess(packer("--list-targets"));
    EXPECT_EQ(r.exitcode, 0);
    EXPECT_NE(r.out.find("linux   x86-64 Linux with glibc 2.34 or later: " + stub("selfshow") + "\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("windows x86-64 Windows"), std::string::npos) << r.out;
}

TEST(Pack, FindsTheStubsInstalledOrNone)
{
    // Installed: bin/selfshow-pack finds lib/selfshow/ beside bin/.
    std::string dir = tempdir();
    fs::create_directories(dir + "/bin");
    fs::create_directories(dir + "/lib/selfshow");
    fs::copy_file(binary("selfshow-pack"), dir + "/bin/selfshow-pack");
    writefile(dir + "/lib/selfshow/selfshow", fakestub("linux", 10));
    writefile(dir + "/p.tga", picture);
    ProcessRun r = runprocess(dir + "/bin/selfshow-pack " + dir + "/p.tga -o " + dir + "/out");
    EXPECT_EQ(r.exitcode, 0) << r.err;
    EXPECT_EQ(readfile(dir + "/out"), pack(fakestub("linux", 10), picture));
    r = runprocess(dir + "/bin/selfshow-pack --list-targets");
    EXPECT_EQ(r.out,
              "linux   x86-64 Linux with glibc 2.34 or later: " + dir +
                  "/lib/selfshow/selfshow\n"
                  "windows x86-64 Windows, Vista or later: no stub in this build\n"
                  "web     a web browser (one HTML file): no stub in this build\n");
    // Without its stub a target is refused.
    r = runprocess(dir + "/bin/selfshow-pack --target windows " + dir + "/p.tga -o " + dir + "/out.exe");
    EXPECT_EQ(r.exitcode, 2);
    EXPECT_NE(r.err.find("no stub for the target windows"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir + "/out.exe"));
}

// The web target's stub is the viewer's page: the payload goes in at its one
// mark as base64, and the page is readable by all.
TEST(Pack, PutsThePayloadIntoThePageAtItsMark)
{
    std::string dir = tempdir();
    const std::string head = "<html><script id=p>", tail = "</script></html>\n";
    struct Case {
        std::string stub, payload;
        int exitcode;
        std::string base64; // of the payload in the page; refused when the exit code is not 0
    };
    const std::string mark = "@SELFSHOW_PAYLOAD@";
    const Case cases[] = {
        {head + mark + tail, "A", 0, "QQ=="},
        {head + mark + tail, "AB", 0, "QUI="},
        {head + mark + tail, "ABC", 0, "QUJD"},
        {head + mark + tail, std::string("\x89PNG\r\n\x1a\n\xff", 9), 0, "iVBORw0KGgr/"},
        {head + tail, "ABC", 2, ""},
        {head + mark + mark + tail, "ABC", 2, ""},
    };
    for (const Case& c : cases) {
        writefile(dir + "/stub.html", Bytes(c.stub.begin(), c.stub.end()));
        writefile(dir + "/payload", Bytes(c.payload.begin(), c.payload.end()));
        fs::remove(dir + "/out.html");
        ProcessRun r =
            runprocess(binary("selfshow-pack") + " " + dir + "/payload --as-is --force --target web --stub " + dir +
                       "/stub.html -o " + dir + "/out.html");
        EXPECT_EQ(r.exitcode, c.exitcode) << c.stub << ": " << r.err;
        if (c.exitcode != 0) {
            EXPECT_FALSE(fs::exists(dir + "/out.html")) << c.stub;
            EXPECT_NE(r.err.find(mark + " once"), std::string::npos) << r.err;
            continue;
        }
        Bytes page = readfile(dir + "/out.html");
        EXPECT_EQ(std::string(page.begin(), page.end()), head + c.base64 + tail);
        EXPECT_EQ(fs::status(dir + "/out.html").permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    }
}

// A payload that shrinks by a tenth or more (an animation) goes in as "gz:"
// and the base64 of a gzip stream of it; one that does not (a PNG, which is
// compressed already) as it is.
TEST(Pack, PutsAPayloadThatShrinksIntoThePageCompressed)
{
    std::string dir = tempdir();
    const std::string head = "<html><script id=p>", tail = "</script></html>\n";
    const std::string stub = head + "@SELFSHOW_PAYLOAD@" + tail;
    writefile(dir + "/stub.html", Bytes(stub.begin(), stub.end()));
    Bytes payload;
    for (uint32_t i = 0; i < 50000; ++i) payload.push_back(static_cast<uint8_t>(i % 97 < 60 ? 7 : i * 13));
    writefile(dir + "/payload", payload);
    ProcessRun r = runprocess(binary("selfshow-pack") + " " + dir + "/payload --as-is --force --target web --stub " +
                              dir + "/stub.html -o " + dir + "/out.html");
    ASSERT_EQ(r.exitcode, 0) << r.err;
    const Bytes page = readfile(dir + "/out.html");
    const std::string text(page.begin(), page.end());
    ASSERT_EQ(text.compare(0, head.size() + 3, head + "gz:"), 0) << text.substr(0, 60);
    ASSERT_EQ(text.compare(text.size() - tail.size(), tail.size(), tail), 0);
    const std::string b64 = text.substr(head.size() + 3, text.size() - head.size() - 3 - tail.size());
    Bytes gz;
    uint32_t bits = 0, count = 0;
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (char c : b64) {
        if (c == '=') break;
        bits = (bits << 6) | static_cast<uint32_t>(alphabet.find(c));
        count += 6;
        if (count >= 8) {
            count -= 8;
            gz.push_back(static_cast<uint8_t>(bits >> count));
        }
    }
    EXPECT_LT(gz.size(), payload.size() / 2);
    Bytes back(payload.size() + 16);
    z_stream z{};
    ASSERT_EQ(inflateInit2(&z, 16 + MAX_WBITS), Z_OK); // a gzip stream
    z.next_in = gz.data();
    z.avail_in = static_cast<uInt>(gz.size());
    z.next_out = back.data();
    z.avail_out = static_cast<uInt>(back.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    back.resize(z.total_out);
    inflateEnd(&z);
    EXPECT_TRUE(back == payload);
}

TEST(Pack, Refusals)
{
    std::string dir = tempdir();
    writefile(dir + "/stub", fakestub());
    writefile(dir + "/p.tga", picture);
    fs::create_directory(dir + "/folder");
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0); // not waited for: nothing writes into it
    // Files that are not viewer stubs: text, a program of ours that is no
    // stub, nothing, the mark cut short, and stubs of the other target.
    writefile(dir + "/passwd", Bytes{'r', 'o', 'o', 't', ':', 'x', ':', '0', '\n'});
    writefile(dir + "/empty", Bytes{});
    Bytes cut = fakestub("linux", 40);
    cut.resize(20);
    writefile(dir + "/cut", cut);
    writefile(dir + "/windows.exe", fakestub("windows"));
    const std::string out = " -o " + dir + "/out";
    struct Case {
        std::string args;
        std::string says; // part of the message on standard error
    };
    const Case cases[] = {
        {"", "PAYLOAD"},
        {dir + "/p.tga", "OUT"},
        {dir + "/p.tga -o", "-o"},
        {"-o " + dir + "/out", "PAYLOAD"},
        {dir + "/missing.tga" + out, "missing.tga"},
        {dir + "/folder" + out, "folder"},
        {dir + "/fifo" + out, "fifo: cannot read it: it is not a regular file"},
        {dir + "/p.tga" + out + " --stub " + dir + "/fifo", "fifo: it is not a regular file"},
        {dir + "/p.tga" + out + " --stub " + dir + "/nostub", "nostub"},
        {dir + "/p.tga -o " + dir + "/stub --stub " + dir + "/stub", "stub itself"},
        {dir + "/p.tga -o " + dir + "/p.tga --stub " + dir + "/stub", "PAYLOAD itself"},
        {dir + "/p.tga" + out + " --fast", "--fast"},
        {dir + "/p.tga" + out + " --target dos", "unknown target dos"},
        {dir + "/p.tga" + out + " --target", "--target"},
        {dir + "/p.tga" + out + " --stub /etc/passwd", "/etc/passwd is not a viewer stub"},
        {dir + "/p.tga" + out + " --stub " + dir + "/passwd", "passwd is not a viewer stub"},
        {dir + "/p.tga" + out + " --stub " + binary("selfshow-pack"), "selfshow-pack is not a viewer stub"},
        {dir + "/p.tga" + out + " --stub " + binary("selfshow-run"), "selfshow-run is not a viewer stub"},
        {dir + "/p.tga" + out + " --stub " + dir + "/empty", "empty is not a viewer stub"},
        {dir + "/p.tga" + out + " --stub " + dir + "/cut", "cut is not a viewer stub"},
        {dir + "/p.tga" + out + " --stub " + dir + "/windows.exe --target linux",
         "is the viewer stub for windows, not for linux"},
        {dir + "/p.tga" + out + " --stub " + dir + "/stub --target windows",
         "is the viewer stub for linux, not for windows"},
        {dir + "/p.tga" + out + " --stub " + binary("selfshow-pack") + " --target web", "is not the viewer's page"},
        {dir + "/p.tga" + out + " --stub " + dir + "/stub --target web", "is not the viewer's page"},
        {"--check", "--check needs a FILE"},
        {"--check " + dir + "/p.tga" + out, "--check writes nothing"},
        {"--check " + dir + "/p.tga --force", "--check writes nothing"},
    };
    for (const auto& c : cases) {
        ProcessRun r = runprocess(packer(c.args));
        EXPECT_EQ(r.exitcode, 2) << c.args;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out, "") << c.args;
        EXPECT_FALSE(fs::exists(dir + "/out")) << c.args;
    }
    EXPECT_EQ(readfile(dir + "/stub"), fakestub());
    EXPECT_EQ(readfile(dir + "/p.tga"), picture);

    // The stub reached through another name is still the stub.
    fs::create_symlink(dir + "/stub", dir + "/link");
    ProcessRun r = runprocess(packer(dir + "/p.tga -o " + dir + "/link --stub " + dir + "/stub"));
    EXPECT_EQ(r.exitcode, 2);
    EXPECT_EQ(readfile(dir + "/stub"), fakestub());
}

TEST(Pack, AWriteFailureLeavesNothing)
{
    std::string dir = tempdir();
    writefile(dir + "/stub", fakestub());
    writefile(dir + "/p.tga", stilltest::targa(stilltest::truecolour(64, 64, 1), 24)); // 12 KB
    writefile(dir + "/out", Bytes{'o', 'l', 'd'});
    // A file size limit of a block fails the write half way (with EFBIG:
    // the signal it would send is ignored).
    ProcessRun r =
        runprocess("trap '' XFSZ; ulimit -f 1; " + packer(dir + "/p.tga -o " + dir + "/out --stub " + dir + "/stub"));
    EXPECT_EQ(r.exitcode, 1);
    EXPECT_EQ(r.err, "selfshow-pack: cannot write " + dir + "/out: File too large\n");
    EXPECT_EQ(readfile(dir + "/out"), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(entries(dir), 3u);
    r = runprocess(packer(dir + "/p.tga -o " + dir + "/no/such/dir/out --stub " + dir + "/stub"));
    EXPECT_EQ(r.exitcode, 2);
}

// Before it writes, the packer tries the payload on the viewer of the
// machine SELFSHOW_MACHINE describes; what would not show is refused with
// the viewer's own words, or packed with them as a warning when forced.
TEST(Pack, RefusesWhatTheViewerWouldNotShow)
{
    const std::string dir = tempdir();
    writefile(dir + "/stub", fakestub());
    struct Case {
        const char* name;
        Bytes payload;
        std::string machine;
        std::string says;   // the viewer's lines, as the packer indents them
        std::string advice; // the packer's line after them, if any
    };
    const Case cases[] = {
        {"text", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, "",
         "  Error: Unable to read \"" + dir +
             "/OUT\".  Either this is not PNG file\n"
             "         or it has been corrupted.\n",
         ""},
        {"no truecolour mode", picture, "card=vga", "  Error: Can't set truecolor graphics mode.\n", ""},
        {"too little memory", bigpicture(), "xms=16M",
         "  Error: Can't alloc memory.  (approx. 27000000 bytes required, only ",
         "selfshow-pack: the picture needs 26 MB of extended memory, more than xms=16M gives: "
         "SELFSHOW_MACHINE=xms=32M shows it\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string says = c.says;
        if (size_t at = says.find(dir); at != std::string::npos) says.replace(at, dir.size(), upper(dir));
        writefile(dir + "/p", c.payload);
        const std::string env = "SELFSHOW_MACHINE='" + c.machine + "' ";
        const std::string args = "--as-is " + dir + "/p -o " + dir + "/out --stub " + dir + "/stub";
        ProcessRun r = runprocess(env + packer(args));
        EXPECT_EQ(r.exitcode, 1);
        EXPECT_EQ(r.err.rfind("selfshow-pack: the viewer will not show " + dir + "/p; it says:\n" + says, 0), 0u)
            << r.err;
        EXPECT_NE(
            r.err.find(c.advice + "selfshow-pack: " + dir + "/out not written (--force writes it all the same)\n"),
            std::string::npos)
            << r.err;
        EXPECT_FALSE(fs::exists(dir + "/out"));

        r = runprocess(env + packer(args + " --force"));
        EXPECT_EQ(r.exitcode, 0) << r.err;
        EXPECT_EQ(r.err.rfind("selfshow-pack: warning: the viewer will not show " + dir + "/p; it says:\n" + says, 0),
                  0u)
            << r.err;
        EXPECT_NE(r.err.find(c.advice), std::string::npos) << r.err;
        EXPECT_EQ(readfile(dir + "/out"), pack(fakestub(), c.payload));
        fs::remove(dir + "/out");
    }
}

TEST(Pack, CheckSaysHowEachFileShows)
{
    const std::string dir = tempdir();
    writefile(dir + "/true.tga", picture);
    writefile(dir + "/palette.tga", stilltest::targa(stilltest::indexed(8, 6, 1), 8));
    writefile(dir + "/big.tga", bigpicture());
    writefile(dir + "/text", Bytes{'h', 'i', '\n'});
    struct Case {
        std::string files, machine;
        int exitcode;
        std::string out;
    };
    const std::string textreport = "text: does not show: not a picture (selfshow reads FLI/FLC, PNG, JPEG, GIF, "
                                   "WebP, BMP, HEIC, AVIF, JPEG XL, TIFF, ICO, SVG, PNM, Targa and video clips)\n";
    const Case cases[] = {
        {"true.tga palette.tga --full-size big.tga", "", 0,
         "true.tga: shows as 320x200x24\npalette.tga: shows as 320x200x8\nbig.tga: shows as 1280x1024x24\n"},
        {"palette.tga", "card=vga", 0, "palette.tga: shows as 320x200x8\n"},
        {"true.tga", "modes=640x480x32", 0, "true.tga: shows as 640x480x32\n"},
        {"true.tga palette.tga", "card=vga", 1,
         "true.tga: does not show; the viewer says:\n  Error: Can't set truecolor graphics mode.\n"
         "palette.tga: shows as 320x200x8\n"},
        {"--full-size big.tga", "xms=16M", 1,
         "big.tga: does not show; the viewer says:\n  Error: Can't alloc memory.  (approx. 27000000 bytes"},
        {"text missing true.tga", "", 1, textreport},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files + " " + c.machine);
        ProcessRun r =
            runprocess("cd " + dir + " && SELFSHOW_MACHINE='" + c.machine + "' " + packer("--check " + c.files));
        EXPECT_EQ(r.exitcode, c.exitcode) << r.err;
        EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << r.out;
        EXPECT_EQ(r.err, "");
    }
    ProcessRun r = runprocess("cd " + dir + " && " + packer("--check text missing true.tga"));
    EXPECT_NE(r.out.find("missing: does not show: cannot read it: No such file or directory\n"
                         "true.tga: shows as 320x200x24\n"),
              std::string::npos)
        << r.out;
    r = runprocess("cd " + dir + " && SELFSHOW_MACHINE=xms=16M " + packer("--check --full-size big.tga"));
    EXPECT_NE(r.out.find("\nbig.tga: the picture needs 26 MB of extended memory, more than xms=16M gives: "
                         "SELFSHOW_MACHINE=xms=32M shows it\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(entries(dir), 4u); // nothing written
}

TEST(Tools, HelpAndVersion)
{
    for (const char* tool : {"selfshow-pack", "selfshow-run"}) {
        for (const char* option : {"--help", "-h"}) {
            ProcessRun help = runprocess(binary(tool) + " " + option);
            EXPECT_EQ(help.exitcode, 0);
            EXPECT_EQ(help.out.rfind("Usage: " + std::string(tool), 0), 0u) << help.out;
        }
        ProcessRun version = runprocess(binary(tool) + " --version");
        EXPECT_EQ(version.exitcode, 0);
        EXPECT_EQ(version.out, std::string(tool) + " " + SELFSHOW_VERSION + "\n");
    }
}

TEST(Run, Refusals)
{
    std::string dir = tempdir();
    writefile(dir + "/p", picture);
    fs::create_directory(dir + "/full");
    writefile(dir + "/full/other", Bytes{1});
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);
    struct Case {
        std::string args;
        std::string says;
    };
    const Case cases[] = {
        {"", "PAYLOAD"},
        {"--machine", "--machine"},
        {"--machine gran=0 " + dir + "/p", "gran"},
        {"--machine nonsense=1 " + dir + "/p", "nonsense"},
        {"--colour " + dir + "/p", "--colour"},
        {dir + "/missing", "missing"},
        {dir + "/full", "holds no picture"},
        {dir + "/fifo", "fifo: not a regular file"},
        {"--frames", "--frames needs a folder"},
        {"--frames " + dir + "/full " + dir + "/p", "holds other files"},
        {"--frames " + dir + "/p " + dir + "/p", "not a folder"},
    };
    for (const auto& c : cases) {
        ProcessRun r = runprocess(run(c.args));
        EXPECT_EQ(r.exitcode, 2) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
    }
    EXPECT_EQ(entries(dir + "/full"), 1u);
}

TEST(Run, MachineSettingsLayerOverTheEnvironment)
{
    std::string dir = tempdir();
    writefile(dir + "/p", Bytes(300, 'x'));
    auto runwith = [&](const std::string& env, const std::string& args) {
        return runprocess("SELFSHOW_MACHINE='display=headless " + env + "' " + binary("selfshow-run") + " --as-is " +
                          args);
    };
    // --machine wins key by key ...
    EXPECT_EQ(runwith("gran=0", "--machine gran=4 " + dir + "/p").exitcode, 0);
    // ... but a bad key of the environment that it does not replace still counts.
    ProcessRun r = runwith("gran=0", "--machine heap=1M " + dir + "/p");
    EXPECT_EQ(r.exitcode, 2);
    EXPECT_NE(r.err.find("SELFSHOW_MACHINE"), std::string::npos) << r.err;
}

TEST(Run, EverythingAfterThePayloadGoesToTheViewer)
{
    std::string dir = tempdir();
    writefile(dir + "/p", Bytes(300, 'x'));
    ProcessRun r = runprocess(run("--as-is " + dir + "/p --machine gran=0"));
    EXPECT_EQ(r.exitcode, 0) << r.err;
    EXPECT_EQ(r.out, "Illegal parameter: --machine\n");
    // "--" ends the options: a payload whose name begins with "--".
    writefile(dir + "/--odd", Bytes(300, 'x'));
    r = runprocess("cd " + dir + " && " + run("--as-is -- --odd"));
    EXPECT_EQ(r.exitcode, 0) << r.err;
    EXPECT_NE(r.out.find("Unable to read"), std::string::npos) << r.out;
    // A relative payload is named by its absolute path.
    r = runprocess("cd " + dir + " && " + run("--as-is ./p"));
    EXPECT_NE(r.out.find("\"" + upper(dir + "/p") + "\""), std::string::npos) << r.out;
}

// --frames: one pass, every frame the screen showed, numbered from 1.
TEST(Run, FramesAreOnePass)
{
    const std::string dir = tempdir();
    const Bytes animation = flic::animation(animtest::movingband(320, 200, 6), animtest::ramps(70));
    writefile(dir + "/anim.flc", animation);
    writefile(dir + "/still.tga", picture);
    // What the viewer shows in one pass, in-process.
    const ViewerRun want = runviewer(animation, {"/L1"});
    ASSERT_EQ(want.frames.size(), 6u);
    struct Case {
        std::string args, env; // the environment's settings are left out but for the machine
        std::vector<pc::Image> frames;
        std::string says;
    };
    const Case cases[] = {
        {"anim.flc", "", want.frames, "selfshow-run: wrote 6 frames of 320x200 into out\n"},
        // another loop count, captures and keys asked for do not change the pass
        {"anim.flc /L3", "shots=" + dir + "/shots keys=pgup,pgup limit=1000", want.frames,
         "selfshow-run: wrote 6 frames of 320x200 into out\n"},
        {"still.tga", "", runviewer(picture).frames, "selfshow-run: wrote 1 frame of 320x200 into out\n"},
        {"anim.flc",
         "limit=4",
         {want.frames.begin(), want.frames.begin() + 4},
         "selfshow-run: wrote 4 frames of 320x200 into out\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args + " " + c.env);
        fs::remove_all(dir + "/out");
        ProcessRun r = runprocess("cd " + dir + " && SELFSHOW_MACHINE='" + c.env + "' " + binary("selfshow-run") +
                                  " --frames out " + c.args);
        EXPECT_EQ(r.exitcode, 0) << r.err;
        EXPECT_EQ(r.out, c.says);
        ASSERT_EQ(entries(dir + "/out"), c.frames.size() + 1); // and frames.txt
        for (size_t k = 0; k < c.frames.size(); ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "/%06zu.png", k + 1);
            pc::Image got;
            ASSERT_TRUE(decodepng(dir + "/out" + name, got)) << name;
            EXPECT_TRUE(got.width == c.frames[k].width && got.rgb == c.frames[k].rgb) << name;
        }
    }
    EXPECT_FALSE(fs::exists(dir + "/shots"));
    // A payload the viewer does not show: its report, no frames.
    writefile(dir + "/text", Bytes(300, 'x'));
    ProcessRun r = runprocess("cd " + dir + " && " + binary("selfshow-run") + " --as-is --frames none text");
    EXPECT_EQ(r.exitcode, 1);
    EXPECT_NE(r.out.find("Unable to read"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "selfshow-run: no frames: the viewer showed none\n");
    EXPECT_FALSE(fs::exists(dir + "/none"));
}

// After a run the tools add a line where the viewer's report or silence
// leaves a user guessing: the memory a picture lacked, or that a run without
// a display showed nothing anyone saw.
TEST(Tools, SayWhatARunLeftUnsaid)
{
    const std::string dir = tempdir();
    writefile(dir + "/p.tga", picture);
    writefile(dir + "/big.tga", bigpicture());
    writefile(dir + "/text", Bytes(300, 'x'));
    writefile(dir + "/stub", fakestub());
    ASSERT_EQ(runprocess(packer(dir + "/p.tga -o " + dir + "/p")).exitcode, 0);
    ASSERT_EQ(runprocess(packer("--full-size " + dir + "/big.tga -o " + dir + "/big")).exitcode, 0);
    ASSERT_EQ(runprocess(packer("--as-is --force " + dir + "/text -o " + dir + "/text.out")).exitcode, 0);
    const std::string headlessstub = "selfshow: ran headless (no display), so nothing was seen; "
                                     "SELFSHOW_MACHINE=shot=FILE keeps the last screen as a PNG (shots=DIR: every "
                                     "screen)\n";
    const std::string headlessrun = "selfshow-run: ran headless (no display), so nothing was seen; --machine "
                                    "shot=FILE keeps the last screen as a PNG, --frames DIR every frame of one pass\n";
    const std::string runner = binary("selfshow-run") + " ";
    struct Case {
        std::string command;
        std::string err;
    };
    const Case cases[] = {
        {nodisplay("") + dir + "/p", headlessstub},
        {nodisplay("") + runner + dir + "/p.tga", headlessrun},
        {nodisplay("shot=" + dir + "/s.png") + dir + "/p", ""},
        {nodisplay("shots=" + dir + "/shots") + runner + dir + "/p.tga", ""},
        {nodisplay("display=headless") + dir + "/p", ""},
        {nodisplay("") + dir + "/text.out", ""}, // a report: nothing was to be seen
        {nodisplay("xms=16M") + dir + "/big",
         "selfshow: the picture needs 26 MB of extended memory, more than xms=16M gives: SELFSHOW_MACHINE=xms=32M "
         "shows it\n"},
        {nodisplay("display=headless xms=0") + runner + "--full-size " + dir + "/big.tga",
         "selfshow-run: the picture needs 26 MB of extended memory, more than xms=0 gives: --machine xms=32M shows "
         "it\n"},
        {nodisplay("display=headless") + runner + "--machine xms=20M --full-size " + dir + "/big.tga",
         "selfshow-run: the picture needs 26 MB of extended memory, more than xms=20M gives: --machine xms=32M "
         "shows it\n"},
    };
    for (const Case& c : cases) {
        ProcessRun r = runprocess(c.command);
        EXPECT_EQ(r.exitcode, 0) << c.command;
        EXPECT_EQ(r.err, c.err) << c.command;
    }
}

// The bash completion, as bash runs it for a line typed so far.
TEST(Tools, CompletionOffersWhatFits)
{
    const std::string dir = tempdir();
    writefile(dir + "/photo.png", picture);
    fs::create_directory(dir + "/frames");
    struct Case {
        const char* function;
        std::string words; // the words of the line, the last one being completed
        std::string offered;
    };
    const Case cases[] = {
        {"_selfshow_pack", binary("selfshow-pack") + " --target ''", "linux windows web"},
        {"_selfshow_pack", "selfshow-pack --fo", "--force"},
        {"_selfshow_pack", "selfshow-pack pho", "photo.png"},
        {"_selfshow_pack", "selfshow-pack --fit 64", "640x480"},
        {"_selfshow_run", "selfshow-run --fit 640x480 pho", "photo.png"},
        {"_selfshow_run", "selfshow-run --machine dis", "display="},
        {"_selfshow_run", "selfshow-run --machine display = he", "headless"},
        {"_selfshow_run", "selfshow-run --machine cpu = ''", "8086 286 386"},
        {"_selfshow_run", "selfshow-run --frames fr", "frames"},
        // bash splits KEY=VALUE into three words
        {"_selfshow_run", "selfshow-run --machine card = vga pho", "photo.png"},
        {"_selfshow_run", "selfshow-run --machine card = vga photo.png /NO", "/NOXMS"},
        {"_selfshow_run", "selfshow-run --frames frames photo.png /F", "/FV /FS"},
        {"_selfshow_run", "selfshow-run photo.png pho", "photo.png"},
        {"_selfshow_run", "selfshow-run photo.png /L2 pho", ""},
        // inside a quoted --machine value: the text so far with the last setting completed
        {"_selfshow_run", "selfshow-run --machine '\"display=headless sh'",
         "display=headless shots= display=headless shot="},
        {"_selfshow_run", "selfshow-run --machine '\"display=headless shot=pho'", "display=headless shot=photo.png"},
        {"_selfshow_run", "selfshow-run --machine '\"card=vga display='",
         "card=vga display=auto card=vga display=window card=vga display=headless"},
        {"_selfshow_pack", "selfshow-pack --ext", "--extract"},
        {"_selfshow_run", "selfshow-run --export pho", "photo.png"},
        {"_selfshow_run", "selfshow-run --quality 50 --export a.webp photo.png /N", "/NOXMS"},
    };
    for (const Case& c : cases) {
        // bash -c SCRIPT _ WORDS...: the words as the outer shell splits them.
        const std::string script = "source " + std::string(SELFSHOW_TEST_DIR) +
            "/../src/tools/completion/selfshow.bash; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); " + c.function +
            "; echo \"${COMPREPLY[*]}\"";
        ProcessRun r = runprocess("cd " + dir + " && bash -c '" + script + "' _ " + c.words);
        EXPECT_EQ(r.out, c.offered + "\n") << c.words << ": " << r.err;
    }
}

TEST(Stub, TakesNoOptionsOfItsOwn)
{
    std::string dir = tempdir();
    writefile(dir + "/p", Bytes(300, 'x'));
    ASSERT_EQ(runprocess(packer("--as-is --force " + dir + "/p -o " + dir + "/shown")).exitcode, 0);
    ProcessRun r = runprocess("SELFSHOW_MACHINE=display=headless " + dir + "/shown --help");
    EXPECT_EQ(r.exitcode, 0);
    EXPECT_EQ(r.out, "Illegal parameter: --help\n");
    r = runprocess("SELFSHOW_MACHINE='display=headless vram=x' " + dir + "/shown");
    EXPECT_EQ(r.exitcode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("vram"), std::string::npos) << r.err;
}

} // namespace
