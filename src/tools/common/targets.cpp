// The targets of the packer and their stubs (targets.h).
#include "tools/common/targets.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iterator>
#include <vector>

#include "tools/common/stubmark.h"

namespace tools {

namespace {

constexpr Target targets[] = {
    {"linux", "selfshow", "x86-64 Linux with glibc 2.34 or later", false, "",
     "the build makes it: cmake --build build, or scripts/demo.sh"},
    {"windows", "selfshow.exe", "x86-64 Windows, Vista or later", false, ".exe",
     "the build makes it when MinGW-w64 is installed: scripts/demo.sh installs it and builds it"},
    {"web", "selfshow.html", "a web browser (one HTML file)", true, ".html",
     "scripts/web.sh builds it with emscripten (scripts/demo.sh runs it)"},
};

bool endswith(std::string_view name, std::string_view end)
{
    if (end.empty() || name.size() < end.size()) return false;
    for (size_t i = 0; i < end.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(name[name.size() - end.size() + i])) != end[i]) return false;
    return true;
}

} // namespace

const Target* findtarget(std::string_view name)
{
    for (const Target& t : targets)
        if (t.name == name) return &t;
    return nullptr;
}

const Target& defaulttarget() { return targets[0]; }

const Target* namedtarget(std::string_view out)
{
    for (const Target& t : targets)
        if (endswith(out, t.extension) || (t.page && endswith(out, ".htm"))) return &t;
    return nullptr;
}

bool fitsname(const Target& target, std::string_view out)
{
    const Target* named = namedtarget(out);
    return named ? named == &target : target.extension.empty();
}

std::span<const Target> targetlist() { return targets; }

std::string targetnames()
{
    std::string text;
    const size_t n = std::size(targets);
    for (size_t i = 0; i < n; ++i) text += (i == 0 ? "" : i + 1 == n ? " or " : ", ") + std::string(targets[i].name);
    return text;
}

std::vector<std::string> libdirs(const std::string& programpath)
{
    namespace fs = std::filesystem;
    const fs::path bin = fs::path(programpath).parent_path();
    return {(bin / "lib" / "selfshow").lexically_normal().string(),
            (bin.parent_path() / "lib" / "selfshow").lexically_normal().string()};
}

namespace {

// The first file of that name in libdirs; "" for none.
std::string findlib(std::string_view name, const std::string& programpath)
{
    namespace fs = std::filesystem;
    for (const std::string& dir : libdirs(programpath)) {
        std::error_code ec;
        const fs::path file = fs::path(dir) / name;
        if (fs::is_regular_file(file, ec)) return file.string();
    }
    return "";
}

} // namespace

std::string stubpath(const Target& target, const std::string& packerpath)
{
    return findlib(target.stubname, packerpath);
}

std::string mediapath(const std::string& programpath) { return findlib(medianame, programpath); }

namespace {

// The mark's 0-terminated words after the prefix: the target, then
// "version V"; empty when the bytes hold no mark.
std::vector<std::string> markwords(std::span<const uint8_t> bytes)
{
    const std::string prefix = stubmark::reveal(stubmark::hidden);
    auto at = std::search(bytes.begin(), bytes.end(), prefix.begin(), prefix.end());
    if (at == bytes.end()) return {};
    at += static_cast<std::ptrdiff_t>(prefix.size());
    std::vector<std::string> words;
    for (int n = 0; n < 2; ++n) {
        std::string word;
        for (; at != bytes.end() && *at != 0 && word.size() < 32; ++at) word += static_cast<char>(*at);
        if (at == bytes.end() || *at != 0 || word.empty()) break;
        words.push_back(std::move(word));
        ++at;
    }
    return words;
}

} // namespace

std::string stubtarget(std::span<const uint8_t> bytes)
{
    const std::vector<std::string> words = markwords(bytes);
    return words.empty() || words[0].size() > 16 ? "" : words[0];
}

std::string stubversion(std::span<const uint8_t> bytes)
{
    const std::vector<std::string> words = markwords(bytes);
    const std::string_view word = stubmark::versionword;
    return words.size() == 2 && words[1].starts_with(word) ? words[1].substr(word.size()) : "";
}

std::string listtargets(const std::string& packerpath)
{
    std::string text;
    for (const Target& t : targets) {
        std::string stub = stubpath(t, packerpath);
        text += std::string(t.name) + (t.name.size() < 8 ? std::string(8 - t.name.size(), ' ') : " ") +
            std::string(t.system) + ": " + (stub.empty() ? "no stub in this build" : stub) + "\n";
    }
    return text;
}

} // namespace tools
