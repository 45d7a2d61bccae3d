// The row store: records of even length that start cleared, the bounds of
// what it can be created with, the blocks of the frame cache, and the error
// procedure each store is created with.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/console.h"
#include "base/state.h"
#include "platform/pc.h"
#include "rowstore/rowstore.h"
#include "support/run.h"

using namespace testsupport;
using namespace selfshow;

namespace {

TEST(RowStore, EvenRecordsClearedAndBounded)
{
    ProgramRun run = runprogram([] {
        vs = ViewerState{};
        pc::Store store = createrows(7, 3, storeerrorhook);
        ASSERT_NE(store, 0u);
        uint8_t row[8];
        std::fill(row, row + 8, 0xEE);
        getrow(store, 2, row);
        for (uint8_t b : row) EXPECT_EQ(b, 0);
        const uint8_t written[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        putrow(store, 1, written);
        getrow(store, 1, row);
        EXPECT_EQ(row[7], 8);
        EXPECT_EQ(createrows(0, 5, storeerrorhook), 0u);
        EXPECT_EQ(createrows(4, 0, storeerrorhook), 0u);
        EXPECT_EQ(createrows(65535, 1, storeerrorhook), 0u);
        getrow(store, 3, row); // beyond the end: the hook ends the program
    });
    EXPECT_EQ(run.output.rfind("Whoops, OPLARRAY error ", 0), 0u) << run.output;
    EXPECT_NE(run.output.find("\nLarge array error: "), std::string::npos) << run.output;
    EXPECT_EQ(run.exitcode, 0);
    EXPECT_EQ(run.storesalive, 1u) << "the store the program left is counted";
}

TEST(RowStore, NoExtendedMemoryNoStore)
{
    runprogram([] { EXPECT_EQ(createblocks(1, 32768, storeerrorhook), 0u); }, {}, "xms=0");
}

void ownprocedure(uint8_t errorclass, uint16_t, const std::string&)
{
    pc::write("own procedure, class " + std::to_string(errorclass) + "\n");
    pc::halt(7);
}

// Blocks go in and come back whole; a released store is 0, and a store that
// fails later calls the procedure it was created with.
TEST(RowStore, BlocksAndTheirErrorProcedure)
{
    ProgramRun run = runprogram([] {
        pc::Store store = createblocks(2, 32768, ownprocedure);
        ASSERT_NE(store, 0u);
        Bytes block(32768), back(32768);
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 13 + 5);
        putblock(store, 1, block.data());
        getblock(store, 1, back.data());
        EXPECT_EQ(back, block);
        releasestore(store);
        EXPECT_EQ(store, 0u);
        pc::Store other = createblocks(1, 32768, ownprocedure);
        getblock(other, 1, back.data()); // beyond the end
    });
    EXPECT_EQ(run.output, "own procedure, class 10\n");
    EXPECT_EQ(run.exitcode, 7);
    EXPECT_EQ(run.storesalive, 1u);
}

} // namespace
