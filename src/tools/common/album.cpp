// Several payloads shown in turn (album.h).
#include "tools/common/album.h"

#include <algorithm>
#include <set>

#include "base/formats.h"

namespace tools {

Presented presentedas(const uint8_t* bytes, size_t size)
{
    return size >= 6 && selfshow::isflimagic(selfshow::le16(bytes + 4)) ? Presented::animation : Presented::still;
}

uint32_t slideinterval(const pc::Settings& settings, uint32_t fileintervalms)
{
    return settings.intervalms.value_or(fileintervalms);
}

namespace {

Presented presentedat(const pc::album::ReadAt& read, uint64_t offset, uint64_t size)
{
    uint8_t head[6] = {};
    const size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof head, size));
    return read(offset, head, n) ? presentedas(head, n) : Presented::still;
}

} // namespace

bool packedshow(const pc::album::ReadAt& read, uint64_t size, AlbumShow& show, std::string& error)
{
    show = AlbumShow{};
    pc::album::Table table;
    switch (pc::album::find(read, size, table, error)) {
    case pc::album::Found::damaged: return false;
    case pc::album::Found::none: {
        // The file as it is.
        uint8_t trailer[4] = {};
        const uint64_t offset = size >= 4 && read(size - 4, trailer, 4) ? selfshow::le32(trailer) : size;
        const Presented as = presentedat(read, offset, offset < size ? size - offset : 0);
        show.count = 1;
        show.present = [as](pc::Machine&, size_t) { return as; };
        return true;
    }
    case pc::album::Found::album: break;
    }
    show.count = table.payloads.size();
    show.intervalms = table.intervalms;
    // Each as a packed file of that payload alone: the stub (what stands
    // before the first payload), the payload, a trailer pointing at it.
    std::vector<Presented> as;
    for (const pc::album::Payload& p : table.payloads) as.push_back(presentedat(read, p.offset, p.size));
    show.present = [payloads = table.payloads, as](pc::Machine& machine, size_t index) {
        const pc::album::Payload& p = payloads[index];
        machine.ownpayload(payloads[0].offset, p.offset, p.size);
        return as[index];
    };
    return true;
}

int showalbum(pc::Machine& machine, const AlbumShow& show, const std::function<void()>& program,
              const pc::Settings& settings, const Advice& advice, const std::function<void(const std::string&)>& say,
              const std::function<void(const pc::RunEnd&)>& after)
{
    std::set<std::string> said;
    int exitcode = 1;
    bool first = true, back = false;
    // From the first payload on: forwards after a run, back after
    // Backspace, past a payload that cannot be shown in the same direction
    // (forwards again at the start).
    for (size_t index = 0; index < show.count;) {
        const Presented as = show.present(machine, index);
        if (as == Presented::skipped) {
            back = back && index > 0;
            index = back ? index - 1 : index + 1;
            continue;
        }
        pc::Turn turn;
        turn.goeson = !first;
        turn.keepwindow = true;
        turn.backspace = index > 0;
        turn.intervalms = as == Presented::still ? show.intervalms : 0;
        machine.turn(turn);
        exitcode = machine.run(program);
        first = false;
        const pc::RunEnd end = machine.lastrun();
        if (after) after(end);
        for (const std::string& line : afterrun(end, settings, advice))
            if (said.insert(line).second) say(line);
        if (end.closed) break;
        back = end.back;
        index = back ? index - 1 : index + 1;
    }
    machine.closewindow();
    machine.turn(pc::Turn{});
    return exitcode;
}

} // namespace tools
