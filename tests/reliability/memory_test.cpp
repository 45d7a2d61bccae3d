// A normal end gives back every heap block and every store, in every format
// and display kind.  (A block given back with another size than it was taken
// with is run-time failure 204 of the platform, so a run that gets here with
// exit code 0 gave each back with its size.)
#include <gtest/gtest.h>

#include "payloads.h"
#include "support/run.h"

using namespace reliability;

TEST(Memory, NormalEndsGiveEverythingBack)
{
    std::vector<Payload> all = smallpayloads();
    for (int type : {1, 3, 11}) all.push_back({"Targa type " + std::to_string(type), smalltga(type, 8)});
    all.push_back({"Targa 32-bit", smalltga(2, 32)});
    all.push_back({"PNG grey 2-bit", smallpng(0, 2)});
    all.push_back({"PNG RGB 16-bit interlaced", smallpng(2, 16, true)});
    for (const Payload& p : all) {
        for (const char* t : {"", "/T"}) {
            SCOPED_TRACE(p.name + " " + t);
            const auto run = testsupport::runviewer(p.bytes, {t[0] ? t : "/Q", "/L2"}, "", "\n");
            EXPECT_EQ(0, run.exitcode);
            if (t[0])
                EXPECT_EQ(0u, run.output.rfind("timer=", 0)) << run.output;
            else
                EXPECT_EQ("", run.output);
            EXPECT_EQ(0u, run.heapused);
            EXPECT_EQ(0u, run.storesalive);
        }
    }
    for (const std::string& kind : flickinds()) {
        for (const char* road : {"/L3", "/NOXMS"}) {
            SCOPED_TRACE(kind + " " + road);
            std::vector<std::string> switches = kindswitches(kind);
            switches.insert(switches.end(), {"/L3", road});
            const auto run = testsupport::runviewer(smallflc(kind), switches, kindmachine(kind));
            EXPECT_EQ(0, run.exitcode);
            EXPECT_EQ("", run.output);
            EXPECT_EQ(0u, run.heapused);
            EXPECT_EQ(0u, run.storesalive);
        }
    }
}
