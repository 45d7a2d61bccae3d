// Shared by the three tools.
#include "tools/common/tools.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/formats.h"
#include "platform/host.h"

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

bool readwhole(const std::string& path, Bytes& bytes, std::string& error)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file";
        ::close(fd);
        return false;
    }
    // Straight into the vector, at the size the file has (it may still grow
    // or shrink while it is read).
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (true) {
        if (got == bytes.size()) bytes.resize(got + (1 << 16));
        ssize_t r = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            error = std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (r == 0) break;
        got += static_cast<size_t>(r);
    }
    bytes.resize(got);
    ::close(fd);
    return true;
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
            uint8_t head[64] = {};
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
