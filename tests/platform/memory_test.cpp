// The heap's accounting and the record store.
#include <cstring>
#include <fstream>

#include <unistd.h>

#include "runon.h"

namespace {

using platformtest::runon;

TEST(Heap, CapacityWithoutOverheadAndFailures)
{
    void* a = nullptr;
    uint32_t afterfirst = 0, aftertry = 0;
    void* tried = reinterpret_cast<void*>(1);
    auto o = runon("heap=1000", [&] {
        a = pc::getmem(600);
        afterfirst = pc::memavail();
        tried = pc::trygetmem(401);
        aftertry = pc::memavail();
        void* b = pc::getmem(400); // exactly what is left
        pc::freemem(b, 400);
        pc::getmem(401); // does not fit
    });
    EXPECT_EQ(afterfirst, 400u);
    EXPECT_EQ(tried, nullptr);
    EXPECT_EQ(aftertry, 400u);
    EXPECT_EQ(o.exitcode, 203);
    EXPECT_EQ(o.output, "Runtime error 203 at 0000:0000.\n");
    EXPECT_EQ(o.heapused, 600u);
}

TEST(Heap, ReleaseMustMatchTheAllocation)
{
    auto wrongsize = runon("", [] {
        void* p = pc::getmem(100);
        pc::freemem(p, 99);
    });
    EXPECT_EQ(wrongsize.exitcode, 204);
    EXPECT_EQ(wrongsize.heapused, 100u); // nothing was released

    int local = 0;
    auto unknown = runon("", [&] { pc::freemem(&local, 4); });
    EXPECT_EQ(unknown.exitcode, 204);

    auto twice = runon("", [] {
        void* p = pc::getmem(8);
        pc::freemem(p, 8);
        pc::freemem(p, 8);
    });
    EXPECT_EQ(twice.exitcode, 204);

    uint32_t avail = 0;
    auto good = runon("heap=64K", [&] {
        void* p = pc::getmem(0);
        void* q = pc::getmem(0);
        EXPECT_NE(p, q);
        auto* r = static_cast<uint8_t*>(pc::getmem(65536));
        std::memset(r, 0xAB, 65536); // the whole block is the program's
        pc::freemem(r, 65536);
        pc::freemem(p, 0);
        pc::freemem(q, 0);
        avail = pc::memavail();
    });
    EXPECT_EQ(good.exitcode, 0);
    EXPECT_EQ(avail, 65536u);
    EXPECT_EQ(good.heapused, 0u);
}

// What the store's error procedure was called with.
struct StoreCall {
    int calls = 0;
    uint8_t errorclass = 0;
    uint16_t code = 0;
    std::string message = "unset";
} storecall;

void recordstoreerror(uint8_t errorclass, uint16_t code, const std::string& message)
{
    ++storecall.calls;
    storecall.errorclass = errorclass;
    storecall.code = code;
    storecall.message = message;
}

TEST(Store, CreationFailuresReturnNothing)
{
    struct Case {
        const char* machine;
        uint16_t recordsize;
        uint32_t records;
        bool made;
        uint64_t xmsneeded; // what the run says a refusal for want of memory needed
    };
    const Case cases[] = {
        {"", 8, 4, true, 0},
        {"", 0, 4, false, 0},           // no record size
        {"", 8, 0, false, 0},           // no records
        {"", 7, 4, false, 0},           // odd record size
        {"xms=0", 8, 4, false, 32},     // no driver
        {"xms=64K", 32768, 2, true, 0}, // exactly the capacity
        {"xms=64K", 32768, 3, false, 98304},
        {"", 65534, 0xFFFFFFFF, false, 65534ull * 0xFFFFFFFF}, // far beyond the capacity
        {"", 30000, 10000, true, 0},                           // a 10000x10000 RGB picture
    };
    for (const auto& c : cases) {
        pc::Store s = 1234;
        auto o = runon(c.machine, [&] { s = pc::storecreate(c.recordsize, c.records, 65500, 0); });
        EXPECT_EQ(s != 0, c.made) << c.machine << " " << c.recordsize << "x" << c.records;
        EXPECT_EQ(o.storesalive, c.made ? 1u : 0u);
        EXPECT_EQ(o.xmsneeded, c.xmsneeded) << c.machine << " " << c.recordsize << "x" << c.records;
        EXPECT_EQ(o.output, "");
    }
}

// The host's resident memory, in bytes.
uint64_t resident()
{
    std::ifstream in("/proc/self/statm");
    uint64_t size = 0, pages = 0;
    in >> size >> pages;
    return pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// A large store costs the host only the records written: extended memory
// can be large by default.  Its last record, in the last part of the host's
// mapping (not a whole number of huge pages), holds what was written.
TEST(Store, TakesHostMemoryOnlyAsItIsWritten)
{
    uint64_t before = 0, after = 0;
    std::vector<uint8_t> got(30000, 0xEE), last;
    auto o = runon("xms=1G", [&] {
        before = resident();
        pc::Store s = pc::storecreate(30000, 10000, 65500, 0); // 286 MB
        pc::storeclear(s);
        const std::vector<uint8_t> row(30000, 7);
        for (uint32_t r = 0; r < 10000; r += 1000) pc::storeput(s, r, row.data());
        pc::storeput(s, 9999, row.data());
        last.assign(30000, 0);
        pc::storeget(s, 9999, last.data());
        after = resident();
        pc::storeclear(s); // written to: cleared for real
        pc::storeget(s, 5000, got.data());
        pc::storerelease(s);
    });
    EXPECT_EQ(o.exitcode, 0);
    EXPECT_LT(after - before, uint64_t{32} << 20);
    EXPECT_EQ(got, std::vector<uint8_t>(30000, 0));
    EXPECT_EQ(last, std::vector<uint8_t>(30000, 7));
}

TEST(Store, RecordsRoundTripAndCapacityComesBack)
{
    bool secondfails = false, thirdfits = false;
    std::vector<uint8_t> got(6, 0xEE), cleared(6, 0xEE);
    auto o = runon("xms=4K", [&] {
        pc::Store a = pc::storecreate(6, 500, 65500, 0); // 3000 bytes
        secondfails = pc::storecreate(2, 600, 65500, 0) == 0;
        const uint8_t row[6] = {1, 2, 3, 4, 5, 6};
        pc::storeput(a, 499, row);
        pc::storeget(a, 499, got.data());
        pc::storeclear(a);
        pc::storeget(a, 499, cleared.data());
        pc::storerelease(a);
        pc::Store b = pc::storecreate(2, 2048, 65500, 0);
        thirdfits = b != 0;
        pc::storerelease(b);
    });
    EXPECT_EQ(o.exitcode, 0);
    EXPECT_TRUE(secondfails);
    EXPECT_TRUE(thirdfits);
    EXPECT_EQ(got, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(cleared, std::vector<uint8_t>(6, 0));
    EXPECT_EQ(o.storesalive, 0u);
}

TEST(Store, LaterFailuresCallTheErrorProcedure)
{
    struct Case {
        const char* what;
        std::function<void(pc::Store)> misuse;
    };
    uint8_t buffer[16] = {};
    const Case cases[] = {
        {"put beyond the end", [&](pc::Store s) { pc::storeput(s, 4, buffer); }},
        {"get beyond the end", [&](pc::Store s) { pc::storeget(s, 0xFFFFFFFF, buffer); }},
        {"put after release",
         [&](pc::Store s) {
             pc::storerelease(s);
             pc::storeput(s, 0, buffer);
         }},
        {"clear after release",
         [&](pc::Store s) {
             pc::storerelease(s);
             pc::storeclear(s);
         }},
        {"get from a store never made", [&](pc::Store s) { pc::storeget(s + 99, 0, buffer); }},
    };
    for (const auto& c : cases) {
        storecall = StoreCall{};
        bool after = false;
        auto o = runon("", [&] {
            pc::Store s = pc::storecreate(16, 4, 65500, 0);
            pc::storeseterrorproc(s, recordstoreerror);
            c.misuse(s);
            after = true;
        });
        EXPECT_EQ(storecall.calls, 1) << c.what;
        EXPECT_EQ(storecall.errorclass, 10) << c.what;
        EXPECT_EQ(storecall.message, "") << c.what;
        EXPECT_FALSE(pc::storeerrortext(storecall.code).empty());
        EXPECT_EQ(pc::storeerrortext(storecall.code).find('\n'), std::string::npos);
        // the procedure returned: the program ends there with exit code 0
        EXPECT_FALSE(after) << c.what;
        EXPECT_EQ(o.exitcode, 0) << c.what;
    }
    // A record out of range is a non-fatal error of group 1.
    storecall = StoreCall{};
    runon("", [&] {
        pc::Store s = pc::storecreate(16, 4, 65500, 0);
        pc::storeseterrorproc(s, recordstoreerror);
        pc::storeget(s, 4, buffer);
    });
    EXPECT_EQ(storecall.code / 10000, 1);
    EXPECT_NE(pc::storeerrortext(storecall.code), pc::storeerrortext(9999));
}

} // namespace
