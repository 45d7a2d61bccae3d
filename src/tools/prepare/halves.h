// Work on two cores: the two halves of a range at once.
#pragma once

#include <cstddef>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>

namespace tools {

// work(first, end) over the halves of [0, n), the second on a thread of
// its own, where the host has two cores and `worth` says the work pays for
// a thread (some milliseconds of it); else all of it on this one.  What
// either half throws is thrown here, once both are done.
template <typename Work> void inhalves(size_t n, [[maybe_unused]] bool worth, Work&& work)
{
// (not in the browser without threads, nor with MinGW's win32 thread model)
#if !(defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)) &&                                                 \
    !(defined(__GLIBCXX__) && !defined(_GLIBCXX_HAS_GTHREADS))
    if (worth && n >= 2 && std::thread::hardware_concurrency() >= 2) {
        const size_t split = n / 2;
        std::exception_ptr failed;
        std::optional<std::thread> other;
        try {
            other.emplace([&] {
                try {
                    work(split, n);
                } catch (...) {
                    failed = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            // no thread to be had: all on this one
        }
        if (other) {
            try {
                work(size_t{0}, split);
            } catch (...) {
                other->join();
                throw;
            }
            other->join();
            if (failed) std::rethrow_exception(failed);
            return;
        }
    }
#endif
    work(size_t{0}, n);
}

} // namespace tools
