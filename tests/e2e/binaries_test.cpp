// The real binaries end to end: a packed executable and selfshow-run give the
// same output and exit code on the same payload.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/run.h"

using namespace testsupport;

namespace {

std::string unabletoread(const std::string& path)
{
    return "Error: Unable to read \"" + upper(path) +
        "\".  Either this is not PNG file\n"
        "       or it has been corrupted.\n";
}

struct Pair {
    ProcessRun packed, direct;
    std::string exe, payload;
};

// Packs `payload` as it is (forced: many are there to be refused), then runs the packed file and selfshow-run on it with the
// same switches and machine settings.
Pair runboth(const Bytes& payload, const std::string& switches, const std::string& machine = "")
{
    Pair p;
    std::string dir = tempdir();
    p.payload = dir + "/payload.bin";
    p.exe = dir + "/shown";
    writefile(p.payload, payload);
    ProcessRun pack = runprocess(binary("selfshow-pack") + " --as-is --force " + p.payload + " -o " + p.exe);
    EXPECT_EQ(pack.exitcode, 0) << pack.err;
    std::string env = "SELFSHOW_MACHINE='display=headless " + machine + "' ";
    p.packed = runprocess(env + p.exe + " " + switches);
    p.direct = runprocess(env + binary("selfshow-run") + " --as-is " + p.payload + " " + switches);
    return p;
}

TEST(Binaries, NoPictureGivesTheReportWithTheirOwnPath)
{
    Pair p = runboth(Bytes(300, 'x'), "");
    EXPECT_EQ(p.packed.exitcode, 0);
    EXPECT_EQ(p.packed.out, unabletoread(p.exe));
    EXPECT_EQ(p.direct.exitcode, 0);
    EXPECT_EQ(p.direct.out, unabletoread(p.payload));
}

TEST(Binaries, SwitchReportsAreTheSameOnBoth)
{
    struct Case {
        const char* switches;
        const char* out;
    };
    const Case cases[] = {
        {"/F", "Illegal parameter: /F\n"},
        {"/NOXMS1", "Illegal parameter: /NOXMS1\n"},
        {"/Z12a", "Error: Bad parameter, \"/Z12a\".\n"},
        {"/Z", "Error: Bad parameter, \"/Z\".\n"},
        {"/L 3", "Illegal parameter: 3\n"},
    };
    for (const Case& c : cases) {
        Pair p = runboth(Bytes(300, 'x'), c.switches);
        EXPECT_EQ(p.packed.out, c.out) << c.switches;
        EXPECT_EQ(p.direct.out, c.out) << c.switches;
        EXPECT_EQ(p.packed.exitcode, 0) << c.switches;
        EXPECT_EQ(p.direct.exitcode, 0) << c.switches;
    }
}

TEST(Binaries, BadMachineSettingsStopBeforeTheViewer)
{
    Pair p = runboth(Bytes(300, 'x'), "", "gran=0");
    EXPECT_EQ(p.packed.exitcode, 2);
    EXPECT_EQ(p.packed.out, "");
    EXPECT_NE(p.packed.err.find("gran"), std::string::npos) << p.packed.err;
    EXPECT_EQ(p.direct.exitcode, 2);
    EXPECT_NE(p.direct.err.find("gran"), std::string::npos) << p.direct.err;
}

} // namespace
