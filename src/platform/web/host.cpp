// The host side in a browser (host.h), built with emscripten.  The page
// hands the program its own file as bytes, so there are no host files and no
// folders; standard output and the machine's notes go to the page's console
// and standard input comes from the keys typed on the page; the clock is the
// browser's, and every sleep lets the browser run (the program is unwound by
// Asyncify and taken up again where it was).
#include <cstdlib>

#include <emscripten.h>

#include "platform/host.h"
#include "platform/web/page.h"

extern "C" uint32_t selfshow_page_timeofday();

namespace pc::host {

std::string ownpath() { return ""; }

std::vector<std::string> arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

// The page is the desktop: the canvas is the window.
bool desktop() { return true; }

uint16_t openread(const std::string&, File&, uint64_t&) { return hostFileNotFound; }

int64_t readat(File, void*, uint32_t, uint64_t) { return -1; }

void close(File) {}

bool makefolders(const std::string&, std::string& reason)
{
    reason = "a page in the browser has no folders";
    return false;
}

bool writefile(const std::string&, const std::vector<uint8_t>&, std::string& reason)
{
    reason = "a page in the browser has no files";
    return false;
}

void writeout(std::string_view text) { web::write(1, std::string(text)); }

void flushout() {}

void writeerror(std::string_view line) { web::write(2, std::string(line) + "\n"); }

// A line typed on the page, echoed on its console as DOS does: characters,
// Backspace, and Enter to end it.  The page's Stop ends it as the end of the
// input does.
std::string readline()
{
    std::string line;
    web::reading(true);
    while (!web::stopped()) {
        web::TypedKey key;
        if (!web::nextkey(key)) {
            web::pause(10000);
            continue;
        }
        if (key.text == "Enter") {
            writeout("\r\n");
            break;
        }
        if (key.text == "Backspace") {
            if (!line.empty()) {
                line.pop_back();
                writeout("\b \b");
            }
        } else if (key.text.size() == 1 && key.text[0] >= ' ' && key.text[0] < 0x7F && !key.modifiers.ctrl &&
                   !key.modifiers.alt) {
            line += key.text;
            writeout(key.text);
        }
    }
    web::reading(false);
    return line;
}

uint64_t microseconds() { return static_cast<uint64_t>(emscripten_get_now() * 1000.0); }

uint32_t timeofday() { return selfshow_page_timeofday(); }

void sleep(uint64_t us) { web::pause(us); }

// The wasm heap has no pages to take or map: plain zeroed blocks.
void* takezeroed(size_t bytes) { return std::calloc(bytes, 1); }

void giveback(void* memory, size_t) { std::free(memory); }

} // namespace pc::host
