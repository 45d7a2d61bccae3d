// Running the viewer, or a piece of it, on a headless machine, and judging
// how the run ended.
#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>

#include "fuzz/harness/harness.h"
#include "platform/machine.h"
#include "startup/entry.h"

namespace fuzzharness {

const char* const basemachine = "display=headless clock=virtual xms=2M";

namespace {

pc::Settings settingsof(const std::string& machine)
{
    pc::Settings settings;
    std::string error;
    if (!pc::parsesettings(std::string(basemachine) + " " + machine, settings, error))
        throw std::invalid_argument("bad machine settings in the harness: " + error);
    return settings;
}

// Machines are kept for the next run with the same settings and parameters
// (every run starts on a clean machine all the same); making one costs more
// than most runs.
pc::Machine& machinefor(const std::string& machine, const std::vector<std::string>& params)
{
    static std::map<std::string, std::unique_ptr<pc::Machine>> kept;
    std::string key = machine;
    for (const std::string& p : params) key += '\n' + p;
    auto it = kept.find(key);
    if (it != kept.end()) return *it->second;
    if (kept.size() >= 64) kept.clear();
    auto made = std::make_unique<pc::Machine>(settingsof(machine), params);
    return *kept.emplace(key, std::move(made)).first->second;
}

Outcome runonce(pc::Machine& pcm, const std::function<void()>& body)
{
    bool returned = false;
    pcm.captureoutput(true);
    pcm.quiet(true);
    pcm.run([&] {
        body();
        returned = true;
    });
    return {pcm.lastrun(), returned};
}

// With SELFSHOW_FUZZ_TWICE set every run is made twice: a run that depends on
// what an earlier one left behind shows as two different outcomes.  Only the
// first run shows its screens to the machine's watcher.
Outcome runon(pc::Machine& pcm, const std::function<void()>& body)
{
    static const bool twice = std::getenv("SELFSHOW_FUZZ_TWICE") != nullptr;
    Outcome o = runonce(pcm, body);
    pcm.onpresent(nullptr); // the machine is kept for later runs
    if (twice) {
        const Outcome again = runonce(pcm, body);
        if (again.exitcode != o.exitcode || again.output != o.output || again.clockms != o.clockms ||
            again.presentations != o.presentations || again.heapused != o.heapused)
            o.notes += "selfshow-fuzz: the same run again ended differently: exit code " +
                std::to_string(again.exitcode) + ", " + std::to_string(again.presentations) +
                " presentations, output:\n" + again.output;
    }
    return o;
}

bool ishex4(const std::string& s, size_t at)
{
    if (at + 4 > s.size()) return false;
    for (size_t i = at; i < at + 4; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

// "... error N at SSSS:OOOO": the report of a run-time failure, by the exit
// handler or by the platform.
bool runtimefailureline(const std::string& line)
{
    for (size_t at = line.find("error "); at != std::string::npos; at = line.find("error ", at + 1)) {
        size_t i = at + 6, digits = 0;
        while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i, ++digits;
        if (digits == 0 || line.compare(i, 4, " at ") != 0) continue;
        i += 4;
        if (ishex4(line, i) && i + 4 < line.size() && line[i + 4] == ':' && ishex4(line, i + 5)) return true;
    }
    return false;
}

// Lines that repeat what the user typed.
bool echoesinput(const std::string& line)
{
    return line.rfind("Illegal parameter: ", 0) == 0 || line.rfind("Error: Bad parameter, ", 0) == 0;
}

} // namespace

Bytes packed(const Bytes& payload)
{
    Bytes file = {'M', 'Z'};
    for (int i = 0; i < 30; ++i) file.push_back(static_cast<uint8_t>(0x90 + i));
    const auto offset = static_cast<uint32_t>(file.size());
    file.insert(file.end(), payload.begin(), payload.end());
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(offset >> (8 * i)));
    return file;
}

Outcome runviewer(const Bytes& ownfile, const std::vector<std::string>& switches, const std::string& machine,
                  const std::string& input)
{
    return runviewerwatched(ownfile, switches, machine, nullptr, input);
}

Outcome runviewerwatched(const Bytes& ownfile, const std::vector<std::string>& switches, const std::string& machine,
                         const std::function<void(const pc::Image&)>& onpresent, const std::string& input)
{
    std::vector<std::string> params = {"/fuzz/show.exe"};
    params.insert(params.end(), switches.begin(), switches.end());
    pc::Machine& pcm = machinefor(machine, params);
    pcm.ownfile(ownfile);
    pcm.input(input);
    pcm.onpresent(onpresent);
    return runon(pcm, selfshow::viewermain);
}

Outcome runcore(const std::function<void()>& body, const Bytes& ownfile, const std::string& machine)
{
    pc::Machine& pcm = machinefor(machine, {"/fuzz/show.exe"});
    pcm.ownfile(ownfile);
    pcm.input("");
    return runon(pcm, body);
}

std::string judge(const Outcome& o)
{
    auto with = [&](const std::string& what) {
        std::string text = what;
        if (!o.output.empty()) text += "\n--- output:\n" + o.output;
        if (!o.notes.empty()) text += "\n--- machine:\n" + o.notes;
        return text;
    };
    if (o.notes.find("run ended") != std::string::npos) return with("the machine had to end the run");
    if (o.notes.find("internal failure") != std::string::npos) return with("an exception left the program");
    if (o.notes.find("ended differently") != std::string::npos) return with("the run is not repeatable");
    if (o.notes.find("host ran out of memory") != std::string::npos) return with("the host ran out of memory");
    if (o.exitcode != 0 && o.exitcode != 1) return with("exit code " + std::to_string(o.exitcode));
    size_t start = 0;
    while (start < o.output.size()) {
        size_t end = o.output.find('\n', start);
        if (end == std::string::npos) end = o.output.size();
        const std::string line = o.output.substr(start, end - start);
        start = end + 1;
        if (echoesinput(line)) continue;
        if (runtimefailureline(line)) return with("a run-time failure was reported");
        if (line.rfind("Whoops, OPLARRAY error", 0) == 0) return with("a row-store error was reported");
    }
    if (!o.returned && o.output.find_first_not_of(" \r\n") == std::string::npos)
        return with("the program ended early without a word");
    if (o.returned && (o.heapused != 0 || o.storesalive != 0))
        return with("a normal end left " + std::to_string(o.heapused) + " heap bytes and " +
                    std::to_string(o.storesalive) + " stores");
    return "";
}

const std::vector<Target>& targets()
{
    static const std::vector<Target> all = {
        {"viewer", viewer, "the whole viewer on an arbitrary payload"},
        {"inflate", inflate, "the inflate alone, against zlib, whole and in pieces"},
        {"pngchunks", pngchunks, "the PNG decoder alone: chunk walk, inflate, rows, conversion"},
        {"png", png, "PNG pictures through the viewer, their CRCs made right"},
        {"targa", targa, "Targa pictures through the viewer"},
        {"ppm", ppm, "PPM pictures through the viewer"},
        {"flic", flic, "animations in every display kind, card, switch and key choice"},
        {"switches", switches, "the switches and the number parsers"},
        {"packer", packer, "the packer's checks and the viewer on the packed file"},
        {"packed", packedfile, "a packed file or album as the tools read it and the stub shows it"},
        {"prepare", prepare, "the PNG preparation and its promises"},
        {"convert", convert, "the conversions of every other format and the viewer on what they make"},
        // The same, each seeded with one format's pictures, so that a run
        // stays within the reader (and the library) it is meant for.
        {"convert-heif", convert, "the conversions of HEIC and AVIF pictures (libheif)"},
        {"convert-jxl", convert, "the conversions of JPEG XL pictures (libjxl)"},
        {"convert-tiff", convert, "the conversions of TIFF pictures (libtiff)"},
        {"convert-ico", convert, "the conversions of ICO and CUR pictures"},
        {"convert-svg", convert, "the conversions of SVG drawings (librsvg)"},
        {"convert-video", convert, "the conversions of video clips (libavformat, libavcodec)"},
        {"png-vs-libpng", pngvslibpng, "the rows stored for PNG pictures against libpng's"},
        {"flic-vs-libavcodec", flicvslibavcodec, "the screens of 8-bit animations against libavcodec's frames"},
        {"tga-vs-stb", tgavsstb, "the rows stored for Targa pictures against stb_image's"},
        {"ppm-vs-stb", ppmvsstb, "the rows stored for PPM pictures against stb_image's"},
    };
    return all;
}

const Target* findtarget(const std::string& name)
{
    for (const Target& t : targets())
        if (name == t.name) return &t;
    return nullptr;
}

} // namespace fuzzharness
