// The packer and the runner as their users meet them: arguments, refusals,
// exit codes, and the bytes of a packed file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "support/run.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

const Bytes pngsignature = {137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13};

std::string pack(const std::string& args) { return binary("selfshow-pack") + " " + args; }
std::string run(const std::string& args)
{
    return "SELFSHOW_MACHINE=display=headless " + binary("selfshow-run") + " " + args;
}

TEST(Pack, WritesStubPayloadAndOffset)
{
    std::string dir = tempdir();
    Bytes stub = {'S', 'T', 'U', 'B', 0, 1, 2};
    writefile(dir + "/stub", stub);
    writefile(dir + "/p.png", pngsignature);
    ProcessRun r = runprocess(pack("--as-is " + dir + "/p.png -o " + dir + "/out --stub " + dir + "/stub"));
    EXPECT_EQ(r.exitcode, 0) << r.err;
    EXPECT_EQ(r.err, ""); // a PNG: no warning
    Bytes expected = stub;
    expected.insert(expected.end(), pngsignature.begin(), pngsignature.end());
    for (uint8_t b : {7, 0, 0, 0}) expected.push_back(b);
    EXPECT_EQ(readfile(dir + "/out"), expected);
    struct stat st {};
    ASSERT_EQ(stat((dir + "/out").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    // nothing else is left beside it
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);
}

TEST(Pack, ReplacesAnExistingFileThroughARename)
{
    std::string dir = tempdir();
    writefile(dir + "/stub", Bytes(10, 'S'));
    writefile(dir + "/p.png", pngsignature);
    writefile(dir + "/out", Bytes{'o', 'l', 'd'});
    fs::create_hard_link(dir + "/out", dir + "/keep");
    ProcessRun r = runprocess(pack("--stub " + dir + "/stub -o " + dir + "/out " + dir + "/p.png"));
    EXPECT_EQ(r.exitcode, 0) << r.err;
    EXPECT_EQ(readfile(dir + "/keep"), (Bytes{'o', 'l', 'd'})); // the old file was not written into
    EXPECT_EQ(readfile(dir + "/out").size(), 10u + pngsignature.size() + 4);
}

TEST(Pack, DefaultStubIsTheLinuxStub)
{
    std::string dir = tempdir();
    writefile(dir + "/p.png", pngsignature);
    ProcessRun r = runprocess(pack(dir + "/p.png -o " + dir + "/out"));
    EXPECT_EQ(r.exitcode, 0) << r.err;
    Bytes viewer = readfile(stub("selfshow"));
    Bytes out = readfile(dir + "/out");
    ASSERT_EQ(out.size(), viewer.size() + pngsignature.size() + 4);
    EXPECT_TRUE(std::equal(viewer.begin(), viewer.end(), out.begin()));
    uint32_t offset = out[out.size() - 4] | (out[out.size() - 3] << 8) | (out[out.size() - 2] << 16) |
        (uint32_t(out[out.size() - 1]) << 24);
    EXPECT_EQ(offset, viewer.size());
}

TEST(Pack, TargetsTakeTheirStubs)
{
    std::string dir = tempdir();
    writefile(dir + "/p.png", pngsignature);
    for (const char* target : {"linux", "windows"}) {
        SCOPED_TRACE(target);
        std::string file = std::string(target) == "linux" ? "selfshow" : "selfshow.exe";
        if (!fs::exists(stub(file))) continue; // a build without the Windows stub
        std::string out = dir + "/" + target;
        ProcessRun r = runprocess(pack("--target " + std::string(target) + " " + dir + "/p.png -o " + out));
        EXPECT_EQ(r.exitcode, 0) << r.err;
        Bytes viewer = readfile(stub(file));
        Bytes packed = readfile(out);
        ASSERT_EQ(packed.size(), viewer.size() + pngsignature.size() + 4);
        EXPECT_TRUE(std::equal(viewer.begin(), viewer.end(), packed.begin()));
    }
    ProcessRun r = runprocess(pack("--list-targets"));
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
    writefile(dir + "/lib/selfshow/selfshow", Bytes(10, 'L'));
    writefile(dir + "/p.png", pngsignature);
    ProcessRun r = runprocess(dir + "/bin/selfshow-pack " + dir + "/p.png -o " + dir + "/out");
    EXPECT_EQ(r.exitcode, 0) << r.err;
    EXPECT_EQ(readfile(dir + "/out").size(), 10u + pngsignature.size() + 4);
    r = runprocess(dir + "/bin/selfshow-pack --list-targets");
    EXPECT_EQ(r.out,
              "linux   x86-64 Linux with glibc 2.34 or later: " + dir +
                  "/lib/selfshow/selfshow\n"
                  "windows x86-64 Windows, Vista or later: no stub in this build\n"
                  "web     a web browser (one HTML file): no stub in this build\n");
    // Without its stub a target is refused.
    r = runprocess(dir + "/bin/selfshow-pack --target windows " + dir + "/p.png -o " + dir + "/out.exe");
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
        ProcessRun r = runprocess(binary("selfshow-pack") + " " + dir + "/payload --as-is --target web --stub " + dir +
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

TEST(Pack, Refusals)
{
    std::string dir = tempdir();
    writefile(dir + "/stub", Bytes(10, 'S'));
    writefile(dir + "/p.png", pngsignature);
    fs::create_directory(dir + "/folder");
    struct Case {
        std::string args;
        std::string says; // part of the message on standard error
    };
    const Case cases[] = {
        {"", "PAYLOAD"},
        {dir + "/p.png", "OUT"},
        {dir + "/p.png -o", "-o"},
        {"-o " + dir + "/out", "PAYLOAD"},
        {dir + "/missing.png -o " + dir + "/out", "missing.png"},
        {dir + "/folder -o " + dir + "/out", "folder"},
        {dir + "/p.png -o " + dir + "/out --stub " + dir + "/nostub", "nostub"},
        {dir + "/p.png -o " + dir + "/stub --stub " + dir + "/stub", "stub itself"},
        {dir + "/p.png -o " + dir + "/p.png --stub " + dir + "/stub", "PAYLOAD itself"},
        {dir + "/p.png " + dir + "/p.png -o " + dir + "/out", "more than one"},
        {dir + "/p.png -o " + dir + "/out --fast", "--fast"},
        {dir + "/p.png -o " + dir + "/out --target dos", "unknown target dos"},
        {dir + "/p.png -o " + dir + "/out --target", "--target"},
    };
    for (const auto& c : cases) {
        ProcessRun r = runprocess(pack(c.args));
        EXPECT_EQ(r.exitcode, 2) << c.args;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(fs::exists(dir + "/out")) << c.args;
    }
    EXPECT_EQ(readfile(dir + "/stub"), Bytes(10, 'S'));
    EXPECT_EQ(readfile(dir + "/p.png"), pngsignature);

    // The stub reached through another name is still the stub.
    fs::create_symlink(dir + "/stub", dir + "/link");
    ProcessRun r = runprocess(pack(dir + "/p.png -o " + dir + "/link --stub " + dir + "/stub"));
    EXPECT_EQ(r.exitcode, 2);
    EXPECT_EQ(readfile(dir + "/stub"), Bytes(10, 'S'));
}

TEST(Pack, AWriteFailureLeavesNothing)
{
    std::string dir = tempdir();
    writefile(dir + "/stub", Bytes(10, 'S'));
    writefile(dir + "/p.png", pngsignature);
    fs::create_directory(dir + "/out"); // OUT cannot be replaced: it is a folder
    ProcessRun r = runprocess(pack(dir + "/p.png -o " + dir + "/out --stub " + dir + "/stub"));
    EXPECT_NE(r.exitcode, 0);
    EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_directory(dir + "/out"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);
    r = runprocess(pack(dir + "/p.png -o " + dir + "/no/such/dir/out --stub " + dir + "/stub"));
    EXPECT_NE(r.exitcode, 0);
}

TEST(Pack, WarnsAboutPayloadsOfNoKnownFormat)
{
    Bytes targa(18, 0);
    targa[2] = 10;
    targa[16] = 32;
    Bytes shorttarga(targa.begin(), targa.begin() + 17);
    Bytes flc(128, 0);
    flc[4] = 0x12;
    flc[5] = 0xAF;
    struct Case {
        Bytes payload;
        bool warns;
    };
    const Case cases[] = {
        {Bytes(300, 'x'), true}, {pngsignature, false}, {Bytes{'P', '6', '\n'}, false},
        {targa, false},          {shorttarga, true},    {flc, false},
        {Bytes{}, true},
    };
    std::string dir = tempdir();
    writefile(dir + "/stub", Bytes(10, 'S'));
    for (const auto& c : cases) {
        writefile(dir + "/p", c.payload);
        ProcessRun r = runprocess(pack("--as-is " + dir + "/p -o " + dir + "/out --stub " + dir + "/stub"));
        EXPECT_EQ(r.exitcode, 0); // a warning, not a refusal
        EXPECT_EQ(r.err.find("warning") != std::string::npos, c.warns) << r.err;
        EXPECT_EQ(readfile(dir + "/out").size(), 10 + c.payload.size() + 4);
    }
}

TEST(Tools, HelpAndVersion)
{
    for (const char* tool : {"selfshow-pack", "selfshow-run"}) {
        ProcessRun help = runprocess(binary(tool) + " --help");
        EXPECT_EQ(help.exitcode, 0);
        EXPECT_NE(help.out.find("Usage: " + std::string(tool)), std::string::npos) << help.out;
        ProcessRun version = runprocess(binary(tool) + " --version");
        EXPECT_EQ(version.exitcode, 0);
        EXPECT_EQ(version.out, std::string(tool) + " " + SELFSHOW_VERSION + "\n");
    }
}

TEST(Run, Refusals)
{
    std::string dir = tempdir();
    writefile(dir + "/p", Bytes(300, 'x'));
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
        {dir, "regular"},
    };
    for (const auto& c : cases) {
        ProcessRun r = runprocess(run(c.args));
        EXPECT_EQ(r.exitcode, 2) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
    }
}

TEST(Run, MachineSettingsLayerOverTheEnvironment)
{
    std::string dir = tempdir();
    writefile(dir + "/p", Bytes(300, 'x'));
    auto runwith = [&](const std::string& env, const std::string& args) {
        return runprocess("SELFSHOW_MACHINE='display=headless " + env + "' " + binary("selfshow-run") + " " + args);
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
    ProcessRun r = runprocess(run(dir + "/p --machine gran=0"));
    EXPECT_EQ(r.exitcode, 0) << r.err;
    EXPECT_EQ(r.out, "Illegal parameter: --machine\n");
    // "--" ends the options: a payload whose name begins with "--".
    writefile(dir + "/--odd", Bytes(300, 'x'));
    r = runprocess("cd " + dir + " && " + run("-- --odd"));
    EXPECT_EQ(r.exitcode, 0) << r.err;
    EXPECT_NE(r.out.find("Unable to read"), std::string::npos) << r.out;
    // A relative payload is named by its absolute path.
    r = runprocess("cd " + dir + " && " + run("./p"));
    std::string upper = dir + "/P";
    for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    EXPECT_NE(r.out.find("\"" + upper + "\""), std::string::npos) << r.out;
}

TEST(Stub, TakesNoOptionsOfItsOwn)
{
    std::string dir = tempdir();
    writefile(dir + "/p", Bytes(300, 'x'));
    ASSERT_EQ(runprocess(pack(dir + "/p -o " + dir + "/shown")).exitcode, 0);
    ProcessRun r = runprocess("SELFSHOW_MACHINE=display=headless " + dir + "/shown --help");
    EXPECT_EQ(r.exitcode, 0);
    EXPECT_EQ(r.out, "Illegal parameter: --help\n");
    r = runprocess("SELFSHOW_MACHINE='display=headless vram=x' " + dir + "/shown");
    EXPECT_EQ(r.exitcode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("vram"), std::string::npos) << r.err;
}

} // namespace
