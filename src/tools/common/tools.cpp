// Shared by the three tools.
#include "tools/common/tools.h"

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

} // namespace tools
