// What a packed file holds (packed.h).
#include "tools/common/packed.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

#include "base/formats.h"
#include "tools/common/outfile.h"
#include "tools/common/targets.h"
#include "tools/common/webpage.h"

namespace tools {

namespace {

// PNG keeps its numbers with the most significant byte first, while the other formats here are
// read with le16 and le32: bytes 00 00 05 00 give 1280. The caller must have checked that four
// bytes are there.
uint32_t be32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
        p[3];
}

// The album or the one payload of `packed.file`, the first at `first`.
PackedKind payloadsof(Packed& packed, uint32_t first, std::string& error)
{
    // Both callers make sure that at least one byte stands between `first` and the four trailer
    // bytes, which the subtraction for a single payload below depends on.
    const std::span<const uint8_t> file = packed.file.bytes;
    pc::album::Table table;
    switch (pc::album::find(pc::album::memoryreader(file), file.size(), table, error)) {
    case pc::album::Found::damaged: return PackedKind::damaged;
    case pc::album::Found::album:
        packed.album = true;
        packed.intervalms = table.intervalms;
        packed.payloads = std::move(table.payloads);
        return PackedKind::packed;
    case pc::album::Found::none: break;
    }
    // Without an album table the payload is everything between `first` and the trailer: in a file
    // of 1004 bytes with `first` at 600 it is 400 bytes long.
    packed.payloads = {{first, static_cast<uint32_t>(file.size() - 4 - first)}};
    return PackedKind::packed;
}

// The numbers of a PPM header after "P6": width, height, maximum.
bool ppmnumbers(std::span<const uint8_t> p, uint32_t (&numbers)[3])
{
    // Starts behind the two bytes of "P6".
    size_t at = 2;
    for (uint32_t& n : numbers) {
        // White space and # comments may stand before a number in any mixture. The comment loop
        // stops on the newline, which the next turn skips as white space.
        while (at < p.size() && (std::isspace(p[at]) || p[at] == '#')) {
            if (p[at] == '#')
                while (at < p.size() && p[at] != '\n') ++at;
            else
                ++at;
        }
        if (at >= p.size() || !std::isdigit(p[at])) return false;
        n = 0;
        // The bound is tested before each digit is added, so a number ends at 999999999 at the
        // most and cannot overflow 32 bits.
        for (; at < p.size() && std::isdigit(p[at]) && n < 100000000; ++at) n = n * 10 + (p[at] - '0');
    }
    return true;
}

// `kind` brings its own leading space, as in " palette", so that an empty one leaves nothing
// trailing.
std::string picture(uint32_t width, uint32_t height, uint32_t bits, const char* kind = "")
{
    return std::to_string(width) + "x" + std::to_string(height) + " " + std::to_string(bits) + "-bit" + kind;
}

} // namespace

PackedKind readpacked(const FileBytes& file, Packed& packed, std::string& error)
{
    packed = Packed{};
    const std::span<const uint8_t> bytes = file.bytes;
    // Shared, because packed.file has to keep the decoded payload alive after this function
    // returns.
    auto pagebytes = std::make_shared<Bytes>();
    std::string version;
    // Pages are tried first: they are recognised by their content, whereas a program file is found
    // through its last four bytes, which mean nothing in a page.
    if (pagepayload(bytes, *pagebytes, version)) {
        // A page: its payload, with the trailer of 0 the page shows it with.
        packed.target = "web";
        packed.version = version;
        // Appended before the span over the bytes is taken, since growing the vector may move
        // them. The 0 says that the payload begins at offset 0.
        pagebytes->insert(pagebytes->end(), 4, 0);
        packed.file = {*pagebytes, pagebytes};
        // Four bytes are the trailer alone, so nothing was decoded from the page.
        if (pagebytes->size() == 4) {
            error = "the page holds no payload";
            return PackedKind::damaged;
        }
        return payloadsof(packed, 0, error);
    }
    // The smallest candidate is one payload byte and the trailer; this also keeps the subtractions
    // below from wrapping.
    if (bytes.size() < 5) return PackedKind::none;
    const uint32_t first = selfshow::le32(bytes.data() + bytes.size() - 4);
    // At least one byte must lie between the offset and the trailer: in a file of 1004 bytes the
    // offset may be 999 at most.
    if (first >= bytes.size() - 4) return PackedKind::none;
    const std::span<const uint8_t> stub = bytes.first(first);
    // Only the bytes before the payload are searched, so a mark inside a payload does not count.
    // The last four bytes of an unrelated file can happen to be a valid offset, and then the
    // missing mark rejects it.
    packed.target = stubtarget(stub);
    if (packed.target.empty()) return PackedKind::none;
    packed.version = stubversion(stub);
    packed.file = file;
    return payloadsof(packed, first, error);
}

Bytes albumtable(const std::vector<uint64_t>& sizes, uint32_t stubsize, uint32_t intervalms)
{
    // A single payload with an interval still gets a table, because the interval is stored nowhere
    // else.
    if (sizes.size() == 1 && intervalms == 0) return {};
    pc::album::Table table;
    table.intervalms = intervalms;
    // Payloads lie back to back from the end of the stub: with a stub of 1000 bytes, sizes 300 and
    // 500 give the offsets 1000 and 1300.
    uint64_t at = stubsize;
    for (uint64_t size : sizes) {
        table.payloads.push_back({static_cast<uint32_t>(at), static_cast<uint32_t>(size)});
        at += size;
    }
    return pc::album::encode(table);
}

std::string describepayload(std::span<const uint8_t> p)
{
    const uint8_t* b = p.data();
    switch (selfshow::detectformat(b, p.size())) {
    case selfshow::PayloadFormat::fli: {
        if (p.size() < 16) return "FLI/FLC, cut short";
        const uint16_t magic = selfshow::le16(b + 4), frames = selfshow::le16(b + 6);
        const bool fli = magic == selfshow::flimagic;
        // An FLI is described as 320x200 at 8 bits whatever its header holds; for the other magics
        // size and depth come from the header.
        const uint16_t depth = fli ? 8 : selfshow::le16(b + 12);
        return std::string(fli ? "FLI " : "FLC ") +
            picture(fli ? 320 : selfshow::le16(b + 8), fli ? 200 : selfshow::le16(b + 10), depth) + ", " +
            std::to_string(frames) + (frames == 1 ? " frame" : " frames");
    }
    case selfshow::PayloadFormat::png: {
        // 33 bytes are the signature (8) and the whole IHDR chunk (25), so the fixed offsets below
        // stay inside the payload.
        if (p.size() < 33 || std::string_view(reinterpret_cast<const char*>(b + 12), 4) != "IHDR")
            return "PNG without its header";
        const uint8_t depth = b[24], colour = b[25];
        // The bits shown are per pixel, so the depth of a sample is multiplied by the samples:
        // colour type 6 at depth 8 gives 32-bit, type 2 at depth 16 gives 48-bit. A palette image
        // counts its index only.
        const uint32_t channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
        const char* kind = colour == 3 ? " palette" : colour == 0 ? " grey" : colour == 4 ? " grey and alpha" : "";
        return "PNG " + picture(be32(b + 16), be32(b + 20), channels * depth, kind);
    }
    case selfshow::PayloadFormat::ppm: {
        uint32_t n[3];
        if (!ppmnumbers(p, n)) return "PPM with a damaged header";
        // A maximum above 255 takes two bytes for each of the three samples.
        return "PPM " + picture(n[0], n[1], n[2] > 255 ? 48 : 24);
    }
    case selfshow::PayloadFormat::tga:
        return "Targa " +
            picture(selfshow::le16(b + 12), selfshow::le16(b + 14), b[16],
                    b[2] == 1 || b[2] == 9 ? " colour-mapped"
                        : b[2] == 3        ? " grey"
                                           : "");
    case selfshow::PayloadFormat::none: break;
    }
    return "unknown (none of FLI/FLC, PNG, PPM, Targa)";
}

std::string payloadextension(std::span<const uint8_t> p)
{
    switch (selfshow::detectformat(p.data(), p.size())) {
    // Both kinds share one PayloadFormat, so the magic tells them apart, as in describepayload.
    case selfshow::PayloadFormat::fli: return selfshow::le16(p.data() + 4) == selfshow::flimagic ? "fli" : "flc";
    case selfshow::PayloadFormat::png: return "png";
    case selfshow::PayloadFormat::ppm: return "ppm";
    case selfshow::PayloadFormat::tga: return "tga";
    case selfshow::PayloadFormat::none: break;
    }
    return "bin";
}

std::string sizetext(uint64_t bytes)
{
    if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    const char* units[] = {"KB", "MB", "GB"};
    double value = static_cast<double>(bytes) / 1000;
    size_t unit = 0;
    // 999.95 is where "%.1f" would round up to 1000.0: 999950 bytes become "1.0 MB", not "1000.0
    // KB". Sizes past the last unit stay in GB.
    for (; value >= 999.95 && unit + 1 < std::size(units); ++unit) value /= 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

std::string listing(const std::string& name, const Packed& packed)
{
    const size_t n = packed.payloads.size();
    std::string text = name + ": for " + packed.target + ", stub version " +
        (packed.version.empty() ? "unknown" : packed.version) + ", " +
        (packed.album ? "an album of " + std::to_string(n) + (n == 1 ? " payload" : " payloads") : "one payload");
    if (packed.intervalms) {
        char seconds[32];
        // %g drops needless zeros: 2500 ms reads "2.5 s" and 3000 ms "3 s".
        std::snprintf(seconds, sizeof seconds, "%g", packed.intervalms / 1000.0);
        text += std::string(", each still for ") + seconds + " s";
    }
    text += "\n";
    for (size_t i = 0; i < n; ++i) {
        const std::span<const uint8_t> payload = packed.payload(i);
        text += std::to_string(i + 1) + ": " + describepayload(payload) + ", " + sizetext(payload.size()) + "\n";
    }
    return text;
}

bool extractpayloads(const Packed& packed, const std::string& dir, std::vector<std::string>& written,
                     std::string& error)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // The folder is looked for first because create_directories also returns false when it exists
    // already.
    if (!fs::is_directory(dir, ec) && !fs::create_directories(dir, ec)) {
        error = "cannot make the folder " + dir + (ec ? ": " + ec.message() : "");
        return false;
    }
    const size_t n = packed.payloads.size();
    // Leading zeros keep the files in order when sorted by name: of 12 payloads the first is 01
    // and the last 12.
    const size_t digits = std::to_string(n).size();
    std::vector<std::string> names;
    for (size_t i = 0; i < n; ++i) {
        std::string number = std::to_string(i + 1);
        number.insert(0, digits - number.size(), '0');
        names.push_back((fs::path(dir) / (number + "." + payloadextension(packed.payload(i)))).string());
        // symlink_status does not follow links, so a link that leads nowhere also counts as a file
        // in the way.
        if (fs::exists(fs::symlink_status(names.back(), ec))) {
            error = names.back() + " is there already (--extract writes no file over another)";
            return false;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        const std::span<const uint8_t> p = packed.payload(i);
        // O_EXCL makes the open fail if the name was taken after the check above, so even then no
        // file is overwritten.
        const int fd = ::open(names[i].c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        bool good = fd >= 0 && writeall(fd, p);
        // Kept at once, since the close below may change errno.
        int saved = errno;
        // A close can report a write that failed late; its error is taken only when nothing failed
        // before.
        if (fd >= 0 && ::close(fd) != 0 && good) {
            good = false;
            saved = errno;
        }
        if (!good) {
            // Only a file this call created is removed; when the open failed, the name may belong
            // to another file. Payloads finished earlier stay, and `written` names them.
            if (fd >= 0) ::unlink(names[i].c_str());
            error = "cannot write " + names[i] + ": " + std::strerror(saved);
            return false;
        }
        written.push_back(names[i]);
    }
    return true;
}

int listfiles(const std::string& program, const std::vector<std::string>& files)
{
    // A file that fails sets the exit code to 1 but does not stop the loop, so the rest are still
    // listed.
    int exitcode = 0;
    for (const std::string& file : files) {
        FileBytes bytes;
        Packed packed;
        std::string error;
        std::string why;
        doing("reading " + file);
        if (!mapwhole(file, bytes, error))
            why = "cannot read " + file + ": " + error;
        else if (PackedKind kind = readpacked(bytes, packed, error); kind == PackedKind::none)
            why = file + " is not a packed file of selfshow (" + describepayload(bytes.bytes) + ")";
        else if (kind == PackedKind::damaged)
            why = file + ": " + error;
        if (!why.empty()) {
            say(stderr, program, why);
            exitcode = 1;
            continue;
        }
        std::fputs(shown(listing(file, packed), stdout).c_str(), stdout);
    }
    return exitcode;
}

} // namespace tools
