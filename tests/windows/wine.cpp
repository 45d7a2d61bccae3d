// Running the Windows stub under wine beside the Linux one (wine.h).
#include "wine.h"

#include <algorithm>
#include <filesystem>

namespace winetest {

std::string missing()
{
#ifndef SELFSHOW_HAVE_WINDOWS_STUB
    return "the Windows stub (g++-mingw-w64-x86-64, libz-mingw-w64-dev)";
#else
    if (testsupport::runprocess("command -v wine").exitcode != 0) return "wine (wine, wine64)";
    if (!std::filesystem::is_directory(std::string(SELFSHOW_WINEPREFIX) + "/drive_c"))
        return "the wine prefix " SELFSHOW_WINEPREFIX " (the test Wine.Prefix makes it)";
    return "";
#endif
}

std::string wineenv()
{
    return "WINEPREFIX=" SELFSHOW_WINEPREFIX " WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' ";
}

void endsession() { testsupport::runprocess(wineenv() + "wineserver -k; " + wineenv() + "wineserver -w"); }

std::string windowspath(const std::string& path)
{
    std::string w = "Z:" + path;
    std::replace(w.begin(), w.end(), '/', '\\');
    return w;
}

std::string pack(const std::string& dir, const std::string& name, const Bytes& payload, const std::string& target)
{
    std::filesystem::create_directories(dir);
    std::string in = dir + "/" + name + ".payload", out = dir + "/" + name;
    testsupport::writefile(in, payload);
    auto r = testsupport::runprocess(testsupport::binary("selfshow-pack") + " --as-is --force --target " + target +
                                     " " + in + " -o " + out);
    std::filesystem::remove(in);
    return r.exitcode == 0 ? out : "";
}

std::vector<pc::Image> captures(const std::string& dir)
{
    std::vector<std::string> names;
    if (std::filesystem::is_directory(dir))
        for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path());
    std::sort(names.begin(), names.end());
    std::vector<pc::Image> images;
    for (const auto& name : names) {
        pc::Image image;
        if (!testsupport::decodepng(name, image)) image = pc::Image{}; // an empty image where one does not decode
        images.push_back(std::move(image));
    }
    return images;
}

std::string unixlines(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

} // namespace winetest
