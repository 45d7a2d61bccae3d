// The bounds tests' runs and files (hostile.h).
#include "hostile.h"

#include <gif_lib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <stdexcept>

#include "support/pngfiles.h"

namespace hostile {

// The smallest ceiling, in steps of 8 MB, under which the packer starts.
uint64_t startmegabytes()
{
    static const uint64_t measured = [] {
        uint64_t low = 0, high = 1024; // starts within `high`, not within `low`
        while (high - low > 8) {
            const uint64_t mid = (low + high) / 2;
            const std::string command =
                "ulimit -v " + std::to_string(mid * 1024) + " && " + packer("--version") + " >/dev/null 2>&1";
            (testsupport::runprocess(command).exitcode == 0 ? high : low) = mid;
        }
        return high;
    }();
    return measured;
}

std::string limited(const std::string& command, uint64_t megabytes, uint32_t cpuseconds)
{
    std::string ceilings;
    if (megabytes && !addresssanitizer)
        ceilings += "ulimit -v " + std::to_string((megabytes + startmegabytes()) * 1024) + " && ";
    if (cpuseconds) ceilings += "ulimit -t " + std::to_string(cpuseconds) + " && ";
    return ceilings + command;
}

std::string packer(const std::string& args) { return testsupport::binary("selfshow-pack") + " " + args; }

std::string runner(const std::string& args)
{
    return "SELFSHOW_MACHINE=display=headless " + testsupport::binary("selfshow-run") + " " + args;
}

std::string device(const std::string& dir, const std::string& name)
{
    if (::geteuid() != 0) return "/dev/" + name;
    const std::string path = dir + "/" + name;
    if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, name == "full" ? 7 : 3)) != 0)
        throw std::runtime_error("mknod " + path);
    return path;
}

Bytes fakepage()
{
    const std::string page = "<html><script id=p>@SELFSHOW_PAYLOAD@</script></html>\n";
    return Bytes(page.begin(), page.end());
}

void sparsefile(const std::string& path, const Bytes& head, uint64_t size)
{
    testsupport::writefile(path, head);
    if (::truncate(path.c_str(), static_cast<off_t>(size)) != 0) throw std::runtime_error("truncate " + path);
}

namespace {

int tovector(GifFileType* gif, const GifByteType* bytes, int n)
{
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + n);
    return n;
}

constexpr uint8_t blackandwhite[6] = {0, 0, 0, 255, 255, 255};

} // namespace

Bytes gifframe(uint16_t left, uint16_t top, uint16_t w, uint16_t h, bool interlace)
{
    // A file of a screen that holds the frame, written by giflib; its
    // record is what follows the header and the colour table.
    Bytes file;
    int error = 0;
    GifFileType* gif = EGifOpen(&file, tovector, &error);
    ColorMapObject* map = GifMakeMapObject(2, nullptr);
    if (!gif || !map) throw std::runtime_error("giflib");
    for (int i = 0; i < 2; i++)
        map->Colors[i] = {blackandwhite[3 * i], blackandwhite[3 * i + 1], blackandwhite[3 * i + 2]};
    EGifPutScreenDesc(gif, left + w, top + h, 1, 0, map);
    EGifPutImageDesc(gif, left, top, w, h, interlace, nullptr);
    std::vector<int> order;
    static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int pass = interlace ? 0 : 3; pass < 4; pass++)
        for (int y = interlace ? start[pass] : 0; y < h; y += interlace ? step[pass] : 1) order.push_back(y);
    std::vector<GifPixelType> row(w);
    for (int y : order) {
        for (int x = 0; x < w; x++) row[static_cast<size_t>(x)] = static_cast<GifPixelType>((x / 8 + y / 8) % 2);
        EGifPutLine(gif, row.data(), w);
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    const size_t header = 13 + sizeof blackandwhite;
    if (file.size() < header + 1 || file.back() != ';') throw std::runtime_error("giflib wrote no GIF");
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(header), file.end() - 1);
}

Bytes gif(uint16_t sw, uint16_t sh, const std::vector<const Bytes*>& records)
{
    Bytes out = {'G',
                 'I',
                 'F',
                 '8',
                 '9',
                 'a',
                 static_cast<uint8_t>(sw),
                 static_cast<uint8_t>(sw >> 8),
                 static_cast<uint8_t>(sh),
                 static_cast<uint8_t>(sh >> 8),
                 0x80,
                 0,
                 0};
    out.insert(out.end(), std::begin(blackandwhite), std::end(blackandwhite));
    static const uint8_t control[8] = {0x21, 0xF9, 4, 0, 10, 0, 0, 0};
    size_t size = out.size() + 1;
    for (const Bytes* r : records) size += sizeof control + r->size();
    out.reserve(size);
    for (const Bytes* r : records) {
        out.insert(out.end(), std::begin(control), std::end(control));
        out.insert(out.end(), r->begin(), r->end());
    }
    out.push_back(';');
    return out;
}

Bytes transparentpng(uint32_t w, uint32_t h)
{
    const Bytes zeros(static_cast<size_t>(w + 1) * h, 0); // filter type 0 and the samples of each row
    return pngtest::writechunks({pngtest::chunk("IHDR", pngtest::ihdr(w, h, 8, 0, 0)),
                                 pngtest::chunk("tRNS", Bytes{0, 0}),
                                 pngtest::chunk("IDAT", pngtest::zlibcompress(zeros, 9)), pngtest::chunk("IEND", {})});
}

} // namespace hostile
