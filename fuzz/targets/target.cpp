// One libFuzzer target: the harness check named by SELFSHOW_FUZZ_TARGET.  A
// finding is reported on standard error and ends the process with abort(),
// so that libFuzzer keeps the input.
#include <cstdio>
#include <cstdlib>

#include "fuzz/harness/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fuzzharness::Target* target = fuzzharness::findtarget(SELFSHOW_FUZZ_TARGET);
    if (!target) {
        std::fprintf(stderr, "no fuzz target %s\n", SELFSHOW_FUZZ_TARGET);
        std::abort();
    }
    const std::string problem = target->check(data, size);
    if (!problem.empty()) {
        std::fprintf(stderr, "\n%s: %s\n", target->name, problem.c_str());
        std::abort();
    }
    return 0;
}
