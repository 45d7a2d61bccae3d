// Inputs the fuzz targets found faults with, replayed through the same
// harness checks: cases/<target>/<what the input does>.
#include <gtest/gtest.h>

#include <filesystem>

#include "fuzz/harness/harness.h"
#include "support/run.h"

namespace fs = std::filesystem;

TEST(Regressions, KeptInputsRunClean)
{
    const fs::path root = fs::path(SELFSHOW_TEST_DIR) / "reliability" / "cases";
    int replayed = 0;
    for (const auto& dir : fs::directory_iterator(root)) {
        if (!dir.is_directory()) continue;
        const std::string target = dir.path().filename().string();
        const fuzzharness::Target* t = fuzzharness::findtarget(target);
        ASSERT_NE(nullptr, t) << "cases for an unknown target: " << dir.path();
        for (const auto& file : fs::directory_iterator(dir.path())) {
            SCOPED_TRACE(target + "/" + file.path().filename().string());
            const testsupport::Bytes input = testsupport::readfile(file.path().string());
            EXPECT_EQ("", t->check(input.data(), input.size()));
            ++replayed;
        }
    }
    EXPECT_GT(replayed, 0);
}
