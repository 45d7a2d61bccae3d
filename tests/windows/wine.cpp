#include "wine.h"

#include <png.h>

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
    auto r = testsupport::runprocess(testsupport::binary("selfshow-pack") + " --as-is --target " + target + " " + in +
                                     " -o " + out);
    std::filesystem::remove(in);
    return r.exitcode == 0 ? out : "";
}

bool readpng(const std::string& path, pc::Image& image)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
    png.format = PNG_FORMAT_RGB;
    image.width = static_cast<uint16_t>(png.width);
    image.height = static_cast<uint16_t>(png.height);
    image.rgb.assign(PNG_IMAGE_SIZE(png), 0);
    bool ok = png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr);
    png_image_free(&png);
    return ok;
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
        if (!readpng(name, image)) image = pc::Image{}; // an empty image where one does not decode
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
