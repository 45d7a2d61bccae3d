// The stubs as files: the Windows stub is a console program that needs only
// the DLLs every Windows has, each stub is under 1 MiB, and a packed Linux
// file starts from a folder with nothing else in it, with no environment.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

#include "support/picture.h"
#include "support/run.h"
#include "wine.h"

namespace {

using testsupport::runprocess;
using testsupport::stub;
using testsupport::upper;

TEST(WindowsStub, IsAConsoleProgramOfTheSystemsDlls)
{
    if (!std::filesystem::exists(stub("selfshow.exe"))) GTEST_SKIP() << "this build has no Windows stub";
    auto r = runprocess("LC_ALL=C objdump -p " + stub("selfshow.exe"));
    ASSERT_EQ(0, r.exitcode) << r.err;
    std::set<std::string> dlls;
    std::istringstream lines(r.out);
    std::string line;
    bool console = false;
    while (std::getline(lines, line)) {
        // "\tDLL Name: KERNEL32.dll", "Subsystem\t\t00000003\t(Windows CUI)"
        if (size_t at = line.find("DLL Name: "); at != std::string::npos) dlls.insert(upper(line.substr(at + 10)));
        if (line.rfind("Subsystem", 0) == 0) console = line.find("(Windows CUI)") != std::string::npos;
    }
    EXPECT_EQ(dlls, (std::set<std::string>{"GDI32.DLL", "KERNEL32.DLL", "MSVCRT.DLL", "USER32.DLL"}));
    EXPECT_TRUE(console) << r.out;
}

TEST(Stubs, AreUnderOneMebibyteStripped)
{
    for (const char* name : {"selfshow", "selfshow.exe"}) {
        SCOPED_TRACE(name);
        std::string file = stub(name);
        if (!std::filesystem::exists(file)) continue;
        // (builds for debugging keep the symbols)
        if (runprocess("LC_ALL=C objdump -t " + file + " | grep -q '^no symbols'").exitcode != 0) continue;
        EXPECT_LT(std::filesystem::file_size(file), 1u << 20);
    }
}

TEST(LinuxStub, APackedFileStartsAloneInAFolderWithNoEnvironment)
{
    std::string dir = testsupport::tempdir();
    stilltest::TgaOptions o;
    std::string exe =
        winetest::pack(dir + "/alone", "show.exe", stilltest::writetga(stilltest::truecolour(64, 40, 3), o), "linux");
    ASSERT_NE("", exe);
    ASSERT_EQ(1, std::distance(std::filesystem::directory_iterator(dir + "/alone"), {}));
    auto r = runprocess("cd " + dir + "/alone && env -i SELFSHOW_MACHINE='display=headless shot=" + dir +
                        "/shot.png' ./show.exe");
    EXPECT_EQ(0, r.exitcode) << r.err;
    EXPECT_EQ("", r.out);
    EXPECT_EQ("", r.err);
    pc::Image shot;
    ASSERT_TRUE(testsupport::decodepng(dir + "/shot.png", shot));
    EXPECT_EQ(320, shot.width); // the smallest true-colour mode: 320x200x24
    EXPECT_EQ(200, shot.height);
}

} // namespace
