// How the tools come to the media module (media.h): its table from the
// sources linked in where they are (the fuzz harness, the tests), else from
// the module's file, loaded the first time it is asked for; and the readers
// of readers.h that it holds, through that table.
#include "tools/media/media.h"

#include <cstdlib>

#include <dlfcn.h>

#include "tools/common/targets.h"
#include "tools/common/tools.h"

// Defined where the module's own sources are linked in; else null.
#pragma weak selfshow_media

namespace tools::media {
namespace {

struct Loaded {
    const Table* table = nullptr;
    std::string why;
};

// The module's file: SELFSHOW_MEDIA when it is set, else the one beside
// the program, found as the stubs are (tools/common/targets.h).  "" with
// `why` when there is none.
std::string modulepath(std::string& why)
{
    if (const char* given = std::getenv("SELFSHOW_MEDIA"); given && *given) {
        const std::string path = given;
        return path.find('/') == std::string::npos ? "./" + path : path; // a file, not a library to search for
    }
    const std::string self = selfpath();
    if (std::string found = mediapath(self); !found.empty()) return found;
    const std::vector<std::string> dirs = libdirs(self);
    why = "there is no " + std::string(medianame) + " in " + dirs[0] + "/ or " + dirs[1] + "/";
    return "";
}

Loaded load()
{
    if (selfshow_media) return {selfshow_media(), ""};
    Loaded l;
    const std::string path = modulepath(l.why);
    if (path.empty()) return l;
    // Its libraries all bound now: one that is missing refuses the module
    // here, not a call into it later.  Never unloaded: GLib and FFmpeg keep
    // what they set up until the process ends.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        l.why = ::dlerror();
        return l;
    }
    auto* entry = reinterpret_cast<const Table* (*)()>(::dlsym(module, "selfshow_media"));
    if (!entry) {
        l.why = path + " is not the selfshow media module (it has no selfshow_media)";
        return l;
    }
    // The version and the size lead the table in every version of it.
    const Table* t = entry();
    if (!t || t->version != tableversion || t->size != sizeof(Table)) {
        l.why = path + " is of another build of selfshow (its table: " +
            (t ? "version " + std::to_string(t->version) + ", " + std::to_string(t->size) + " bytes" : "none") +
            "; this program's: version " + std::to_string(tableversion) + ", " + std::to_string(sizeof(Table)) +
            " bytes)";
        return l;
    }
    l.table = t;
    return l;
}

} // namespace

const Table* table(std::string& why)
{
    static const Loaded loaded = load();
    why = loaded.why;
    return loaded.table;
}

std::string refusal(const std::string& what)
{
    std::string why;
    if (table(why)) return "";
    return what + " needs the selfshow media module and its libraries (Debian: apt-get install " +
        SELFSHOW_MEDIA_PACKAGES + "): " + why;
}

} // namespace tools::media

namespace tools::convert {
namespace {

// The module's table, or the refusal in `report` (the preparation asks
// media::refusal first, and names the format as the refusal does).
const media::Table* module(const char* what, Report& report)
{
    std::string why;
    const media::Table* t = media::table(why);
    if (!t) report.fail(media::refusal(what));
    return t;
}

} // namespace

bool readheif(View in, Still& out, Report& report)
{
    const media::Table* t = module("HEIF", report);
    return t && t->readheif(in, out, report);
}

bool readjxl(View in, Still& still, Movie& movie, Report& report)
{
    const media::Table* t = module("JPEG XL", report);
    return t && t->readjxl(in, still, movie, report);
}

bool readsvg(View in, Still& out, uint32_t maxwidth, uint32_t maxheight, Report& report)
{
    const media::Table* t = module("SVG", report);
    return t && t->readsvg(in, out, maxwidth, maxheight, report);
}

bool readvideo(View in, Movie& out, const ClipBounds& bounds, Report& report)
{
    const media::Table* t = module("a video clip", report);
    return t && t->readvideo(in, out, bounds, report);
}

} // namespace tools::convert
