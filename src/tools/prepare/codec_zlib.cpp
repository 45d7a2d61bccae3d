// The preparation's compression (codec.h): the inflate through zlib, the
// deflate of new image data through libdeflate (whole, at its fastest level:
// a few per cent larger than zlib's default and more than ten times as
// quick), the CRC through the viewer's own (carry-less where the host has it).
#include "tools/prepare/codec.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>

#include "decoders/inflate/crc32.h"

namespace tools::codec {

namespace {

// zlib counts in uInt: larger runs go in parts.
constexpr size_t part = static_cast<size_t>(1) << 30;

} // namespace

uint32_t crc32(uint32_t crc, const uint8_t* bytes, size_t count)
{
    return ~selfshow::crc32update(~crc, bytes, count, selfshow::fastestcrc());
}

struct Inflater::State {
    Source source;
    z_stream z{};
    bool up = false, streamend = false, broken = false;
    size_t pending = 0; // bytes of the current piece not handed to zlib yet
    const uint8_t* next = nullptr;
};

Inflater::Inflater(Source source, uint64_t) : state_(std::make_unique<State>())
{
    state_->source = std::move(source);
    state_->up = inflateInit(&state_->z) == Z_OK;
}

Inflater::~Inflater()
{
    if (state_->up) inflateEnd(&state_->z);
}

bool Inflater::ok() const { return state_->up; }

bool Inflater::read(uint8_t* destination, size_t count)
{
    State& s = *state_;
    z_stream& z = s.z;
    z.next_out = destination;
    while (count > 0) {
        if (s.streamend || s.broken) return false;
        if (z.avail_in == 0) {
            while (s.pending == 0)
                if (!s.source(s.next, s.pending)) return false;
            const size_t n = std::min(s.pending, part);
            z.next_in = const_cast<uint8_t*>(s.next);
            z.avail_in = static_cast<uInt>(n);
            s.next += n;
            s.pending -= n;
        }
        const size_t want = std::min(count, part);
        z.avail_out = static_cast<uInt>(want);
        const int rc = inflate(&z, Z_NO_FLUSH);
        count -= want - z.avail_out;
        if (rc == Z_STREAM_END)
            s.streamend = true;
        else if (rc != Z_OK && rc != Z_BUF_ERROR)
            s.broken = true;
    }
    return true;
}

bool Inflater::damaged() const { return state_->broken; }

std::string Inflater::message() const { return state_->z.msg ? state_->z.msg : ""; }

struct Deflater::State {
    libdeflate_compressor* compressor = nullptr;
    std::vector<uint8_t> in; // what came before the last piece
    std::vector<uint8_t> out;
};

// Level 1: on photographs 4 % larger than zlib's level 6, 13 times as fast.
Deflater::Deflater(int level) : state_(std::make_unique<State>())
{
    state_->compressor = libdeflate_alloc_compressor(level);
}

Deflater::~Deflater()
{
    if (state_->compressor) libdeflate_free_compressor(state_->compressor);
}

bool Deflater::ok() const { return state_->compressor != nullptr; }

bool Deflater::put(const uint8_t* bytes, size_t count, bool finish)
{
    State& s = *state_;
    // libdeflate takes the whole data at once: pieces are kept until the end.
    if (!s.in.empty() || !finish) {
        s.in.insert(s.in.end(), bytes, bytes + count);
        if (!finish) return true;
        bytes = s.in.data();
        count = s.in.size();
    }
    s.out.resize(libdeflate_zlib_compress_bound(s.compressor, count));
    const size_t n = libdeflate_zlib_compress(s.compressor, bytes, count, s.out.data(), s.out.size());
    s.out.resize(n);
    s.in = {};
    return n > 0;
}

std::vector<uint8_t>& Deflater::output() { return state_->out; }

} // namespace tools::codec
