// The targets of the packer and their stubs (targets.h).
#include "tools/common/targets.h"

#include <algorithm>
#include <filesystem>
#include <iterator>

#include "tools/common/stubmark.h"

namespace tools {

namespace {

constexpr Target targets[] = {
    {"linux", "selfshow", "x86-64 Linux with glibc 2.34 or later"},
    {"windows", "selfshow.exe", "x86-64 Windows, Vista or later"},
    {"web", "selfshow.html", "a web browser (one HTML file)", true},
};

} // namespace

const Target* findtarget(std::string_view name)
{
    for (const Target& t : targets)
        if (t.name == name) return &t;
    return nullptr;
}

const Target& defaulttarget() { return targets[0]; }

std::span<const Target> targetlist() { return targets; }

std::string targetnames()
{
    std::string text;
    const size_t n = std::size(targets);
    for (size_t i = 0; i < n; ++i) text += (i == 0 ? "" : i + 1 == n ? " or " : ", ") + std::string(targets[i].name);
    return text;
}

std::string stubpath(const Target& target, const std::string& packerpath)
{
    namespace fs = std::filesystem;
    fs::path bin = fs::path(packerpath).parent_path();
    for (const fs::path& dir : {bin / "lib" / "selfshow", bin.parent_path() / "lib" / "selfshow"}) {
        std::error_code ec;
        fs::path stub = dir / std::string(target.stubname);
        if (fs::is_regular_file(stub, ec)) return stub.lexically_normal().string();
    }
    return "";
}

std::string stubtarget(std::span<const uint8_t> bytes)
{
    const std::string prefix = stubmark::reveal(stubmark::hidden);
    auto at = std::search(bytes.begin(), bytes.end(), prefix.begin(), prefix.end());
    if (at == bytes.end()) return "";
    at += static_cast<std::ptrdiff_t>(prefix.size());
    std::string target;
    for (; at != bytes.end() && *at != 0 && target.size() < 16; ++at) target += static_cast<char>(*at);
    return at != bytes.end() && *at == 0 && !target.empty() ? target : "";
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
