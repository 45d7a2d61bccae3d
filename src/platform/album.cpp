// The album table (album.h): found from its mark, checked against the file,
// and written.
#include "platform/album.h"

#include <cstring>

#include "platform/host.h"

namespace pc::album {

namespace {

uint32_t get32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
        static_cast<uint32_t>(p[3]) << 24;
}

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

Found damaged(std::string& error, std::string why)
{
    error = "the album's table is damaged: " + std::move(why);
    return Found::damaged;
}

} // namespace

Found find(const ReadAt& read, uint64_t size, Table& table, std::string& error)
{
    table = Table{};
    if (size < footersize + trailersize) return Found::none;
    uint8_t tail[footersize + trailersize];
    if (!read(size - sizeof tail, tail, sizeof tail)) return Found::none;
    const uint8_t* footer = tail;
    if (std::memcmp(footer + 10, mark.data(), mark.size()) != 0) return Found::none;

    const uint16_t got = static_cast<uint16_t>(footer[8] | footer[9] << 8);
    if (got != version) {
        error = "the album's table is of version " + std::to_string(got) + ", this selfshow reads version " +
            std::to_string(version) + (got > version ? " (a newer selfshow made it)" : "");
        return Found::damaged;
    }
    const uint32_t count = get32(footer);
    const uint32_t interval = get32(footer + 4);
    const uint32_t first = get32(tail + footersize);
    if (count == 0 || count > maxpayloads)
        return damaged(error,
                       "it counts " + std::to_string(count) + " payloads (1 to " + std::to_string(maxpayloads) +
                           " can be)");
    if (interval > maxintervalms)
        return damaged(error, "its interval of " + std::to_string(interval) + " ms is over an hour");
    const uint64_t tablesize = static_cast<uint64_t>(count) * entrysize;
    if (tablesize + footersize + trailersize > size)
        return damaged(error, "its " + std::to_string(count) + " entries do not fit the file");
    const uint64_t tablestart = size - trailersize - footersize - tablesize;

    std::vector<uint8_t> entries(static_cast<size_t>(tablesize));
    if (!read(tablestart, entries.data(), entries.size())) return damaged(error, "its entries cannot be read");
    std::vector<Payload> payloads;
    uint64_t end = first; // where the next payload may begin
    for (uint32_t i = 0; i < count; ++i) {
        const Payload p{get32(&entries[i * entrysize]), get32(&entries[i * entrysize + 4])};
        const std::string which = "payload " + std::to_string(i + 1);
        if (i == 0 && p.offset != first)
            return damaged(error,
                           which + " is not where the trailer points (" + std::to_string(p.offset) + " instead of " +
                               std::to_string(first) + ")");
        if (p.size == 0) return damaged(error, which + " is empty");
        if (p.offset < end) return damaged(error, which + " overlaps the one before it or the stub");
        if (static_cast<uint64_t>(p.offset) + p.size > tablestart)
            return damaged(error,
                           which + " (" + std::to_string(p.size) + " bytes at " + std::to_string(p.offset) +
                               ") runs past the start of the table at " + std::to_string(tablestart));
        end = static_cast<uint64_t>(p.offset) + p.size;
        payloads.push_back(p);
    }
    table.payloads = std::move(payloads);
    table.intervalms = interval;
    return Found::album;
}

ReadAt memoryreader(std::span<const uint8_t> file)
{
    return [file](uint64_t offset, uint8_t* to, size_t count) {
        if (offset > file.size() || count > file.size() - offset) return false;
        if (count > 0) std::memcpy(to, file.data() + offset, count);
        return true;
    };
}

ReadAt hostreader(intptr_t file)
{
    return [file](uint64_t offset, uint8_t* to, size_t count) {
        return count <= 0xFFFFFFFFu &&
            host::readat(file, to, static_cast<uint32_t>(count), offset) == static_cast<int64_t>(count);
    };
}

std::vector<uint8_t> encode(const Table& table)
{
    std::vector<uint8_t> out;
    out.reserve(table.payloads.size() * entrysize + footersize);
    for (const Payload& p : table.payloads) {
        put32(out, p.offset);
        put32(out, p.size);
    }
    put32(out, static_cast<uint32_t>(table.payloads.size()));
    put32(out, table.intervalms);
    out.push_back(static_cast<uint8_t>(version));
    out.push_back(static_cast<uint8_t>(version >> 8));
    out.insert(out.end(), mark.begin(), mark.end());
    return out;
}

} // namespace pc::album
