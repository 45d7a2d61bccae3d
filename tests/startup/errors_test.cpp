// The reports that end the program: fatal errors, the exit handler, the
// store's error hook, and the platform's own report outside the handler.
#include <gtest/gtest.h>

#include "base/console.h"
#include "base/errors.h"
#include "base/state.h"
#include "platform/pc.h"
#include "support/run.h"

using namespace testsupport;
using namespace selfshow;

namespace {

TEST(Hex, Formatters)
{
    EXPECT_EQ(hex4(0x7FB2), "7FB2");
    EXPECT_EQ(hex2(10), "0A");
    EXPECT_EQ(hex8(0xDEADBEEF), "DEADBEEF");
    ProgramRun run = runprogram([] {
        const uint8_t bytes[] = {0x12, 0xAF, 0x00};
        hexdump(bytes, 2);
    });
    EXPECT_EQ(run.output, "12AF");
}

TEST(Errors, RuntimeFailuresInsideAndOutsideTheHandler)
{
    struct Case {
        uint8_t failure;
        bool handler;
        const char* output;
        int exitcode;
    };
    const Case cases[] = {
        {200, true, "Fatal error 200 at 0000:0000, Division by zero.\n", 0},
        {107, true, "I/O error 107 at 0000:0000, Unknown error.\n", 0},
        {2, true, "DOS error 2 at 0000:0000, File not found.\n", 0},
        {152, true, "Critical error 152 at 0000:0000, Drive not ready.\n", 0},
        {203, true, "Fatal error 203 at 0000:0000, Heap overflow error.\n", 0},
        {200, false, "Runtime error 200 at 0000:0000.\n", 200},
    };
    for (const Case& c : cases) {
        ProgramRun run = runprogram([&] {
            if (c.handler) activateexithandler();
            pc::runerror(c.failure);
        });
        EXPECT_EQ(run.output, c.output);
        EXPECT_EQ(run.exitcode, c.exitcode) << c.output;
    }
}

TEST(Errors, HandlerStaysQuietAtANormalEnd)
{
    ProgramRun run = runprogram([] {
        activateexithandler();
        pc::halt(0);
    });
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.exitcode, 0);
}

TEST(Errors, FatalErrorAndDivision)
{
    ProgramRun run = runprogram([] {
        activateexithandler();
        fatalerror("Invalid PPM file.");
    });
    EXPECT_EQ(run.output, "Error: Invalid PPM file.\n");
    EXPECT_EQ(run.exitcode, 0);

    run = runprogram([] {
        activateexithandler();
        pc::runerror(pc::errDivisionByZero);
    });
    EXPECT_EQ(run.output, "Fatal error 200 at 0000:0000, Division by zero.\n");
}

TEST(Errors, HeapExhaustionIsFailure203)
{
    ProgramRun run = runprogram([] { pc::getmem(600 * 1024); });
    EXPECT_EQ(run.output, "Runtime error 203 at 0000:0000.\n");
    EXPECT_EQ(run.exitcode, 203);
}

TEST(Errors, StoreHookReportsTheCode)
{
    ProgramRun run = runprogram([] {
        activateexithandler();
        storeerrorhook(10, 12110, "");
    });
    EXPECT_EQ(run.output.substr(0, run.output.find("Large array error: ")),
              "Whoops, OPLARRAY error 2110 has occurred!\nThis is of error class: non-fatal\n");
    EXPECT_EQ(run.exitcode, 0);

    run = runprogram([] { storeerrorhook(3, 55000, "own words"); });
    EXPECT_EQ(run.output, "Whoops, OPLARRAY error 5000 has occurred!\nThis is of error class: \nown words\n");
}

} // namespace
