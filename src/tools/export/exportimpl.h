// The inside of --frames and --export: the parts of the pass and the format
// writers, shared by the sources of tools/export alone.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "tools/common/afterrun.h"
#include "tools/common/outfile.h"
#include "tools/export/colours.h"
#include "tools/export/encoder.h"
#include "tools/export/export.h"
#include "tools/export/output.h"
#include "tools/export/record.h"

namespace tools::exporting {

// A line on standard error after "selfshow-run: ".
void say(const std::string& line);
// The viewer's console text of the pass on standard output, as it wrote it.
void sayreport(const Pass& pass);

// --frames: the folder made or checked, then the pass written into it.
std::string framesfolder(Request& r);
int writeframes(const Request& r, pc::Machine& machine, const pc::Settings& settings);

struct Format {
    Kind kind;
    const char* name;  // "GIF", "APNG" ...
    uint64_t stepus;   // its clock
    uint64_t maxsteps; // the longest a frame can say it stays
};
// The format OUT's name asks for; false when it names none.
bool formatof(const std::string& out, Format& format);

std::unique_ptr<Encoder> gifencoder(const Put& out, const Target& target);
std::unique_ptr<Encoder> apngencoder(const Put& out, const Target& target);
std::unique_ptr<Encoder> webpencoder(const Put& out, const Target& target);
// MP4 and WebM: the media module's writer (tools/media), loaded when a
// video is asked for; videoready says "" when it can be had, else why not
// (what to install).
std::unique_ptr<Encoder> videoencoder(const Put& out, const Target& target, Kind kind);
std::string videoready(Kind kind);

// The smallest rectangle that holds every pixel in which two screens of
// one size differ; width 0 when they do not differ.
Rect changed(const pc::Image& before, const pc::Image& after);

// Work done on other threads, handed back in the order it was given: a
// few jobs at a time run at once, and their results reach `deliver` on the
// thread that adds them.
template <class Result> class Ordered {
public:
    using Job = std::function<Result()>;
    explicit Ordered(std::function<bool(Result&)> deliver)
        : deliver_(std::move(deliver)), limit_(2 * std::clamp(std::thread::hardware_concurrency(), 1u, 8u))
    {}
    ~Ordered()
    {
        for (auto& f : running_) f.wait();
    }
    Ordered(const Ordered&) = delete;
    Ordered& operator=(const Ordered&) = delete;

    // Starts the job; delivers what is done first, and waits for the oldest
    // when too many are under way.  False once a delivery failed.
    bool add(Job job)
    {
        while (!failed_ && running_.size() >= limit_) deliverfront();
        if (failed_) return false;
        running_.push_back(std::async(std::launch::async, std::move(job)));
        while (!failed_ && !running_.empty() &&
               running_.front().wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            deliverfront();
        return !failed_;
    }
    // Waits for every job and delivers them; false once a delivery failed.
    bool finish()
    {
        while (!failed_ && !running_.empty()) deliverfront();
        return !failed_;
    }

private:
    void deliverfront()
    {
        Result result = running_.front().get();
        running_.pop_front();
        failed_ = !deliver_(result);
    }
    std::function<bool(Result&)> deliver_;
    size_t limit_;
    std::deque<std::future<Result>> running_;
    bool failed_ = false;
};

} // namespace tools::exporting
