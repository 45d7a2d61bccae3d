// The preparation's compression in the browser (codec.h), where there is no
// zlib: the CRC and the inflate are the viewer's own, and new image data is
// written as stored deflate blocks.
#include "tools/prepare/codec.h"

#include <algorithm>
#include <cstring>

#include "decoders/inflate/crc32.h"
#include "decoders/inflate/inflate.h"

namespace tools::codec {

uint32_t crc32(uint32_t crc, const uint8_t* bytes, size_t count) { return ~selfshow::crc32update(~crc, bytes, count); }

// The viewer's inflate runs over the whole stream at once, at the first read;
// the bytes beyond those that will be read are not kept.
struct Inflater::State {
    Source source;
    uint64_t needed = 0;
    bool inflated = false, broken = false;
    std::vector<uint8_t> data;
    size_t position = 0;
};

namespace {

bool nextpiece(selfshow::inflate::Stream& s)
{
    auto& state = *static_cast<Inflater::State*>(s.user);
    const uint8_t* data = nullptr;
    size_t size = 0;
    do {
        if (!state.source(data, size)) return false;
    } while (size == 0);
    s.in = data;
    s.inend = data + size;
    return true;
}

size_t keep(selfshow::inflate::Stream& s, const uint8_t* data, size_t count)
{
    auto& state = *static_cast<Inflater::State*>(s.user);
    const size_t room = static_cast<size_t>(state.needed - std::min<uint64_t>(state.needed, state.data.size()));
    state.data.insert(state.data.end(), data, data + std::min(count, room));
    return count;
}

void inflatewhole(Inflater::State& state)
{
    state.inflated = true;
    selfshow::inflate::Stream s;
    s.more = nextpiece;
    s.take = keep;
    s.user = &state;
    const uint16_t status = selfshow::inflate::inflatezlib(s);
    // Data that only ran out is short, not damaged.
    state.broken = status != selfshow::inflate::good && s.phantom == 0;
}

} // namespace

Inflater::Inflater(Source source, uint64_t needed) : state_(std::make_unique<State>())
{
    state_->source = std::move(source);
    state_->needed = needed;
}

Inflater::~Inflater() = default;

bool Inflater::ok() const { return true; }

bool Inflater::read(uint8_t* destination, size_t count)
{
    State& s = *state_;
    if (!s.inflated) inflatewhole(s);
    if (s.data.size() - s.position < count) return false;
    std::memcpy(destination, s.data.data() + s.position, count);
    s.position += count;
    return true;
}

bool Inflater::damaged() const { return state_->broken; }

std::string Inflater::message() const { return ""; }

// Stored blocks of up to 65535 bytes after the two header bytes, and the
// Adler-32 of the data at the end.
struct Deflater::State {
    std::vector<uint8_t> out{0x78, 0x01};
    std::vector<uint8_t> block;
    uint32_t a = 1, b = 0;
};

namespace {

constexpr size_t storedmax = 65535;

void storedblock(Deflater::State& s, bool last)
{
    const auto n = static_cast<uint16_t>(s.block.size());
    const uint8_t head[5] = {static_cast<uint8_t>(last ? 1 : 0), static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                             static_cast<uint8_t>(~n), static_cast<uint8_t>(~n >> 8)};
    s.out.insert(s.out.end(), head, head + 5);
    s.out.insert(s.out.end(), s.block.begin(), s.block.end());
    s.block.clear();
}

} // namespace

Deflater::Deflater(int) : state_(std::make_unique<State>()) { state_->block.reserve(storedmax); }

Deflater::~Deflater() = default;

bool Deflater::ok() const { return true; }

bool Deflater::put(const uint8_t* bytes, size_t count, bool finish)
{
    State& s = *state_;
    for (size_t i = 0; i < count; ++i) {
        s.a = (s.a + bytes[i]) % 65521;
        s.b = (s.b + s.a) % 65521;
    }
    while (count > 0) {
        const size_t n = std::min(count, storedmax - s.block.size());
        s.block.insert(s.block.end(), bytes, bytes + n);
        bytes += n;
        count -= n;
        if (s.block.size() == storedmax) storedblock(s, false);
    }
    if (finish) {
        storedblock(s, true);
        const uint32_t adler = s.b << 16 | s.a;
        for (int shift = 24; shift >= 0; shift -= 8) s.out.push_back(static_cast<uint8_t>(adler >> shift));
    }
    return true;
}

std::vector<uint8_t>& Deflater::output() { return state_->out; }

} // namespace tools::codec
