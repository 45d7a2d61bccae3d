// The host side on Windows (host.h), through KERNEL32 and the C run time
// alone: the own file from GetModuleFileNameW, the arguments from the
// command line as the C run time splits it, files through CreateFileW and
// positioned ReadFile, the console through the C run time's streams (text
// mode: "\n" goes out as "\r\n"), the clock from QueryPerformanceCounter.
// Paths are UTF-8 here and UTF-16 for the system.
#define UNICODE
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host.h"
#include "platform/win32/text.h"

namespace pc::host {

// UTF-8 to UTF-16 and back (shared with the window).
std::wstring wide(const std::string& text)
{
    if (text.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), n);
    return result;
}

std::string narrow(const wchar_t* text, size_t size)
{
    if (size == 0) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), result.data(), n, nullptr, nullptr);
    return result;
}

namespace {

HANDLE handleof(File file) { return reinterpret_cast<HANDLE>(file); }

uint16_t doserror(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND: return hostFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE:
    case ERROR_FILENAME_EXCED_RANGE: return hostPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES: return hostTooManyOpenFiles;
    default: return hostAccessDenied;
    }
}

} // namespace

// The system's text for an error (shared with the window).
std::string systemmessage(DWORD error)
{
    char text[256] = {};
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                             sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == '.')) --n;
    if (n == 0) return "error " + std::to_string(error);
    return std::string(text, n);
}

namespace {

bool isfolder(const std::wstring& path)
{
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// One argument of the command line from `at` on, as the C run time reads
// it: white space between arguments; 2n backslashes before a quote are n
// backslashes and the quote opens or closes a quoted part, 2n+1 are n and
// a quote of its own; "" inside a quoted part is a quote.
std::wstring nextargument(const wchar_t*& at)
{
    std::wstring arg;
    bool quoted = false;
    while (*at && (quoted || (*at != L' ' && *at != L'\t'))) {
        if (*at == L'\\') {
            size_t slashes = 0;
            for (; *at == L'\\'; ++at) ++slashes;
            if (*at != L'"') {
                arg.append(slashes, L'\\');
                continue;
            }
            arg.append(slashes / 2, L'\\');
            if (slashes % 2) {
                arg += L'"';
                ++at;
            }
            continue; // an even number: the quote opens or closes
        }
        if (*at == L'"') {
            if (quoted && at[1] == L'"') {
                arg += L'"';
                at += 2;
            } else {
                quoted = !quoted;
                ++at;
            }
            continue;
        }
        arg += *at++;
    }
    return arg;
}

} // namespace

std::string ownpath()
{
    std::wstring path(MAX_PATH, L'\0');
    while (true) {
        DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return "";
        if (n < path.size()) return narrow(path.data(), n);
        path.resize(path.size() * 2);
    }
}

std::vector<std::string> arguments(int, char**)
{
    const wchar_t* at = GetCommandLineW();
    std::vector<std::string> args;
    // The program's name: up to white space, or between quotes, as it is.
    std::wstring first;
    if (*at == L'"') {
        for (++at; *at && *at != L'"'; ++at) first += *at;
        if (*at) ++at;
    } else {
        for (; *at && *at != L' ' && *at != L'\t'; ++at) first += *at;
    }
    args.push_back(narrow(first.data(), first.size()));
    while (true) {
        while (*at == L' ' || *at == L'\t') ++at;
        if (!*at) break;
        std::wstring arg = nextargument(at);
        args.push_back(narrow(arg.data(), arg.size()));
    }
    return args;
}

bool desktop() { return true; }

uint16_t openread(const std::string& path, File& file, uint64_t& size)
{
    HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return doserror(GetLastError());
    LARGE_INTEGER bytes{};
    size = GetFileType(h) == FILE_TYPE_DISK && GetFileSizeEx(h, &bytes) ? static_cast<uint64_t>(bytes.QuadPart) : 0;
    file = reinterpret_cast<File>(h);
    return 0;
}

int64_t readat(File file, void* buffer, uint32_t count, uint64_t position)
{
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t got = 0;
    while (got < count) {
        OVERLAPPED at{};
        uint64_t from = position + got;
        at.Offset = static_cast<DWORD>(from);
        at.OffsetHigh = static_cast<DWORD>(from >> 32);
        DWORD n = 0;
        if (!ReadFile(handleof(file), out + got, count - got, &n, &at)) {
            if (GetLastError() == ERROR_HANDLE_EOF) break;
            return -1;
        }
        if (n == 0) break;
        got += n;
    }
    return got;
}

void close(File file)
{
    if (file != nofile) CloseHandle(handleof(file));
}

bool makefolders(const std::string& path, std::string& reason)
{
    std::wstring w = wide(path);
    // Every folder on the way, from the first after the root or drive on.
    for (size_t i = 1; i <= w.size(); ++i) {
        if (i < w.size() && w[i] != L'\\' && w[i] != L'/') continue;
        std::wstring part = w.substr(0, i);
        if (part.empty() || part.back() == L':' || isfolder(part)) continue;
        if (!CreateDirectoryW(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS && i == w.size()) {
            reason = systemmessage(GetLastError());
            return false;
        }
    }
    if (isfolder(w)) return true;
    reason = systemmessage(GetLastError());
    return false;
}

bool writefile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& reason)
{
    std::wstring w = wide(path);
    HANDLE h = CreateFileW(w.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        reason = systemmessage(GetLastError());
        return false;
    }
    const bool disk = GetFileType(h) == FILE_TYPE_DISK;
    size_t done = 0;
    DWORD error = 0;
    while (error == 0 && done < bytes.size()) {
        DWORD n = 0;
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
        if (!WriteFile(h, bytes.data() + done, chunk, &n, nullptr))
            error = GetLastError();
        else if (n == 0)
            error = ERROR_WRITE_FAULT;
        done += n;
    }
    if (!CloseHandle(h) && error == 0) error = GetLastError();
    if (error == 0) return true;
    if (disk) DeleteFileW(w.c_str());
    reason = systemmessage(error);
    return false;
}

void writeout(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void flushout() { std::fflush(stdout); }

void writeerror(std::string_view line)
{
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(stderr);
}

std::string readline()
{
    std::string line;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, stdin)) {
        line += buffer;
        if (!line.empty() && line.back() == '\n') break;
    }
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

uint64_t microseconds()
{
    static const uint64_t frequency = [] {
        LARGE_INTEGER f{};
        QueryPerformanceFrequency(&f);
        return static_cast<uint64_t>(f.QuadPart);
    }();
    LARGE_INTEGER c{};
    QueryPerformanceCounter(&c);
    uint64_t count = static_cast<uint64_t>(c.QuadPart);
    return count / frequency * 1000000 + count % frequency * 1000000 / frequency;
}

uint32_t timeofday()
{
    SYSTEMTIME t{};
    GetLocalTime(&t);
    return ((t.wHour * 60u + t.wMinute) * 60u + t.wSecond) * 1000u + t.wMilliseconds;
}

// Large pages (VirtualAlloc with MEM_LARGE_PAGES) are not used for the
// stores: they need the "Lock pages in memory" privilege, which an ordinary
// user does not hold, and they are committed and made resident whole when
// they are taken, so a store of the default 512 MB of extended memory would
// be taken in full at its creation instead of page by page as it is
// written.  The C run time's large blocks come from VirtualAlloc, whose
// pages are zero and are given as they are first touched.
void* takezeroed(size_t bytes) { return std::calloc(bytes, 1); }

void giveback(void* memory, size_t) { std::free(memory); }

void sleep(uint64_t us)
{
    // A timer of high resolution where the system has one (Windows 10 1803
    // on), else Sleep in whole milliseconds of the system's tick.
    static HANDLE timer =
        CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    if (timer) {
        LARGE_INTEGER due{};
        due.QuadPart = -static_cast<LONGLONG>(us * 10); // relative, in 100 ns
        if (SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE) &&
            WaitForSingleObject(timer, INFINITE) == WAIT_OBJECT_0)
            return;
    }
    Sleep(static_cast<DWORD>((us + 999) / 1000));
}

} // namespace pc::host
