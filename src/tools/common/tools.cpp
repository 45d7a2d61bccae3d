// Shared by the three tools.
#include "tools/common/tools.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <set>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/formats.h"
#include "platform/host.h"
#include "tools/common/outfile.h"

namespace tools {

std::string selfpath() { return pc::host::ownpath(); }

std::string version() { return SELFSHOW_VERSION; }

bool helporversion(const std::string& arg, const char* program, const char* usage)
{
    if (arg == "--help" || arg == "-h")
        std::fputs(usage, stdout);
    else if (arg == "--version")
        std::printf("%s %s\n", program, version().c_str());
    else
        return false;
    return true;
}

namespace {

std::vector<std::string> items(const std::string& text)
{
    std::vector<std::string> result;
    size_t i = 0;
    while (i < text.size()) {
        if (std::isspace(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
        result.push_back(text.substr(i, end - i));
        i = end;
    }
    return result;
}

std::string keyof(const std::string& item)
{
    std::string key = item.substr(0, item.find('='));
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

} // namespace

bool layeredsettings(const std::vector<std::string>& texts, pc::Settings& settings, std::string& error)
{
    std::set<std::string> given;
    for (const auto& text : texts)
        for (const auto& item : items(text)) given.insert(keyof(item));
    std::string environment;
    if (const char* text = std::getenv("SELFSHOW_MACHINE"))
        for (const auto& item : items(text))
            if (!given.count(keyof(item))) environment += item + " ";
    if (!pc::parsesettings(environment, settings, error)) {
        error = "SELFSHOW_MACHINE: " + error;
        return false;
    }
    for (const auto& text : texts) {
        if (!pc::parsesettings(text, settings, error)) {
            error = "--machine: " + error;
            return false;
        }
    }
    return true;
}

std::string payloadformat(const uint8_t* p, size_t n)
{
    return std::string(selfshow::formatname(selfshow::detectformat(p, n)));
}

std::string absolutepath(const std::string& path)
{
    std::error_code ec;
    std::string a = std::filesystem::absolute(path, ec).lexically_normal().string();
    return ec ? path : a;
}

namespace {

// Opens a regular file for reading: its descriptor and size, or -1 with
// the reason (without waiting for a writer, should it be a FIFO).
int openregular(const std::string& path, struct stat& st, std::string& error)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file";
        ::close(fd);
        return -1;
    }
    return fd;
}

// An open file read to its end into `bytes` (sized as it was found).
bool readrest(int fd, Bytes& bytes, std::string& error)
{
    size_t got = 0;
    while (true) {
        if (got == bytes.size()) bytes.resize(got + (1 << 16));
        ssize_t r = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            error = std::strerror(errno);
            return false;
        }
        if (r == 0) break;
        got += static_cast<size_t>(r);
    }
    bytes.resize(got);
    return true;
}

// A mapped file that another program cuts short while it is read raises
// SIGBUS at the first page that is gone: the tool then ends with a line
// that says so (and leaves no temporary file), not with a crash.
extern "C" void cutshort(int)
{
    removetempnow();
    static const char line[] = ": a file it read was cut short by another program while it read it\n";
    const char* name = program_invocation_short_name;
    size_t length = 0;
    while (name[length]) ++length;
    (void)!::write(2, name, length);
    (void)!::write(2, line, sizeof line - 1);
    ::_exit(1);
}

void guardmappedreads()
{
    static const bool guarded = [] {
        struct sigaction action {};
        action.sa_handler = cutshort;
        sigemptyset(&action.sa_mask);
        return ::sigaction(SIGBUS, &action, nullptr) == 0;
    }();
    (void)guarded;
}

} // namespace

bool mapwhole(const std::string& path, FileBytes& file, std::string& error)
{
    guardmappedreads();
    struct stat st {};
    const int fd = openregular(path, st, error);
    if (fd < 0) return false;
    const auto size = static_cast<uint64_t>(st.st_size);
    void* map = size > 0 ? ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
    if (map != MAP_FAILED) {
        ::close(fd);
        file.bytes = {static_cast<const uint8_t*>(map), static_cast<size_t>(size)};
        file.keep = std::shared_ptr<const void>(
            map, [size](const void* p) { ::munmap(const_cast<void*>(p), static_cast<size_t>(size)); });
        return true;
    }
    auto copy = std::make_shared<Bytes>(static_cast<size_t>(size));
    const bool read = readrest(fd, *copy, error);
    ::close(fd);
    if (!read) return false;
    file.bytes = *copy;
    file.keep = std::move(copy);
    return true;
}

bool readwhole(const std::string& path, Bytes& bytes, std::string& error)
{
    struct stat st {};
    const int fd = openregular(path, st, error);
    if (fd < 0) return false;
    // Straight into the vector, at the size the file has (it may still grow
    // or shrink while it is read).
    bytes.resize(static_cast<size_t>(st.st_size));
    const bool read = readrest(fd, bytes, error);
    ::close(fd);
    return read;
}

std::string shown(std::string_view text, std::FILE* stream)
{
    if (!::isatty(::fileno(stream))) return std::string(text);
    std::string out;
    out.reserve(text.size());
    auto escaped = [&](uint8_t byte) {
        static const char digits[] = "0123456789ABCDEF";
        out += "\\x";
        out += digits[byte >> 4];
        out += digits[byte & 15];
    };
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<uint8_t>(text[i]);
        if (c == '\n' || c == '\t' || (c >= 0x20 && c < 0x7F)) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // A whole UTF-8 sequence of a printable character passes.
        const size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        bool whole = n > 0 && i + n <= text.size();
        for (size_t k = 1; whole && k < n; ++k) whole = (static_cast<uint8_t>(text[i + k]) & 0xC0) == 0x80;
        if (whole) {
            const auto c1 = static_cast<uint8_t>(text[i + 1]);
            const bool c1control = c == 0xC2 && c1 < 0xA0;
            const bool overlong = (c == 0xE0 && c1 < 0xA0) || (c == 0xF0 && c1 < 0x90);
            const bool beyond = (c == 0xED && c1 >= 0xA0) || (c == 0xF4 && c1 >= 0x90); // surrogates, > U+10FFFF
            whole = !c1control && !overlong && !beyond;
        }
        if (whole) {
            out.append(text.substr(i, n));
            i += n;
        } else {
            escaped(c);
            ++i;
        }
    }
    return out;
}

void say(std::FILE* stream, std::string_view program, std::string_view line)
{
    const std::string text = std::string(program) + ": " + shown(line, stream) + "\n";
    std::fputs(text.c_str(), stream);
}

namespace {

// What the tool does, kept where the message can be made without memory.
char activity[1024] = "starting";

} // namespace

void doing(std::string_view what)
{
    const std::string text = shown(what, stderr);
    const size_t n = std::min(text.size(), sizeof activity - 1);
    std::memcpy(activity, text.data(), n);
    activity[n] = 0;
}

void ranoutofmemory(const pc::RunEnd& end)
{
    if (end.outofmemory) throw std::bad_alloc();
}

int guardedmain(const char* program, const std::function<int()>& body)
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: out of memory while %s\n", program, activity);
        return 1;
    }
}

bool namebefore(const std::string& a, const std::string& b)
{
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            // Numbers by value: without their leading zeros, the shorter is
            // the smaller, and of equal length the first digit that differs.
            size_t ie = i, je = j;
            while (ie < a.size() && digit(a[ie])) ++ie;
            while (je < b.size() && digit(b[je])) ++je;
            size_t iz = i, jz = j;
            while (iz + 1 < ie && a[iz] == '0') ++iz;
            while (jz + 1 < je && b[jz] == '0') ++jz;
            if (ie - iz != je - jz) return ie - iz < je - jz;
            if (int c = a.compare(iz, ie - iz, b, jz, je - jz); c != 0) return c < 0;
            i = ie;
            j = je;
        } else {
            if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
            ++i;
            ++j;
        }
    }
    if ((i < a.size()) != (j < b.size())) return j < b.size();
    return a < b; // the same but for leading zeros
}

bool payloadfiles(const std::vector<std::string>& arguments, bool (*ispicture)(std::span<const uint8_t> head),
                  std::vector<std::string>& files, std::vector<std::string>& skipped, std::string& error)
{
    namespace fs = std::filesystem;
    for (const std::string& argument : arguments) {
        std::error_code ec;
        if (!fs::is_directory(argument, ec)) {
            files.push_back(argument);
            continue;
        }
        std::vector<std::string> names;
        for (fs::directory_iterator it(argument, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (!name.empty() && name[0] != '.' && it->is_regular_file(ec)) names.push_back(name);
        }
        if (ec) {
            error = "cannot read the folder " + argument + ": " + ec.message();
            return false;
        }
        std::sort(names.begin(), names.end(), namebefore);
        const std::string folder = argument.empty() || argument.back() == '/' ? argument : argument + "/";
        const size_t before = files.size();
        for (const std::string& name : names) {
            uint8_t head[4096] = {}; // (an SVG may name itself only after its XML prolog)
            const int fd = ::open((folder + name).c_str(), O_RDONLY | O_CLOEXEC);
            ssize_t got = fd >= 0 ? ::read(fd, head, sizeof head) : -1;
            if (fd >= 0) ::close(fd);
            const bool picture = got > 0 && ispicture(std::span<const uint8_t>(head, static_cast<size_t>(got)));
            (picture ? files : skipped).push_back(folder + name);
        }
        if (files.size() == before) {
            error = "the folder " + argument + " holds no picture";
            return false;
        }
    }
    return true;
}

} // namespace tools
