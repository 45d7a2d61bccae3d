// Conventional memory: the heap, of a fixed capacity with no hidden overhead.
#include <cstring>

#include "platform/machine_impl.h"

namespace pc {

void* trygetmem(uint32_t size)
{
    auto& m = current();
    m.touch();
    if (size > m.settings.heapbytes - m.heapused) return nullptr;
    // Blocks are real host blocks; a block of 0 bytes still has its own address.
    void* p = std::calloc(size ? size : 1, 1);
    if (!p) return nullptr;
    m.blocks.emplace(p, size);
    m.heapused += size;
    return p;
}

void* getmem(uint32_t size)
{
    void* p = trygetmem(size);
    if (!p) runerror(errHeapOverflow);
    return p;
}

void freemem(void* block, uint32_t size)
{
    auto& m = current();
    m.touch();
    auto it = m.blocks.find(block);
    if (it == m.blocks.end() || it->second != size) runerror(errInvalidPointer);
    std::free(it->first);
    m.heapused -= it->second;
    m.blocks.erase(it);
}

uint32_t memavail()
{
    auto& m = current();
    return m.settings.heapbytes - m.heapused;
}

} // namespace pc
