// The rows of a PNG image rebuilt, converted and stored on a second thread
// while the decoder's own thread reads the file, checks the CRCs and
// inflates.  The inflate's output goes over in blocks of whole scanlines
// (of the length of their pass in an interlaced image) through a ring of a
// few blocks; the second thread takes them in order and does with each
// scanline what processrows does, writing the row straight into the row
// store's memory (where a pass spreads its pixels over rows an earlier one
// stored, it puts them in place there).  Everything the emulated PC sees (file reads,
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
    std::vector<ScanlineRun> runs; // the scanlines of the image
    size_t run = 0;                // the run of the next scanline handed over
    uint32_t left = 0;             // scanlines of that run not handed over yet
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
    return pc::hostcpu().threads >= 2 && bytes >= 256 * 1024;
}

void RowThreadEnd::operator()(RowThread* t) const { delete t; }

RowThreadHandle startrowthread(Decoder& d)
{
    RowThreadHandle t(new RowThread(d));
    t->runs = scanlineruns(d);
    t->left = t->runs.empty() ? 0 : t->runs[0].count;
    d.rows.records = pc::storememory(vs.imagerows);
    t->worker = std::thread(takeblocks, std::ref(*t));
    return t;
}

size_t handrows(RowThread& t, const uint8_t* data, size_t count)
{
    if (t.run == t.runs.size()) return count; // bytes after the last row are dropped
    // The whole scanlines there are, over the passes' ends.
    size_t n = 0;
    while (t.run < t.runs.size()) {
        const uint32_t length = t.runs[t.run].length;
        const auto rows = static_cast<uint32_t>(std::min<size_t>((count - n) / length, t.left));
        n += static_cast<size_t>(rows) * length;
        t.left -= rows;
        if (t.left > 0) break;
        if (++t.run < t.runs.size()) t.left = t.runs[t.run].count;
    }
    if (n == 0) return 0;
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
    return t.run == t.runs.size() ? count : n;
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
