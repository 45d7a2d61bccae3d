// The VESA mode table, the mode set and the bank of window A.  Video memory
// of a VESA mode is reached through window A, 64 KB at A000h: a 32-bit video
// offset is a bank (high 16 bits) and an offset inside the window (low 16
// bits); the writers through it are in writers.h.
#include "display/vesa.h"

#include <cstring>
#include <string>

#include "base/bytes.h"
#include "base/console.h"
#include "base/state.h"
#include "platform/pc.h"

namespace selfshow {

namespace {

constexpr uint32_t recordsize = 258; // mode number + 256-byte information block
constexpr int maxmodes = 128;

// Information block of record i of the mode table.
const uint8_t* recordinfo(int i) { return vs.modetable + i * recordsize + 2; }

// Window granularities that give whole 64 KB banks.  A mode with any other
// value (0, above 64 KB, or not a divisor of 64 KB) cannot be written
// through banks of 64 KB and is passed over.
bool usablegranularity(uint16_t kb) { return kb != 0 && kb <= 64 && 64 % kb == 0; }

void programwindow()
{
    pc::VbeRegs regs;
    regs.bx = 0; // window A
    regs.dx = vs.winpos;
    pc::vbecall(0x05, regs, nullptr);
}

} // namespace

void vesaprobe()
{
    vs.vesapresent = 0;
    vs.modecount = 0;
    vs.modetable = nullptr;
    auto* info = static_cast<uint8_t*>(pc::getmem(512));
    std::memset(info, 0, 512);
    pc::vbecall(0x00, pc::VbeRegs{}, info);
    std::memcpy(vs.vesainfo, info, sizeof vs.vesainfo);
    if (std::memcmp(info, "VESA", 4) != 0) {
        pc::freemem(info, 512);
        return;
    }
    vs.vesapresent = 1;

    uint32_t listptr = le32(info + 14);
    uint32_t readable = 0;
    const uint8_t* list = pc::farpointer(listptr, readable);
    int count = 0;
    if (list != nullptr) {
        while (count < maxmodes && (static_cast<uint32_t>(count) + 1) * 2 <= readable &&
               le16(list + 2 * count) != 0xFFFF)
            ++count;
    }
    vs.modecount = static_cast<int16_t>(count);
    if (count > 0) {
        vs.modetable = static_cast<uint8_t*>(pc::getmem(count * recordsize));
        for (int i = 0; i < count; ++i) std::memcpy(vs.modetable + i * recordsize, list + 2 * i, 2);
    }
    pc::freemem(info, 512);

    for (int i = 0; i < count; ++i) {
        auto* block = static_cast<uint8_t*>(pc::getmem(512));
        std::memset(block, 0, 512);
        pc::VbeRegs regs;
        regs.cx = le16(vs.modetable + i * recordsize);
        pc::vbecall(0x01, regs, block);
        std::memcpy(vs.modetable + i * recordsize + 2, block, 256);
        pc::freemem(block, 512);
    }
}

void freemodetable()
{
    if (vs.vesapresent == 1 && vs.modetable != nullptr) pc::freemem(vs.modetable, vs.modecount * recordsize);
    vs.modetable = nullptr;
    vs.modecount = 0;
}

bool setvesamode(uint16_t bits, uint16_t width, uint16_t height)
{
    if (vs.vesapresent == 0 || vs.modetable == nullptr) return false;
    int found = -1;
    for (int i = 0; i < vs.modecount; ++i) {
        const uint8_t* m = recordinfo(i);
        if (m[25] == bits && le16(m + 18) == width && le16(m + 20) == height && usablegranularity(le16(m + 4)))
            found = i; // the one listed last wins
    }
    if (found < 0) return false;
    if (vs.modeinfo != nullptr) std::memcpy(vs.modeinfo, recordinfo(found), 256);
    const uint8_t* m = recordinfo(found);
    vs.vesamode = le16(vs.modetable + found * recordsize);

    pc::VbeRegs regs;
    regs.bx = vs.vesamode;
    pc::vbecall(0x02, regs, nullptr);

    vs.curbank = 255;
    vs.granfactor = static_cast<uint16_t>(64 / le16(m + 4));
    switch (m[25]) {
    case 8: vs.screenbpp = 1; break;
    case 15:
    case 16: vs.screenbpp = 2; break;
    case 24: vs.screenbpp = 3; break;
    case 32: vs.screenbpp = 4; break;
    default: writeln("bad pixel size:" + std::to_string(m[25])); pc::halt(0);
    }
    vs.scanlinebytes = le16(m + 16);
    return true;
}

void setbank()
{
    vs.curbank = vs.wantbank;
    vs.winpos = static_cast<uint16_t>(vs.granfactor * vs.wantbank);
    programwindow();
}

} // namespace selfshow
