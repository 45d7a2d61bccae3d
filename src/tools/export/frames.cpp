// --frames DIR: every distinct screen of the pass as a PNG capture, numbered
// from 000001.png, and frames.txt beside them with how long each stayed.
//
// Nothing is written before the whole pass is known to fit: how many screens
// it shows (at most --max-frames) and how many bytes their PNGs take (at
// most the free space of DIR's file system).  So the pass is first run to
// count and to encode, keeping the PNGs while they take little memory; when
// they take more, they are encoded again by a second pass, which the
// virtual clock makes show the very same screens.
#include <cstdio>
#include <filesystem>

#include "tools/export/exportimpl.h"

namespace tools::exporting {

namespace {

std::string framename(const std::string& dir, size_t n)
{
    char name[32];
    std::snprintf(name, sizeof name, "/%06zu.png", n);
    return dir + name;
}

struct Tally {
    uint32_t count = 0;
    uint64_t bytes = 0, blocks = 0; // blocks: the bytes in whole blocks of the file system
    std::vector<Bytes> kept;        // the PNGs while they take less than Request::memorybytes
    bool spilled = false;
    std::vector<uint64_t> ms; // the durations in milliseconds
    uint16_t width = 0, height = 0;
    bool samesize = true;
    std::string refusal;
};

// The names and durations, one line each.
Bytes listing(const std::vector<uint64_t>& ms)
{
    std::string text;
    for (size_t k = 0; k < ms.size(); ++k) {
        char line[48];
        std::snprintf(line, sizeof line, "%06zu.png %llu\n", k + 1, static_cast<unsigned long long>(ms[k]));
        text += line;
    }
    return Bytes(text.begin(), text.end());
}

// The folder back as it was: the files written removed, and the folder
// itself when the pass made it.
void undo(const Request& r, size_t written)
{
    std::error_code ec;
    for (size_t k = 1; k <= written; ++k) std::filesystem::remove(framename(r.framesdir, k), ec);
    std::filesystem::remove(r.framesdir + "/frames.txt", ec);
    if (r.madefolder) std::filesystem::remove(r.framesdir, ec);
}

} // namespace

std::string framesfolder(Request& r)
{
    namespace fs = std::filesystem;
    const std::string& dir = r.framesdir;
    std::error_code ec;
    if (fs::exists(dir, ec)) {
        if (!fs::is_directory(dir, ec)) return "--frames " + dir + ": not a folder";
        if (!fs::is_empty(dir, ec) || ec)
            return "--frames " + dir + ": the folder holds other files (--frames writes into an empty or new one)";
        return "";
    }
    if (!fs::create_directories(dir, ec) || ec) return "--frames " + dir + ": cannot make it: " + ec.message();
    r.madefolder = true;
    return "";
}

int writeframes(const Request& r, pc::Machine& machine, const pc::Settings& settings)
{
    const std::string& dir = r.framesdir;
    uint64_t free = 0, block = 1;
    const bool knowsfree = freespace(dir, free, block);
    Tally t;
    Clock clock(1000);
    const Pass pass = record(machine, r.crop, [&](Screen&& s) {
        if (t.count == r.maxframes) {
            t.refusal = "the pass shows more than " + std::to_string(r.maxframes) +
                " different screens (--max-frames " + std::to_string(r.maxframes) + ")";
            return false;
        }
        Bytes png = pc::encodepng(s.image);
        if (png.empty()) {
            t.refusal = "cannot encode the screen " + std::to_string(t.count + 1);
            return false;
        }
        t.bytes += png.size();
        t.blocks += (png.size() + block - 1) / block * block;
        // frames.txt: at most 32 bytes a line
        if (knowsfree && t.blocks + static_cast<uint64_t>(t.count + 1) * 32 > free) {
            t.refusal = "the frames need more than the " + bytestext(free) + " free there (the first " +
                (t.count == 0 ? "takes " : std::to_string(t.count + 1) + " take ") + bytestext(t.bytes) + ")";
            return false;
        }
        if (t.count == 0) {
            t.width = s.image.width;
            t.height = s.image.height;
        }
        t.samesize = t.samesize && s.image.width == t.width && s.image.height == t.height;
        if (!t.spilled && t.bytes <= r.memorybytes) {
            t.kept.push_back(std::move(png));
        } else {
            t.spilled = true;
            t.kept.clear();
        }
        t.ms.push_back(clock.steps(s));
        ++t.count;
        return true;
    });
    sayreport(pass);
    for (const std::string& line : tools::afterrun(pass.end, settings, {"--machine ", ""})) say(line);
    if (t.refusal.empty()) t.refusal = pass.failure;
    if (!t.refusal.empty()) {
        say("--frames " + dir + ": " + t.refusal + "; nothing written");
        undo(r, 0);
        return 1;
    }
    if (t.count == 0) {
        undo(r, 0);
        say("no frames: the viewer showed none");
        return pass.exitcode != 0 ? pass.exitcode : 1;
    }

    size_t written = 0;
    std::string failure;
    auto put = [&](const Bytes& png) {
        failure = writenew(framename(dir, written + 1), png);
        if (failure.empty()) ++written;
        return failure.empty();
    };
    if (!t.spilled) {
        for (const Bytes& png : t.kept)
            if (!put(png)) break;
        t.kept.clear();
    } else {
        // The second pass: the same screens, written as they come.
        const Pass again = record(machine, r.crop, [&](Screen&& s) {
            if (written == t.count) return false;
            Bytes png = pc::encodepng(s.image);
            if (png.empty()) failure = "cannot encode the screen " + std::to_string(written + 1);
            return failure.empty() && put(png);
        });
        if (failure.empty()) failure = again.failure;
        if (failure.empty() && again.screens != t.count)
            failure =
                "the second pass showed " + std::to_string(again.screens) + " screens, not " + std::to_string(t.count);
    }
    if (failure.empty()) failure = writenew(dir + "/frames.txt", listing(t.ms));
    if (!failure.empty()) {
        say(failure);
        undo(r, written);
        return 1;
    }
    if (pass.end.presentations >= settings.limit)
        say("the machine ended the pass at limit=" + std::to_string(settings.limit) + " presentations");
    std::string merged;
    if (pass.end.presentations > t.count)
        merged = " (" + std::to_string(pass.end.presentations) + " presentations, the unchanged screens merged)";
    std::printf("selfshow-run: wrote %u frame%s of %ux%u%s into %s%s\n", static_cast<unsigned>(t.count),
                t.count == 1 ? "" : "s", static_cast<unsigned>(t.width), static_cast<unsigned>(t.height),
                t.samesize ? "" : " and other sizes", dir.c_str(), merged.c_str());
    return pass.exitcode;
}

} // namespace tools::exporting
