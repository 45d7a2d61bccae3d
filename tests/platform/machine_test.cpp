// Process end: halt, run-time failures, exit procedures, and clean re-entry.
#include <dirent.h>

#include <stdexcept>

#include "runon.h"

namespace {

using platformtest::runon;
using platformtest::TestMachine;

TEST(ProcessEnd, ReturnHaltAndFailure)
{
    EXPECT_EQ(runon("", [] {}).exitcode, 0);
    auto halted = runon("", [] {
        pc::write("before\n");
        pc::halt(3);
        pc::write("never\n");
    });
    EXPECT_EQ(halted.exitcode, 3);
    EXPECT_EQ(halted.output, "before\n");

    auto failed = runon("", [] { pc::runerror(pc::errHeapOverflow); });
    EXPECT_EQ(failed.exitcode, 203);
    EXPECT_EQ(failed.output, "Runtime error 203 at 0000:0000.\n");
}

// The exit procedures of the tests see the state through these.
pc::ExitState seen;
int exitcalls = 0;

void reportandclear(pc::ExitState& s)
{
    ++exitcalls;
    seen = s;
    if (s.failed) {
        pc::write("Fatal error " + std::to_string(s.failure) + "\n");
        s.failed = false;
        s.exitcode = 0;
    }
}

void haltsinexit(pc::ExitState&)
{
    ++exitcalls;
    pc::halt(7);
}

void second(pc::ExitState& s)
{
    ++exitcalls;
    s.exitcode = 42;
}

void first(pc::ExitState&)
{
    ++exitcalls;
    pc::setexitproc(second);
}

TEST(ProcessEnd, ExitProcedureSeesAndChangesTheEnd)
{
    exitcalls = 0;
    auto o = runon("", [] {
        pc::setexitproc(reportandclear);
        pc::runerror(pc::errDivisionByZero);
    });
    EXPECT_EQ(exitcalls, 1);
    EXPECT_TRUE(seen.failed);
    EXPECT_EQ(seen.failure, 200);
    EXPECT_EQ(seen.exitcode, 200);
    EXPECT_EQ(o.exitcode, 0);
    EXPECT_EQ(o.output, "Fatal error 200\n");

    // On a plain halt the procedure runs too, and sees no failure.
    exitcalls = 0;
    o = runon("", [] {
        pc::setexitproc(reportandclear);
        pc::halt(5);
    });
    EXPECT_EQ(exitcalls, 1);
    EXPECT_FALSE(seen.failed);
    EXPECT_EQ(o.exitcode, 5);
    EXPECT_EQ(o.output, "");

    // A procedure that halts ends it; the failure is no longer reported.
    exitcalls = 0;
    o = runon("", [] {
        pc::setexitproc(haltsinexit);
        pc::runerror(pc::errRangeCheck);
    });
    EXPECT_EQ(exitcalls, 1);
    EXPECT_EQ(o.exitcode, 7);
    EXPECT_EQ(o.output, "");

    // A procedure may hand over to another; each runs once.
    exitcalls = 0;
    o = runon("", [] { pc::setexitproc(first); });
    EXPECT_EQ(exitcalls, 2);
    EXPECT_EQ(o.exitcode, 42);

    // One that was removed again does not run.
    exitcalls = 0;
    o = runon("", [] {
        pc::setexitproc(reportandclear);
        pc::setexitproc(nullptr);
        pc::runerror(pc::errInvalidPointer);
    });
    EXPECT_EQ(exitcalls, 0);
    EXPECT_EQ(o.exitcode, 204);
    EXPECT_EQ(o.output, "Runtime error 204 at 0000:0000.\n");
}

TEST(ProcessEnd, ForeignExceptionsBecomeRunTimeFailures)
{
    auto o = runon("", [] { throw std::runtime_error("oops"); });
    EXPECT_EQ(o.exitcode, 255);
    EXPECT_EQ(o.output, "Runtime error 255 at 0000:0000.\n");
    EXPECT_NE(o.notes.find("oops"), std::string::npos);

    o = runon("", [] { throw std::bad_alloc(); });
    EXPECT_EQ(o.exitcode, 203);

    // ... and reach the exit procedure like any failure.
    exitcalls = 0;
    o = runon("", [] {
        pc::setexitproc(reportandclear);
        throw 17;
    });
    EXPECT_EQ(exitcalls, 1);
    EXPECT_EQ(o.exitcode, 0);
    EXPECT_EQ(o.output, "Fatal error 255\n");
}

int openfds()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

TEST(ProcessEnd, EveryRunStartsCleanAndLeavesNothing)
{
    TestMachine m("heap=10000 xms=1M");
    m.machine.ownfile(std::vector<uint8_t>(100, 1));
    int before = openfds();
    uint32_t avail = 0;
    auto leaky = [&] {
        avail = pc::memavail();
        pc::getmem(1000);
        pc::getmem(24);
        pc::storecreate(100, 10, 65500, 0);
        pc::FileHandle h;
        pc::fileopen("/proc/self/exe", 0x40, h);
        pc::fileopen("/proc/self/exe", 0x40, h);
        pc::setbiosmode(0x13);
        pc::setexitproc(reportandclear);
        pc::halt(1);
    };
    for (int i = 0; i < 3; ++i) {
        exitcalls = 0;
        auto o = m.run(leaky);
        EXPECT_EQ(avail, 10000u) << "run " << i;
        EXPECT_EQ(o.heapused, 1024u);
        EXPECT_EQ(o.storesalive, 1u);
        EXPECT_EQ(o.exitcode, 1);
        EXPECT_EQ(exitcalls, 1);
        EXPECT_EQ(openfds(), before);
        EXPECT_EQ(o.card.biosmode, 0x13); // the screen stays for inspection
    }
    // The next run does not inherit the exit procedure or the mode.
    exitcalls = 0;
    auto o = m.run([&] { avail = pc::memavail(); });
    EXPECT_EQ(exitcalls, 0);
    EXPECT_EQ(avail, 10000u);
    EXPECT_EQ(o.heapused, 0u);
    EXPECT_EQ(o.storesalive, 0u);
    EXPECT_EQ(o.card.biosmode, 3);
}

TEST(ProcessEnd, Parameters)
{
    TestMachine m("", {"C:\\SHOW.EXE", "/T", "/L3"});
    std::vector<std::string> got;
    m.run([&] {
        for (int i = 0; i <= pc::paramcount() + 1; ++i) got.push_back(pc::paramstr(i));
    });
    EXPECT_EQ(got, (std::vector<std::string>{"C:\\SHOW.EXE", "/T", "/L3", ""}));
}

} // namespace
