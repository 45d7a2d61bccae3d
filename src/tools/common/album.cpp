// Several payloads shown in turn (album.h).
#include "tools/common/album.h"

#include <algorithm>
#include <set>

#include "base/formats.h"

namespace tools {

bool isanimation(const uint8_t* bytes, size_t size)
{
    return size >= 6 && selfshow::isflimagic(selfshow::le16(bytes + 4));
}

uint32_t slideinterval(const pc::Settings& settings, uint32_t fileintervalms)
{
    return settings.intervalms.value_or(fileintervalms);
}

namespace {

bool stillat(const pc::album::ReadAt& read, uint64_t offset, uint64_t size)
{
    uint8_t head[6] = {};
    const size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof head, size));
    return !(read(offset, head, n) && isanimation(head, n));
}

} // namespace

bool packedshow(const pc::album::ReadAt& read, uint64_t size, AlbumShow& show, std::string& error)
{
    show = AlbumShow{};
    pc::album::Table table;
    switch (pc::album::find(read, size, table, error)) {
    case pc::album::Found::damaged: return false;
    case pc::album::Found::none: {
        uint8_t trailer[4] = {};
        const uint64_t offset = size >= 4 && read(size - 4, trailer, 4) ? selfshow::le32(trailer) : size;
        show.count = 1;
        show.stills = {stillat(read, offset, offset < size ? size - offset : 0)};
        return true;
    }
    case pc::album::Found::album: break;
    }
    show.count = table.payloads.size();
    show.intervalms = table.intervalms;
    for (const pc::album::Payload& p : table.payloads) show.stills.push_back(stillat(read, p.offset, p.size));
    // Each as a packed file of that payload alone: the stub (what stands
    // before the first payload), the payload, a trailer pointing at it.
    const uint32_t stubsize = table.payloads[0].offset;
    show.present = [payloads = table.payloads, stubsize](pc::Machine& machine, size_t index) {
        machine.ownpayload(stubsize, payloads[index].offset, payloads[index].size);
    };
    return true;
}

int showalbum(pc::Machine& machine, const AlbumShow& show, const std::function<void()>& program,
              const pc::Settings& settings, const Advice& advice, const std::function<void(const std::string&)>& say)
{
    std::set<std::string> said;
    int exitcode = 0;
    size_t index = 0;
    for (bool first = true; index < show.count; first = false) {
        if (show.present) show.present(machine, index);
        pc::Turn turn;
        turn.goeson = !first;
        turn.keepwindow = true;
        turn.backspace = index > 0;
        turn.intervalms = index < show.stills.size() && show.stills[index] ? show.intervalms : 0;
        machine.turn(turn);
        exitcode = machine.run(program);
        const pc::RunEnd end = machine.lastrun();
        for (const std::string& line : afterrun(end, settings, advice))
            if (said.insert(line).second) say(line);
        if (end.closed) break;
        if (end.back)
            --index;
        else
            ++index;
    }
    machine.closewindow();
    machine.turn(pc::Turn{});
    return exitcode;
}

} // namespace tools
