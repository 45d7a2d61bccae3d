// The host's processor as the core's inner loops see it (host.h: processor),
// and what the machine's settings let them use of it (pc.h: hostcpu).
#include <thread>

#include "platform/machine_impl.h"

namespace pc {

namespace host {

Processor processor()
{
    Processor p;
#if defined(__x86_64__) && !defined(__EMSCRIPTEN__) && (defined(__GNUC__) || defined(__clang__))
    // (the compiler's run-time library asks CPUID and, for the wide
    // registers, whether the system saves them)
    p.ssse3 = __builtin_cpu_supports("ssse3");
    p.avx512 =
        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("bmi2");
    p.pclmul = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    p.vpclmul = p.pclmul && p.avx512 && __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx512f");
#endif
#if !defined(__EMSCRIPTEN__)
    p.cores = std::max(1u, std::thread::hardware_concurrency());
#endif
    return p;
}

} // namespace host

HostCpu detail::hostcpuof(const Settings& settings)
{
    const host::Processor p = host::processor();
    HostCpu c;
    if (settings.simd) {
        c.shuffle = p.ssse3;
        c.maskedstores = p.avx512;
        c.carryless = p.pclmul;
        c.widecarryless = p.vpclmul;
    }
    const uint32_t wanted = settings.threads == 0 ? 2 : settings.threads;
    c.threads = std::min(wanted, std::min(p.cores, 2u));
    return c;
}

const HostCpu& hostcpu() { return current().cpu; }

} // namespace pc
