// The album table: found from its mark before the trailer, refused with the
// reason when it does not fit the file, never read outside it; and the own
// file presented to a run as the stub, one payload and a trailer pointing
// at it.
#include <unistd.h>

#include <cstring>

#include "platform/album.h"
#include "runon.h"

namespace {

using platformtest::TestMachine;
using Bytes = std::vector<uint8_t>;

void put32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// A stub of 16 bytes, payloads of 5, 7 and 3 bytes, the table, the trailer.
Bytes albumfile(uint32_t intervalms = 0)
{
    Bytes file(16, 'S');
    pc::album::Table table;
    table.intervalms = intervalms;
    for (uint32_t size : {5u, 7u, 3u}) {
        table.payloads.push_back({static_cast<uint32_t>(file.size()), size});
        file.insert(file.end(), size, static_cast<uint8_t>('a' + table.payloads.size()));
    }
    const Bytes tail = pc::album::encode(table);
    file.insert(file.end(), tail.begin(), tail.end());
    file.insert(file.end(), 4, 0);
    put32(file, file.size() - 4, 16);
    return file;
}

// Where the table's parts are in albumfile().
constexpr size_t entries = 16 + 5 + 7 + 3;
size_t footer(const Bytes& f) { return f.size() - 4 - pc::album::footersize; }

TEST(AlbumTable, IsFoundFromItsMarkAndReadBack)
{
    Bytes file = albumfile(2500);
    pc::album::Table table;
    std::string error;
    ASSERT_EQ(pc::album::find(pc::album::memoryreader(file), file.size(), table, error), pc::album::Found::album)
        << error;
    ASSERT_EQ(table.payloads.size(), 3u);
    EXPECT_EQ(table.intervalms, 2500u);
    const uint32_t want[3][2] = {{16, 5}, {21, 7}, {28, 3}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(table.payloads[i].offset, want[i][0]);
        EXPECT_EQ(table.payloads[i].size, want[i][1]);
    }
    // A packed file of one payload, and files too short for a footer, hold none.
    for (const Bytes& plain : {Bytes(100, 'x'), Bytes{1, 2, 3}, Bytes{}})
        EXPECT_EQ(pc::album::find(pc::album::memoryreader(plain), plain.size(), table, error), pc::album::Found::none);
}

TEST(AlbumTable, ATableThatDoesNotFitTheFileIsRefusedWithTheReason)
{
    struct Case {
        const char* name;
        void (*spoil)(Bytes& file);
        const char* reason;
    };
    const Case cases[] = {
        {"newer version", [](Bytes& f) { f[footer(f) + 8] = 2; }, "version 2, this selfshow reads version 1"},
        {"no payloads", [](Bytes& f) { put32(f, footer(f), 0); }, "it counts 0 payloads"},
        {"too many payloads", [](Bytes& f) { put32(f, footer(f), 70000); }, "it counts 70000 payloads"},
        {"more entries than the file holds", [](Bytes& f) { put32(f, footer(f), 9); }, "do not fit the file"},
        {"an interval over an hour", [](Bytes& f) { put32(f, footer(f) + 4, 3600001); }, "over an hour"},
        {"the first payload elsewhere than the trailer says", [](Bytes& f) { put32(f, f.size() - 4, 17); },
         "payload 1 is not where the trailer points"},
        {"an empty payload", [](Bytes& f) { put32(f, entries + 12, 0); }, "payload 2 is empty"},
        {"overlapping payloads", [](Bytes& f) { put32(f, entries + 8, 20); }, "payload 2 overlaps"},
        {"a payload over the table", [](Bytes& f) { put32(f, entries + 20, 4); },
         "payload 3 (4 bytes at 28) runs past"},
        {"a payload beyond 4 GB", [](Bytes& f) { put32(f, entries + 20, 0xFFFFFFF0u); }, "runs past the start"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = albumfile();
        c.spoil(file);
        pc::album::Table table;
        std::string error;
        EXPECT_EQ(pc::album::find(pc::album::memoryreader(file), file.size(), table, error), pc::album::Found::damaged);
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_TRUE(table.payloads.empty());
    }
}

// Whatever the bytes of the table and the trailer, nothing is read outside
// the file and every payload found lies inside it, between the first and
// the table.
TEST(AlbumTable, EveryByteOfTheTableSpoiledIsReadWithinTheFile)
{
    const Bytes good = albumfile();
    for (size_t at = entries; at < good.size(); ++at) {
        for (uint8_t value : {uint8_t{0}, uint8_t{0xFF}, static_cast<uint8_t>(good[at] ^ 0x01)}) {
            Bytes file = good;
            file[at] = value;
            size_t outside = 0;
            const pc::album::ReadAt read = [&](uint64_t offset, uint8_t* to, size_t count) {
                if (offset > file.size() || count > file.size() - offset) {
                    ++outside;
                    return false;
                }
                std::memcpy(to, file.data() + offset, count);
                return true;
            };
            pc::album::Table table;
            std::string error;
            const pc::album::Found found = pc::album::find(read, file.size(), table, error);
            EXPECT_EQ(outside, 0u) << at;
            if (found != pc::album::Found::album) continue;
            for (const pc::album::Payload& p : table.payloads)
                EXPECT_LE(static_cast<uint64_t>(p.offset) + p.size, file.size() - 4 - pc::album::footersize) << at;
        }
    }
}

// Read as the viewer reads its own file, in blocks of every size: the stub,
// the payload and the trailer, and nothing of the rest.
TEST(AlbumTable, TheOwnFileIsPresentedAsTheStubOnePayloadAndItsTrailer)
{
    const Bytes file = albumfile();
    for (bool host : {false, true}) {
        SCOPED_TRACE(host ? "a host file" : "in memory");
        std::string path;
        TestMachine m;
        if (host) {
            char name[] = "/tmp/selfshow-album-XXXXXX";
            int fd = mkstemp(name);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, file.data(), file.size()), static_cast<ssize_t>(file.size()));
            ::close(fd);
            path = name;
            m.machine.ownfile(path, false);
        } else {
            m.machine.ownfile(file);
        }
        m.machine.ownpayload(16, 21, 7);
        Bytes want(file.begin(), file.begin() + 16);
        want.insert(want.end(), file.begin() + 21, file.begin() + 28);
        want.insert(want.end(), {16, 0, 0, 0});
        for (uint16_t block : {uint16_t{1}, uint16_t{3}, uint16_t{7}, uint16_t{64}}) {
            Bytes seen;
            uint32_t size = 0;
            m.run([&] {
                pc::FileHandle h = -1;
                ASSERT_EQ(pc::fileopen(pc::paramstr(0), 0x40, h), 0);
                ASSERT_EQ(pc::filesize(h, size), 0);
                uint8_t buffer[64];
                uint16_t got = 0;
                while (pc::fileread(h, buffer, block, got) == 0 && got > 0)
                    seen.insert(seen.end(), buffer, buffer + got);
                pc::fileclose(h);
            });
            EXPECT_EQ(size, want.size());
            EXPECT_EQ(seen, want) << "blocks of " << block;
        }
        if (host) ::unlink(path.c_str());
    }
}

} // namespace
