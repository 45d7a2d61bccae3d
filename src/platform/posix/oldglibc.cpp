// The Linux stub starts on older C libraries than the one it is built with.
// The parts of the C++ run time that are linked into it call two functions
// that came late to glibc; the stub is linked with --wrap for both, and
// these stand in for them:
//   _dl_find_object (glibc 2.35), with which the unwinder finds the tables
//     of the code an exception passes through: here by dl_iterate_phdr, as
//     the unwinder did before;
//   arc4random (glibc 2.36), which std::random_device would call (nothing
//     here does): here from getrandom (glibc 2.25).
// It is a source of the stub alone.
#include <dlfcn.h>
#include <link.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace {

struct Search {
    uintptr_t pc;
    dl_find_object* result;
};

// The loaded object whose segments hold the address, with its unwinding
// table (the PT_GNU_EH_FRAME segment, .eh_frame_hdr).
int findobject(dl_phdr_info* info, size_t, void* data)
{
    auto* search = static_cast<Search*>(data);
    uintptr_t low = UINTPTR_MAX, high = 0;
    void* table = nullptr;
    bool inside = false;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        if (segment.p_type == PT_LOAD) {
            inside = inside || (search->pc >= start && search->pc - start < segment.p_memsz);
            if (start < low) low = start;
            if (start + segment.p_memsz > high) high = start + segment.p_memsz;
        } else if (segment.p_type == PT_GNU_EH_FRAME) {
            table = reinterpret_cast<void*>(start);
        }
    }
    if (!inside) return 0;
    *search->result = dl_find_object{};
    search->result->dlfo_map_start = reinterpret_cast<void*>(low);
    search->result->dlfo_map_end = reinterpret_cast<void*>(high);
    search->result->dlfo_eh_frame = table;
    return 1;
}

} // namespace

extern "C" int __wrap__dl_find_object(void* pc, dl_find_object* result)
{
    Search search{reinterpret_cast<uintptr_t>(pc), result};
    return dl_iterate_phdr(findobject, &search) ? 0 : -1;
}

extern "C" uint32_t __wrap_arc4random()
{
    uint32_t value = 0;
    ssize_t n;
    do n = getrandom(&value, sizeof value, 0);
    while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(sizeof value)) std::abort();
    return value;
}
