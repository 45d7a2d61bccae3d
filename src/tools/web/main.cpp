// The viewer in a browser.  The page (page.js) hands in the payload, its
// name, the switches and the machine settings; the viewer shows the payload
// on the page's canvas as a packed executable would.  Built twice: for the
// packed pages, and with SELFSHOW_WEB_PREPARE for the player, which prepares
// the payload first when the page asks, as selfshow-run does.  The run's end comes
// back as the promise of the call, with the exit code.
#include <emscripten.h>

#include <cstdlib>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/web/page.h"
#include "startup/entry.h"
#include "tools/common/album.h"
#ifdef SELFSHOW_WEB_PREPARE
#include "tools/prepare/prepare.h"
#endif

extern "C" void selfshow_page_album(uint32_t index, uint32_t count);

namespace {

// Takes a block that the page filled (malloc'ed there) and frees it.
std::string taketext(char* text)
{
    std::string s = text ? text : "";
    std::free(text);
    return s;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

// The payload as the page fills it; the program's own file is the payload
// alone followed by a trailer of 0, as selfshow-run shows a file (an
// album's payloads each).
std::vector<uint8_t> payload;

} // namespace

// Room for a payload of `size` bytes, which the page writes there; nullptr
// when the browser's memory cannot hold it (or when there is nothing to hold).
extern "C" EMSCRIPTEN_KEEPALIVE uint8_t* selfshow_web_payload(uint32_t size)
{
    payload = {};
    if (size > 0x7FFFFFFFu) return nullptr;
    try {
        payload.assign(size, 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return payload.data();
}

namespace {

// The switches and machine settings the page gives, and the run of the
// viewer on a payload with them.
struct Run {
    std::vector<std::string> params;
    pc::Settings settings;
    bool good = true;

    Run(char* name, char* switches, char* machine) : params{taketext(name)}
    {
        for (std::string& s : lines(taketext(switches))) params.push_back(std::move(s));
        std::string error;
        if (!pc::parsesettings(taketext(machine), settings, error)) {
            pc::web::write(1, "selfshow: machine: " + error + "\r\n");
            good = false;
        }
    }

#ifdef SELFSHOW_WEB_PREPARE
    tools::PrepareOptions options() const
    {
        tools::PrepareOptions o;
        o.name = params[0];
        o.copyunchanged = false;
        o.screens = tools::screensof(settings);
        return o;
    }

    // What preparing did, as selfshow-run says it; false when the payload
    // cannot be shown (the reason said).
    bool told(tools::Prepared& p, std::vector<uint8_t>& bytes) const
    {
        if (!p.error.empty()) {
            pc::web::write(1, "selfshow: cannot show " + params[0] + ": " + p.error + "\n");
            return false;
        }
        for (const std::string& note : p.notes) pc::web::write(2, "selfshow: " + note + "\n");
        if (p.changed) bytes = std::move(p.bytes);
        return true;
    }
#endif

    // The page holds one payload, or an album's payloads and table: each is
    // shown in turn as the program file of a packed executable would show
    // it, after a stub of none.  The page hears what each is, and which of
    // how many (its bar goes to the one before or after: Backspace, Esc).
    int show(std::vector<uint8_t> bytes)
    {
        std::string error;
        bytes.insert(bytes.end(), 4, 0);
        tools::AlbumShow album;
        if (!tools::packedshow(pc::album::memoryreader(bytes), bytes.size(), album, error)) {
            pc::web::write(1, "selfshow: " + error + "\r\n");
            return 2;
        }
        album.intervalms = tools::slideinterval(settings, album.intervalms);
        album.present = [present = std::move(album.present), count = album.count](pc::Machine& m, size_t index) {
            const tools::Presented as = present(m, index);
            pc::web::showing(as == tools::Presented::animation);
            selfshow_page_album(static_cast<uint32_t>(index + 1), static_cast<uint32_t>(count));
            return as;
        };
        pc::Machine viewer(settings, params);
        viewer.ownfile(std::move(bytes));
        const int exitcode = tools::showalbum(viewer, album, selfshow::viewermain, settings, {"machine=", ""},
                                              [](const std::string&) {});
        // What the screen shows at the end, which the last refresh may have missed.
        pc::CardState card = viewer.card();
        pc::web::showlast(viewer.screenshot(), card.biosmode == 3 && card.vesamode == 0);
        return exitcode;
    }
};

} // namespace

// Shows the payload with the switches (one a line) and the machine settings
// ("K=V ..."), prepared first when `prepare` is set; the texts are blocks of
// the page's and are freed here.  Returns the exit code.
extern "C" EMSCRIPTEN_KEEPALIVE int selfshow_web_run(char* name, char* switches, char* machine, int prepare)
{
    std::vector<uint8_t> bytes = std::move(payload);
    payload = {};
    Run run(name, switches, machine);
    if (!run.good) return 2;
#ifdef SELFSHOW_WEB_PREPARE
    if (prepare) {
        // As selfshow-run prepares a file: what it changed is noted, and a
        // payload that cannot be shown ends the run with the reason.
        tools::Prepared p = tools::prepare(std::span<const uint8_t>(bytes), run.options());
        if (!run.told(p, bytes)) return 1;
    }
#else
    (void)prepare; // the packer has prepared the payload of a packed page
#endif
    return run.show(std::move(bytes));
}

#ifdef SELFSHOW_WEB_PREPARE
// Shows a picture the browser decoded: the payload holds `count` frames of
// width x height 8-bit RGBA one after another, `delays` (a block of the
// page's, freed here) the milliseconds each stays; `format` names it.  It
// is prepared as a reader's picture of the tools would be (fitting, the
// FLC of an animation) and shown; returns the exit code.
extern "C" EMSCRIPTEN_KEEPALIVE int selfshow_web_runpixels(char* name, char* format, uint32_t width, uint32_t height,
                                                           uint32_t count, uint32_t* delays, char* switches,
                                                           char* machine)
{
    std::vector<uint8_t> bytes = std::move(payload);
    payload = {};
    const std::string formatname = taketext(format);
    std::vector<uint32_t> times(delays, delays + (delays ? count : 0));
    std::free(delays);
    Run run(name, switches, machine);
    if (!run.good) return 2;
    const size_t framebytes = static_cast<size_t>(width) * height * 4;
    std::vector<std::vector<uint8_t>> frames;
    // (Frames the page left out, past the bound of all frames' pixels, stay
    // empty: the preparation refuses the animation by its count.)
    for (uint32_t k = 0; k < count; k++) {
        const size_t at = static_cast<size_t>(k) * framebytes;
        if (framebytes > 0 && at + framebytes <= bytes.size())
            frames.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                bytes.begin() + static_cast<std::ptrdiff_t>(at + framebytes));
        else
            frames.emplace_back();
    }
    std::vector<uint8_t>().swap(bytes);
    tools::Prepared p = tools::preparepixels(formatname, width, height, std::move(frames), times, run.options());
    std::vector<uint8_t> prepared;
    if (!run.told(p, prepared)) return 1;
    return run.show(std::move(prepared));
}
#endif
