// DOS: parameters, files, time of day, the country table, the console.
#include <cstring>

#include "platform/machine_impl.h"

namespace pc {

namespace {

constexpr FileHandle firsthandle = 5; // 0-4 are the standard handles
constexpr size_t maxopenfiles = 15;

enum : uint16_t {
    dosTooManyOpenFiles = host::hostTooManyOpenFiles,
    dosAccessDenied = host::hostAccessDenied,
    dosInvalidHandle = 6,
    dosInvalidAccessCode = 12,
    dosReadFault = host::hostReadFault,
};

bool sameignoringcase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

detail::OpenFile* findfile(FileHandle handle)
{
    auto& files = current().files;
    auto it = files.find(handle);
    return it == files.end() ? nullptr : &it->second;
}

// Opens a host file read-only; fills file and hostsize.
uint16_t openhost(const std::string& path, detail::OpenFile& f) { return host::openread(path, f.file, f.hostsize); }

} // namespace

int paramcount()
{
    const auto& p = current().params;
    return p.empty() ? 0 : static_cast<int>(p.size() - 1);
}

std::string paramstr(int i)
{
    const auto& p = current().params;
    if (i < 0 || static_cast<size_t>(i) >= p.size()) return "";
    return p[static_cast<size_t>(i)];
}

uint16_t fileopen(const std::string& path, uint8_t mode, FileHandle& handle)
{
    auto& m = current();
    m.touch();
    uint8_t access = mode & 0x07;
    if (access > 2) return dosInvalidAccessCode;
    if (access != 0) return dosAccessDenied; // the machine's files are read-only
    if (m.files.size() >= maxopenfiles) return dosTooManyOpenFiles;

    detail::OpenFile f;
    bool own = !m.params.empty() && (path == m.params[0] || sameignoringcase(path, m.params[0]));
    if (own && (m.ownhost || m.ownmemory)) {
        f.own = true;
        if (m.ownhost) {
            if (uint16_t e = openhost(m.ownhostpath, f)) return e;
        } else {
            f.hostsize = m.ownbytes.size();
        }
        if (m.ownviewed) {
            f.viewed = true;
            f.view = m.ownview;
        } else if (m.owntrailer) {
            // the trailer of 0 that follows a bare payload
            f.viewed = true;
            f.view.payloadsize = static_cast<uint32_t>(std::min<uint64_t>(f.hostsize, 0xFFFFFFFFu - 4));
        }
        uint64_t size = f.viewed ? f.view.size() : f.hostsize;
        f.size = static_cast<uint32_t>(std::min<uint64_t>(size, 0xFFFFFFFFu));
    } else {
        if (uint16_t e = openhost(path, f)) return e;
        f.size = static_cast<uint32_t>(std::min<uint64_t>(f.hostsize, 0xFFFFFFFFu));
    }
    FileHandle h = firsthandle;
    while (m.files.count(h)) ++h;
    m.files.emplace(h, std::move(f));
    handle = h;
    return 0;
}

uint16_t filesize(FileHandle handle, uint32_t& size)
{
    auto* f = findfile(handle);
    if (!f) return dosInvalidHandle;
    size = f->size;
    return 0;
}

uint16_t fileseek(FileHandle handle, uint32_t position)
{
    auto* f = findfile(handle);
    if (!f) return dosInvalidHandle;
    f->position = position;
    return 0;
}

uint16_t filepos(FileHandle handle, uint32_t& position)
{
    auto* f = findfile(handle);
    if (!f) return dosInvalidHandle;
    position = f->position;
    return 0;
}

namespace {

// Up to `count` bytes of the own file's source (the host file or the bytes
// in memory) at `at`: how many came (fewer at its end), -1 when the host's
// read fails.
int64_t readsource(const Machine::Impl& m, const detail::OpenFile& f, uint8_t* out, uint32_t count, uint64_t at)
{
    if (f.file != host::nofile) return host::readat(f.file, out, count, at);
    if (!m.ownmemory || at >= f.hostsize) return 0;
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, f.hostsize - at));
    std::memcpy(out, m.ownbytes.data() + at, n);
    return n;
}

// Up to `count` bytes of the file as DOS presents it at `pos`: the file
// itself, or the parts of the own file's view (the stub, the payload, the
// trailer) in turn.  How many came, -1 when a read fails.
int64_t presented(const Machine::Impl& m, const detail::OpenFile& f, uint8_t* out, uint32_t count, uint32_t pos)
{
    if (!f.viewed) return readsource(m, f, out, count, pos);
    const detail::OwnView& v = f.view;
    uint32_t got = 0;
    while (got < count) {
        const uint64_t at = static_cast<uint64_t>(pos) + got;
        const uint32_t want = count - got;
        int64_t r;
        uint32_t asked;
        if (at < v.stubsize) {
            asked = static_cast<uint32_t>(std::min<uint64_t>(want, v.stubsize - at));
            r = readsource(m, f, out + got, asked, at);
        } else if (at - v.stubsize < v.payloadsize) {
            asked = static_cast<uint32_t>(std::min<uint64_t>(want, v.payloadsize - (at - v.stubsize)));
            r = readsource(m, f, out + got, asked, v.at + (at - v.stubsize));
        } else {
            const uint64_t t = at - v.stubsize - v.payloadsize;
            if (t >= v.trailer.size()) break;
            asked = static_cast<uint32_t>(std::min<uint64_t>(want, v.trailer.size() - t));
            std::memcpy(out + got, v.trailer.data() + t, asked);
            r = asked;
        }
        if (r < 0) return -1;
        got += static_cast<uint32_t>(r);
        if (static_cast<uint32_t>(r) < asked) break; // the host file has shrunk
    }
    return got;
}

} // namespace

uint16_t fileread(FileHandle handle, void* buffer, uint16_t count, uint16_t& delivered)
{
    auto& m = current();
    m.touch();
    delivered = 0;
    auto* f = findfile(handle);
    if (!f) return dosInvalidHandle;
    uint32_t pos = f->position;
    uint32_t n = pos < f->size ? std::min<uint32_t>(count, f->size - pos) : 0;
    if (n == 0) return 0;
    if (f->own && m.readerrorarmed && pos <= m.settings.readerroroffset && m.settings.readerroroffset - pos < n) {
        m.readerrorarmed = false;
        return m.settings.readerrornumber;
    }
    const int64_t got = presented(m, *f, static_cast<uint8_t*>(buffer), n, pos);
    if (got < 0) return dosReadFault;
    delivered = static_cast<uint16_t>(got);
    f->position = pos + static_cast<uint32_t>(got);
    return 0;
}

void fileclose(FileHandle handle)
{
    auto& m = current();
    auto it = m.files.find(handle);
    if (it == m.files.end()) return;
    host::close(it->second.file);
    m.files.erase(it);
}

TimeOfDay gettime()
{
    auto& m = current();
    m.sync();
    uint32_t ms;
    if (m.realclock) {
        ms = host::timeofday();
    } else {
        auto clockms = [&] { return static_cast<uint32_t>((m.settings.startms + m.nowus / 1000) % 86400000ull); };
        ms = clockms();
        // A loop that waits for the time to change, and does nothing else,
        // would never see it change on the virtual clock: let it pass.
        uint32_t tick = ms / 10;
        if (m.timeserial == m.serial && tick == m.lasttime) {
            if (++m.sametimes >= 1000) {
                m.sametimes = 0;
                m.advanceto((m.nowus / 10000 + 1) * 10000);
                ms = clockms();
            }
        } else {
            m.sametimes = 0;
        }
        m.timeserial = m.serial;
        m.lasttime = ms / 10;
    }
    TimeOfDay t;
    t.hour = static_cast<uint8_t>(ms / 3600000);
    t.minute = static_cast<uint8_t>(ms / 60000 % 60);
    t.second = static_cast<uint8_t>(ms / 1000 % 60);
    t.hundredths = static_cast<uint8_t>(ms % 1000 / 10);
    return t;
}

uint8_t countryupcase(uint8_t c)
{
    // Code page 437, as the default country table of DOS maps 128-165.
    switch (c) {
    case 0x81: return 0x9A;
    case 0x82: return 0x90;
    case 0x83: return 'A';
    case 0x84: return 0x8E;
    case 0x85: return 'A';
    case 0x86: return 0x8F;
    case 0x87: return 0x80;
    case 0x88:
    case 0x89:
    case 0x8A: return 'E';
    case 0x8B:
    case 0x8C:
    case 0x8D: return 'I';
    case 0x91: return 0x92;
    case 0x93: return 'O';
    case 0x94: return 0x99;
    case 0x95: return 'O';
    case 0x96:
    case 0x97: return 'U';
    case 0x98: return 'Y';
    case 0xA0: return 'A';
    case 0xA1: return 'I';
    case 0xA2: return 'O';
    case 0xA3: return 'U';
    case 0xA4: return 0xA5;
    default: return c;
    }
}

void write(std::string_view text)
{
    auto& m = current();
    m.touch();
    if (m.capture)
        m.output.append(text);
    else
        host::writeout(text);
}

std::string readline()
{
    auto& m = current();
    m.touch();
    host::flushout();
    std::string line;
    if (m.hasinput) {
        if (m.inputpos >= m.inputtext.size()) return "";
        size_t end = m.inputtext.find('\n', m.inputpos);
        if (end == std::string::npos) end = m.inputtext.size();
        line = m.inputtext.substr(m.inputpos, end - m.inputpos);
        m.inputpos = end + 1;
    } else {
        line = host::readline();
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

} // namespace pc
