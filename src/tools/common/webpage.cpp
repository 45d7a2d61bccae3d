// The payload into the viewer's page (webpage.h).
#include "tools/common/webpage.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>

namespace tools {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void base64(std::span<const uint8_t> bytes, Bytes& out)
{
    size_t i = 0, n = bytes.size();
    out.reserve(out.size() + (n + 2) / 3 * 4);
    for (; i + 3 <= n; i += 3) {
        const uint32_t v =
            static_cast<uint32_t>(bytes[i]) << 16 | static_cast<uint32_t>(bytes[i + 1]) << 8 | bytes[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) out.push_back(static_cast<uint8_t>(alphabet[(v >> shift) & 63]));
    }
    if (i < n) {
        const uint32_t v =
            static_cast<uint32_t>(bytes[i]) << 16 | (i + 1 < n ? static_cast<uint32_t>(bytes[i + 1]) << 8 : 0);
        out.push_back(static_cast<uint8_t>(alphabet[(v >> 18) & 63]));
        out.push_back(static_cast<uint8_t>(alphabet[(v >> 12) & 63]));
        out.push_back(i + 1 < n ? static_cast<uint8_t>(alphabet[(v >> 6) & 63]) : '=');
        out.push_back('=');
    }
}

// The payload as gzip, when that makes it a tenth smaller or more (an
// animation, an uncompressed picture; not a PNG); empty otherwise.
Bytes packed(std::span<const uint8_t> payload)
{
    if (payload.size() < 1024) return {};
    libdeflate_compressor* c = libdeflate_alloc_compressor(9);
    if (!c) return {};
    Bytes out(libdeflate_gzip_compress_bound(c, payload.size()));
    out.resize(libdeflate_gzip_compress(c, payload.data(), payload.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    if (out.empty() || out.size() > payload.size() / 10 * 9) return {};
    return out;
}

} // namespace

bool fillpage(std::span<const uint8_t> frame, std::span<const uint8_t> payload, Bytes& page, std::string& error)
{
    const std::string pm = pagemark();
    const auto mark = std::search(frame.begin(), frame.end(), pm.begin(), pm.end());
    if (mark == frame.end() || std::search(mark + 1, frame.end(), pm.begin(), pm.end()) != frame.end()) {
        error = "it is not the viewer's page (it must hold " + pm + " once)";
        return false;
    }
    page.assign(frame.begin(), mark);
    const Bytes gz = packed(payload);
    if (gz.empty()) {
        base64(payload, page);
    } else {
        page.insert(page.end(), gzipprefix, gzipprefix + std::strlen(gzipprefix));
        base64(gz, page);
    }
    page.insert(page.end(), mark + static_cast<std::ptrdiff_t>(pm.size()), frame.end());
    return true;
}

} // namespace tools
