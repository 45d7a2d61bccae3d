// DOS: the own file (in memory, or a host file with a zero trailer), other
// files, read errors on demand, the country table and the console.
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "runon.h"

namespace {

using platformtest::TestMachine;

std::vector<uint8_t> counting(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 1);
    return v;
}

std::string hostfile(const std::vector<uint8_t>& bytes)
{
    char name[] = "/tmp/selfshow-dos-XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    return name;
}

struct Read {
    uint16_t error;
    std::vector<uint8_t> bytes;
};

Read readat(pc::FileHandle h, uint32_t position, uint16_t count)
{
    Read r;
    r.bytes.assign(count, 0xEE);
    uint16_t delivered = 0;
    EXPECT_EQ(pc::fileseek(h, position), 0);
    r.error = pc::fileread(h, r.bytes.data(), count, delivered);
    r.bytes.resize(delivered);
    return r;
}

TEST(OwnFile, InMemory)
{
    TestMachine m("", {"C:\\SHOW.EXE"});
    auto bytes = counting(1000);
    m.machine.ownfile(bytes);
    auto o = m.run([&] {
        pc::FileHandle h = -1;
        ASSERT_EQ(pc::fileopen(pc::paramstr(0), 0x40, h), 0);
        uint32_t size = 0, pos = 1;
        EXPECT_EQ(pc::filesize(h, size), 0);
        EXPECT_EQ(size, 1000u);
        auto r = readat(h, 990, 100); // a short read at the end
        EXPECT_EQ(r.error, 0);
        EXPECT_EQ(r.bytes, std::vector<uint8_t>(bytes.begin() + 990, bytes.end()));
        EXPECT_EQ(pc::filepos(h, pos), 0);
        EXPECT_EQ(pos, 1000u);
        EXPECT_TRUE(readat(h, 5000, 10).bytes.empty()); // beyond the end: nothing
        // The own path in other case is the same file (DOS paths are case-blind).
        pc::FileHandle h2 = -1;
        ASSERT_EQ(pc::fileopen("c:\\show.exe", 0x40, h2), 0);
        EXPECT_NE(h, h2);
        EXPECT_EQ(readat(h2, 0, 3).bytes, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 3));
        pc::fileclose(h);
        pc::fileclose(h2);
        EXPECT_EQ(pc::filesize(h, size), 6); // closed: invalid handle
    });
    EXPECT_EQ(o.exitcode, 0);
}

TEST(OwnFile, HostFileWithZeroTrailer)
{
    auto bytes = counting(70000);
    std::string path = hostfile(bytes);
    TestMachine m("", {"/PAYLOAD.FLC"});
    m.machine.ownfile(path, true);
    m.run([&] {
        pc::FileHandle h = -1;
        ASSERT_EQ(pc::fileopen("/PAYLOAD.FLC", 0x40, h), 0);
        uint32_t size = 0;
        pc::filesize(h, size);
        EXPECT_EQ(size, 70004u);
        auto r = readat(h, 69998, 10); // two payload bytes, then the trailer
        EXPECT_EQ(r.bytes, (std::vector<uint8_t>{bytes[69998], bytes[69999], 0, 0, 0, 0}));
        auto whole = readat(h, 0, 65535);
        EXPECT_EQ(whole.bytes, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 65535));
    });
    // Without the trailer the file is as it is on the host.
    m.machine.ownfile(path, false);
    m.run([&] {
        pc::FileHandle h = -1;
        ASSERT_EQ(pc::fileopen("/PAYLOAD.FLC", 0x40, h), 0);
        uint32_t size = 0;
        pc::filesize(h, size);
        EXPECT_EQ(size, 70000u);
    });
    std::remove(path.c_str());
}

TEST(OwnFile, ReadErrorOnDemand)
{
    TestMachine m("readerror=30@1000", {"C:\\SHOW.EXE"});
    auto bytes = counting(4000);
    m.machine.ownfile(bytes);
    for (int run = 0; run < 2; ++run) { // every run arms it again
        m.run([&] {
            pc::FileHandle h = -1;
            ASSERT_EQ(pc::fileopen(pc::paramstr(0), 0x40, h), 0);
            EXPECT_EQ(readat(h, 0, 1000).error, 0);   // ends just before the offset
            EXPECT_EQ(readat(h, 1001, 100).error, 0); // starts after it
            auto failed = readat(h, 900, 200);
            EXPECT_EQ(failed.error, 30);
            EXPECT_TRUE(failed.bytes.empty());
            uint32_t pos = 0;
            pc::filepos(h, pos);
            EXPECT_EQ(pos, 900u);             // the position did not move
            auto again = readat(h, 900, 200); // only the first such read fails
            EXPECT_EQ(again.error, 0);
            EXPECT_EQ(again.bytes.size(), 200u);
        });
    }
}

TEST(Files, OtherFilesAndDosErrors)
{
    auto bytes = counting(50);
    std::string path = hostfile(bytes);
    TestMachine m;
    m.run([&] {
        pc::FileHandle h = -1;
        EXPECT_EQ(pc::fileopen("/no/such/file", 0x40, h), 2);
        EXPECT_EQ(pc::fileopen("/tmp", 0x40, h), 5); // a folder
        EXPECT_EQ(pc::fileopen(path, 0x41, h), 5);   // write access
        EXPECT_EQ(pc::fileopen(path, 0x42, h), 5);
        EXPECT_EQ(pc::fileopen(path, 0x47, h), 12); // no such access code
        ASSERT_EQ(pc::fileopen(path, 0x40, h), 0);
        EXPECT_EQ(readat(h, 10, 5).bytes, std::vector<uint8_t>(bytes.begin() + 10, bytes.begin() + 15));
        uint16_t delivered = 1;
        uint8_t b;
        EXPECT_EQ(pc::fileread(999, &b, 1, delivered), 6);
        EXPECT_EQ(delivered, 0);
        EXPECT_EQ(pc::fileseek(999, 0), 6);
        pc::fileclose(999); // harmless
        // Many open files at once run out of handles.
        uint16_t last = 0;
        for (int i = 0; i < 30 && last == 0; ++i) last = pc::fileopen(path, 0x40, h);
        EXPECT_EQ(last, 4);
    });
    std::remove(path.c_str());
}

TEST(Dos, CountryUpperCase)
{
    const std::pair<uint8_t, uint8_t> table[] = {
        {0x81, 0x9A}, {0x82, 0x90}, {0x83, 'A'},  {0x84, 0x8E}, {0x85, 'A'},  {0x86, 0x8F}, {0x87, 0x80}, {0x88, 'E'},
        {0x89, 'E'},  {0x8A, 'E'},  {0x8B, 'I'},  {0x8C, 'I'},  {0x8D, 'I'},  {0x91, 0x92}, {0x93, 'O'},  {0x94, 0x99},
        {0x95, 'O'},  {0x96, 'U'},  {0x97, 'U'},  {0x98, 'Y'},  {0xA0, 'A'},  {0xA1, 'I'},  {0xA2, 'O'},  {0xA3, 'U'},
        {0xA4, 0xA5}, {0x80, 0x80}, {0x8E, 0x8E}, {0x9A, 0x9A}, {0xA5, 0xA5}, {'a', 'a'},   {0xE1, 0xE1},
    };
    for (auto [c, up] : table) EXPECT_EQ(pc::countryupcase(c), up) << static_cast<int>(c);
}

TEST(Dos, ConsoleLinesAndTime)
{
    TestMachine m("time=08:30:15");
    m.machine.input("first\r\nsecond\nlast");
    std::vector<std::string> lines;
    pc::TimeOfDay t{};
    auto o = m.run([&] {
        pc::write("out ");
        pc::write("put\n");
        for (int i = 0; i < 5; ++i) lines.push_back(pc::readline());
        t = pc::gettime();
    });
    EXPECT_EQ(o.output, "out put\n");
    // at the end of the input a line reads as if Enter were pressed
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "second", "last", "", ""}));
    EXPECT_EQ(t.hour, 8);
    EXPECT_EQ(t.minute, 30);
    EXPECT_EQ(t.second, 15);
    // Each run reads its input from the start again, and its output is its own.
    o = m.run([&] { lines = {pc::readline()}; });
    EXPECT_EQ(lines, std::vector<std::string>{"first"});
    EXPECT_EQ(o.output, "");
}

} // namespace
