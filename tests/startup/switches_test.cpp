// The switches: the integer and real parses, upper-casing, the switch table
// and its failures.
#include <gtest/gtest.h>

#include "base/state.h"
#include "base/text.h"
#include "support/run.h"

using namespace testsupport;
using selfshow::vs;

namespace {

TEST(IntegerParse, AcceptsAndRefuses)
{
    struct Case {
        const char* text;
        std::optional<int32_t> value;
    };
    const Case cases[] = {
        {"3", 3},
        {"+3", 3},
        {"-2", -2},
        {"   42", 42},
        {"$4000", 16384},
        {"$ff", 255},
        {"-$10", -16},
        {"$FFFFFFFF", -1},
        {"$000000001", 1},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"$100000000", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"$", std::nullopt},
        {"12a", std::nullopt},
        {"1 ", std::nullopt},
        {"PEED", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(selfshow::parseinteger(c.text), c.value) << '"' << c.text << '"';
}

TEST(RealParse, AcceptsAndRefuses)
{
    EXPECT_DOUBLE_EQ(*selfshow::parsereal("1.8"), 1.8);
    EXPECT_DOUBLE_EQ(*selfshow::parsereal("-2"), -2.0);
    EXPECT_DOUBLE_EQ(*selfshow::parsereal("2.5e-1"), 0.25);
    EXPECT_DOUBLE_EQ(*selfshow::parsereal("+3E2"), 300.0);
    for (const char* bad : {"", "MMA", "1.5x", "e5", "1e", "."}) EXPECT_FALSE(selfshow::parsereal(bad)) << bad;
}

// The payload of these runs is no picture, so every run ends right after the
// switches with the "Unable to read" report.
const Bytes nopicture = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'};

TEST(Switches, StoreTheirValues)
{
    struct Case {
        std::vector<std::string> switches;
        std::function<void()> check;
    };
    const Case cases[] = {
        {{},
         [] {
             EXPECT_EQ(vs.userdelay, -1);
             EXPECT_EQ(vs.loopcount, -1);
             EXPECT_EQ(vs.buflen, 32768);
             EXPECT_DOUBLE_EQ(vs.displaygamma, 2.2);
         }},
        {{"/q", "/Quiet", "/AD"}, [] { EXPECT_EQ(vs.timerflag, 0); }},
        {{"/time"}, [] { EXPECT_EQ(vs.timerflag, 1); }},
        {{"/G5"}, [] { EXPECT_EQ(vs.keepgraphics, 1); }},
        {{"/GAMMA"},
         [] {
             EXPECT_DOUBLE_EQ(vs.displaygamma, 2.2);
             EXPECT_EQ(vs.keepgraphics, 0);
         }},
        {{"/ga1.8"}, [] { EXPECT_DOUBLE_EQ(vs.displaygamma, 1.8); }},
        {{"/SPEED"}, [] { EXPECT_EQ(vs.userdelay, -1); }},
        {{"/S50"}, [] { EXPECT_EQ(vs.userdelay, 50000); }},
        {{"/S44444"}, [] { EXPECT_EQ(vs.userdelay, 44444); }},
        {{"/S55555"}, [] { EXPECT_EQ(vs.userdelay, 55555); }},
        {{"/S-2"}, [] { EXPECT_EQ(vs.userdelay, -2000); }},
        {{"/S"}, [] { EXPECT_EQ(vs.userdelay, -1); }},
        {{"/S3000000"}, [] { EXPECT_EQ(vs.userdelay, static_cast<int32_t>(3000000u * 1000u)); }},
        {{"/SF20", "/SL"},
         [] {
             EXPECT_EQ(vs.firstdelay, 20000);
             EXPECT_EQ(vs.lastdelay, -1);
             EXPECT_EQ(vs.userdelay, -1);
         }},
        {{"/L3"}, [] { EXPECT_EQ(vs.loopcount, 3); }},
        {{"/L+3"}, [] { EXPECT_EQ(vs.loopcount, 3); }},
        {{"/L2", "/L5"}, [] { EXPECT_EQ(vs.loopcount, 5); }},
        {{"/noxms", "/ip", "/fv", "/fs"},
         [] {
             EXPECT_EQ(vs.noxms, 1);
             EXPECT_EQ(vs.ignorefilters, 1);
             EXPECT_EQ(vs.forceplanar, 1);
             EXPECT_EQ(vs.nosmallmode, 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.switches.empty() ? "(none)" : c.switches[0]);
        ViewerRun run = runviewer(nopicture, c.switches);
        EXPECT_EQ(run.exitcode, 0);
        EXPECT_NE(run.output.find("Unable to read"), std::string::npos) << run.output;
        c.check();
    }
}

TEST(Switches, ReadSizeIsKeptForThePngRoad)
{
    // The other roads set their own read size, so look at it on a PNG.
    runviewer({137, 80, 78, 71, 13, 10, 26, 10}, {"/Z$4000"});
    EXPECT_EQ(vs.buflen, 16384);
}

TEST(Switches, RefusedParametersEndTheRun)
{
    struct Case {
        std::vector<std::string> switches;
        const char* output;
    };
    const Case cases[] = {
        {{"/F"}, "Illegal parameter: /F\n"},
        {{"/NOXMS1"}, "Illegal parameter: /NOXMS1\n"},
        {{"picture.png"}, "Illegal parameter: picture.png\n"},
        {{"/L", "3"}, "Illegal parameter: 3\n"},
        {{"/Z12a"}, "Error: Bad parameter, \"/Z12a\".\n"},
        {{"/Z"}, "Error: Bad parameter, \"/Z\".\n"},
        {{"/Z0"}, "Error: Bad parameter, \"/Z0\".\n"},
        {{"/Z32769"}, "Error: Bad parameter, \"/Z32769\".\n"},
        {{"/T", "/x", "/S5"}, "Illegal parameter: /x\n"},
    };
    for (const Case& c : cases) {
        ViewerRun run = runviewer(nopicture, c.switches);
        EXPECT_EQ(run.exitcode, 0) << c.output;
        EXPECT_EQ(run.output, c.output);
    }
    // Parameters before the illegal one have been applied, those after it not.
    runviewer(nopicture, {"/T", "/x", "/S5"});
    EXPECT_EQ(vs.timerflag, 1);
    EXPECT_EQ(vs.userdelay, -1);
    runviewer(nopicture, {"/L", "3"});
    EXPECT_EQ(vs.loopcount, -1);
}

TEST(Upcase, MapsLettersAndTheCountryTable)
{
    runprogram([] {
        EXPECT_EQ(selfshow::upcase("/work/show.exe"), "/WORK/SHOW.EXE");
        EXPECT_EQ(selfshow::upcase("\x81\x84\xa4\xa5\xe1"), "\x9a\x8e\xa5\xa5\xe1");
        EXPECT_EQ(selfshow::upcase("{z}"), "{Z}");
    });
}

} // namespace
