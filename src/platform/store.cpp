// The extended-memory record store: stores of fixed-size records, each with
// an error procedure for every failure after its creation.
#include <algorithm>
#include <cstring>

#include "platform/machine_impl.h"

namespace pc {

namespace {

enum : uint16_t {
    storeInvalidHandle = 106, // group 0: fatal
    storeRecordRange = 12110, // group 1: non-fatal
};

[[noreturn]] void storeerror(Store store, uint16_t code)
{
    auto& m = current();
    StoreErrorProc proc = m.laststoreproc;
    if (auto it = m.stores.find(store); it != m.stores.end() && it->second.proc) proc = it->second.proc;
    if (!proc) runerror(code == storeRecordRange ? errRangeCheck : errInvalidPointer);
    proc(10, code, std::string());
    halt(0);
}

detail::StoreRecord& livestore(Store store)
{
    auto& m = current();
    auto it = m.stores.find(store);
    if (it == m.stores.end() || !it->second.alive) storeerror(store, storeInvalidHandle);
    return it->second;
}

} // namespace

Store storecreate(uint16_t recordsize, uint32_t records, uint32_t, uint16_t)
{
    auto& m = current();
    m.touch();
    if (recordsize == 0 || records == 0 || (recordsize & 1)) return 0;
    uint64_t bytes = static_cast<uint64_t>(recordsize) * records;
    if (m.settings.xmsbytes == 0 || bytes > m.settings.xmsbytes - m.storebytes) {
        m.xmsneeded = std::max(m.xmsneeded, m.storebytes + bytes);
        return 0;
    }
    // (nor more than the host can address: 4 GB in the browser's 32 bits)
    if (static_cast<size_t>(bytes) != bytes) return 0;
    // Zeroed pages that the host gives as they are first written.
    auto* data = static_cast<uint8_t*>(host::takezeroed(static_cast<size_t>(bytes)));
    if (!data) return 0;
    if (m.nextstore == 0) m.nextstore = 1;
    Store id = m.nextstore++;
    auto& s = m.stores[id];
    s.recordsize = recordsize;
    s.records = records;
    s.bytes = bytes;
    s.data = std::unique_ptr<uint8_t, detail::GiveBack>(data, detail::GiveBack{static_cast<size_t>(bytes)});
    s.proc = nullptr;
    s.alive = true;
    s.zero = true;
    m.storebytes += bytes;
    return id;
}

void storeseterrorproc(Store store, StoreErrorProc proc)
{
    auto& m = current();
    if (auto it = m.stores.find(store); it != m.stores.end()) it->second.proc = proc;
    m.laststoreproc = proc;
}

void storeclear(Store store)
{
    current().touch();
    auto& s = livestore(store);
    if (!s.zero) std::memset(s.data.get(), 0, s.bytes);
    s.zero = true;
}

void storeput(Store store, uint32_t record, const void* source)
{
    current().touch();
    auto& s = livestore(store);
    if (record >= s.records) storeerror(store, storeRecordRange);
    s.zero = false;
    std::memcpy(s.data.get() + static_cast<uint64_t>(record) * s.recordsize, source, s.recordsize);
}

void storeget(Store store, uint32_t record, void* destination)
{
    current().touch();
    auto& s = livestore(store);
    if (record >= s.records) storeerror(store, storeRecordRange);
    std::memcpy(destination, s.data.get() + static_cast<uint64_t>(record) * s.recordsize, s.recordsize);
}

uint8_t* storememory(Store store)
{
    current().touch();
    auto& s = livestore(store);
    s.zero = false;
    return s.data.get();
}

void storerelease(Store store)
{
    auto& m = current();
    m.touch();
    if (store == 0) return;
    auto& s = livestore(store);
    m.storebytes -= s.bytes;
    s.data.reset();
    s.alive = false; // the error procedure stays for later misuse
}

std::string storeerrortext(uint16_t code)
{
    switch (code) {
    case storeRecordRange: return "Record number beyond the end of the array.";
    case storeInvalidHandle: return "Invalid array handle.";
    default: return "Unknown error.";
    }
}

} // namespace pc
