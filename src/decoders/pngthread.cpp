// The rows of a plain PNG image rebuilt, converted and stored on a second
// thread while the decoder's own thread reads the file, checks the CRCs and
// inflates.  The inflate's output goes over in blocks of whole scanlines
// through a ring of a few blocks; the second thread takes them in order and
// does with each scanline what processrows does, writing the row straight
// into the row store's memory.  Everything the emulated PC sees (file reads,
// the heap, the reports) stays on the decoder's thread, in the order of a
// decode on one thread: the rows are only done earlier.
#include "decoders/pngint.h"

#if SELFSHOW_THREADS
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>
#endif

#include "base/state.h"
#include "platform/pc.h"

namespace selfshow::png {

#if SELFSHOW_THREADS

struct RowThread {
    static constexpr uint32_t ringsize = 4; // blocks handed over and not done yet, at most

    Decoder& d;
    uint32_t scanline = 0; // bytes of a scanline with its filter byte
    uint32_t rowsleft = 0; // scanlines not handed over yet
    std::vector<uint8_t> blocks[ringsize];
    size_t sizes[ringsize] = {};
    // Shared between the threads, under `lock`:
    std::mutex lock;
    std::condition_variable changed;
    uint32_t handed = 0, done = 0; // blocks, counted from the start
    bool ending = false;           // no more blocks come
    std::thread worker;

    explicit RowThread(Decoder& decoder) : d(decoder) {}
    ~RowThread() { finishrows(*this); }
};

namespace {

void takeblocks(RowThread& t)
{
    for (;;) {
        uint32_t k = 0;
        {
            std::unique_lock<std::mutex> hold(t.lock);
            t.changed.wait(hold, [&t] { return t.done != t.handed || t.ending; });
            if (t.done == t.handed) return;
            k = t.done % RowThread::ringsize;
        }
        processrows(t.d, t.blocks[k].data(), t.sizes[k]);
        {
            std::lock_guard<std::mutex> hold(t.lock);
            ++t.done;
        }
        t.changed.notify_all();
    }
}

} // namespace

bool rowthreadfits(const Decoder& d)
{
    // (a thread for a picture of less than a quarter of a megabyte would
    // cost more to start than it saves)
    const uint64_t bytes = static_cast<uint64_t>(d.recordsize) * d.head.height;
    return pc::hostcpu().threads >= 2 && !d.rows.interlaced && bytes >= 256 * 1024;
}

void RowThreadEnd::operator()(RowThread* t) const { delete t; }

RowThreadHandle startrowthread(Decoder& d)
{
    RowThreadHandle t(new RowThread(d));
    t->scanline = d.rows.scanlinelen + 1;
    t->rowsleft = d.head.height;
    d.rows.records = pc::storememory(vs.imagerows);
    t->worker = std::thread(takeblocks, std::ref(*t));
    return t;
}

size_t handrows(RowThread& t, const uint8_t* data, size_t count)
{
    if (t.rowsleft == 0) return count; // bytes after the last row are dropped
    const auto rows = static_cast<uint32_t>(std::min<size_t>(count / t.scanline, t.rowsleft));
    if (rows == 0) return 0;
    const size_t n = static_cast<size_t>(rows) * t.scanline;
    uint32_t k = 0;
    {
        std::unique_lock<std::mutex> hold(t.lock);
        t.changed.wait(hold, [&t] { return t.handed - t.done < RowThread::ringsize; });
        k = t.handed % RowThread::ringsize;
    }
    // The block is the worker's only between handing over and done.
    if (t.blocks[k].size() < n) t.blocks[k].resize(n);
    std::memcpy(t.blocks[k].data(), data, n);
    t.sizes[k] = n;
    {
        std::lock_guard<std::mutex> hold(t.lock);
        ++t.handed;
    }
    t.changed.notify_all();
    t.rowsleft -= rows;
    return t.rowsleft == 0 ? count : n;
}

void finishrows(RowThread& t)
{
    if (!t.worker.joinable()) return;
    {
        std::lock_guard<std::mutex> hold(t.lock);
        t.ending = true;
    }
    t.changed.notify_all();
    t.worker.join();
    t.d.rows.records = nullptr;
}

#else
// A build without threads decodes on one.
struct RowThread {};
void RowThreadEnd::operator()(RowThread* t) const { delete t; }
bool rowthreadfits(const Decoder&) { return false; }
RowThreadHandle startrowthread(Decoder&) { return nullptr; }
size_t handrows(RowThread&, const uint8_t*, size_t count) { return count; }
void finishrows(RowThread&) {}
#endif

} // namespace selfshow::png
