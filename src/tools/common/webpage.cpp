// The payload into the viewer's page (webpage.h).
#include "tools/common/webpage.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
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

// The base64 text from `from` up to the first byte outside the alphabet
// (white space passed over), decoded; false when it is not whole.
bool unbase64(std::span<const uint8_t>::iterator from, std::span<const uint8_t>::iterator end, Bytes& out)
{
    // Each byte's value in the alphabet; 64 for a byte outside it.
    static constexpr auto values = [] {
        std::array<uint8_t, 256> v{};
        v.fill(64);
        for (uint8_t i = 0; i < 64; ++i) v[static_cast<uint8_t>(alphabet[i])] = i;
        return v;
    }();
    out.clear();
    uint32_t bits = 0;
    int count = 0, padding = 0;
    for (; from != end; ++from) {
        const uint8_t c = *from;
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        const uint8_t value = values[c];
        if (value == 64) break;
        if (padding) return false;
        bits = bits << 6 | value;
        if (++count == 4) {
            for (int shift = 16; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(bits >> shift));
            bits = 0;
            count = 0;
        }
    }
    if (count + padding != 0 && count + padding != 4) return false;
    if (count == 2) out.push_back(static_cast<uint8_t>(bits >> 4));
    if (count == 3) {
        out.push_back(static_cast<uint8_t>(bits >> 10));
        out.push_back(static_cast<uint8_t>(bits >> 2));
    }
    return count != 1;
}

// A gzip stream unpacked (its size is in its last four bytes); false when it
// is damaged.
bool unpacked(const Bytes& gz, Bytes& out)
{
    if (gz.size() < 18) return false;
    const size_t size = static_cast<size_t>(gz[gz.size() - 4]) | static_cast<size_t>(gz[gz.size() - 3]) << 8 |
        static_cast<size_t>(gz[gz.size() - 2]) << 16 | static_cast<size_t>(gz[gz.size() - 1]) << 24;
    if (size > pagelimit) return false;
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    if (!d) return false;
    out.resize(size);
    size_t got = 0;
    const bool ok =
        libdeflate_gzip_decompress(d, gz.data(), gz.size(), out.data(), out.size(), &got) == LIBDEFLATE_SUCCESS &&
        got == size;
    libdeflate_free_decompressor(d);
    return ok;
}

// The position right after `text` in `bytes`, or end.
std::span<const uint8_t>::iterator after(std::span<const uint8_t> bytes, std::string_view text)
{
    auto at = std::search(bytes.begin(), bytes.end(), text.begin(), text.end());
    return at == bytes.end() ? at : at + static_cast<std::ptrdiff_t>(text.size());
}

} // namespace

bool pagepayload(std::span<const uint8_t> page, Bytes& payload, std::string& version)
{
    payload.clear();
    version.clear();
    auto element = after(page, "id=\"selfshow-payload\"");
    element = std::find(element, page.end(), '>');
    if (element == page.end()) return false;
    ++element;
    const std::string pm = pagemark();
    if (static_cast<size_t>(page.end() - element) >= pm.size() && std::equal(pm.begin(), pm.end(), element))
        return false; // the viewer's page itself, without a payload
    const size_t prefix = std::strlen(gzipprefix);
    if (static_cast<size_t>(page.end() - element) >= prefix && std::equal(gzipprefix, gzipprefix + prefix, element)) {
        Bytes gz;
        if (!unbase64(element + static_cast<std::ptrdiff_t>(prefix), page.end(), gz) || !unpacked(gz, payload))
            return false;
    } else if (!unbase64(element, page.end(), payload)) {
        return false;
    }
    auto tag = after(page, "<meta name=\"generator\" content=\"selfshow ");
    for (; tag != page.end() && *tag != '"' && version.size() < 32; ++tag) version += static_cast<char>(*tag);
    if (tag == page.end()) version.clear();
    return true;
}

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
