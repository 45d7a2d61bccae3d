// The tools' lines after a run (afterrun.h).
#include "tools/common/afterrun.h"

#include <cstdint>

namespace tools {

namespace {

constexpr uint64_t mebibyte = static_cast<uint64_t>(1) << 20;

std::string mebibytes(uint64_t bytes) { return std::to_string((bytes + mebibyte - 1) / mebibyte) + " MB"; }

std::string givensize(uint64_t bytes)
{
    for (const auto& [unit, suffix] :
         {std::pair{static_cast<uint64_t>(1) << 30, "G"}, {mebibyte, "M"}, {static_cast<uint64_t>(1) << 10, "K"}})
        if (bytes >= unit && bytes % unit == 0) return std::to_string(bytes / unit) + suffix;
    return std::to_string(bytes);
}

} // namespace

std::string settingsize(uint64_t bytes)
{
    uint64_t mb = 1;
    while (mb * mebibyte < bytes) mb *= 2;
    return mb >= 1024 ? std::to_string(mb / 1024) + "G" : std::to_string(mb) + "M";
}

std::string memoryadvice(const pc::RunEnd& end, const pc::Settings& settings, std::string_view setting)
{
    if (end.xmsneeded == 0 || end.presentations > 0) return "";
    return "the picture needs " + mebibytes(end.xmsneeded) +
        " of extended memory, more than xms=" + givensize(settings.xmsbytes) + " gives: " + std::string(setting) +
        "xms=" + settingsize(end.xmsneeded) + " shows it";
}

std::vector<std::string> afterrun(const pc::RunEnd& end, const pc::Settings& settings, const Advice& advice)
{
    std::vector<std::string> lines;
    if (std::string memory = memoryadvice(end, settings, advice.setting); !memory.empty())
        lines.push_back(std::move(memory));
    if (end.headless && end.presentations > 0 && settings.display != pc::Settings::Display::headless &&
        settings.shotsdir.empty() && settings.shotfile.empty())
        lines.push_back("ran headless (no display), so nothing was seen; " + std::string(advice.capture));
    return lines;
}

} // namespace tools
