// The preparation's compression through zlib (codec.h).
#include "tools/prepare/codec.h"

#include <zlib.h>

#include <algorithm>

namespace tools::codec {

namespace {

// zlib counts in uInt: larger runs go in parts.
constexpr size_t part = static_cast<size_t>(1) << 30;

} // namespace

uint32_t crc32(uint32_t crc, const uint8_t* bytes, size_t count)
{
    while (count > 0) {
        const uInt n = static_cast<uInt>(std::min(count, part));
        crc = static_cast<uint32_t>(::crc32(crc, bytes, n));
        bytes += n;
        count -= n;
    }
    return crc;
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
    z_stream z{};
    bool up = false;
    std::vector<uint8_t> out;
};

Deflater::Deflater() : state_(std::make_unique<State>())
{
    state_->up = deflateInit(&state_->z, Z_DEFAULT_COMPRESSION) == Z_OK;
}

Deflater::~Deflater()
{
    if (state_->up) deflateEnd(&state_->z);
}

bool Deflater::ok() const { return state_->up; }

bool Deflater::put(const uint8_t* bytes, size_t count, bool finish)
{
    z_stream& z = state_->z;
    std::vector<uint8_t>& out = state_->out;
    z.next_in = const_cast<uint8_t*>(bytes);
    z.avail_in = static_cast<uInt>(count);
    for (;;) {
        if (out.size() - z.total_out < 65536) out.resize(std::max<size_t>(2 * out.size(), z.total_out + 262144));
        z.next_out = out.data() + z.total_out;
        z.avail_out = static_cast<uInt>(out.size() - z.total_out);
        const int rc = deflate(&z, finish ? Z_FINISH : Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            out.resize(z.total_out);
            return true;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
        if (!finish && z.avail_in == 0) return true;
    }
}

std::vector<uint8_t>& Deflater::output() { return state_->out; }

} // namespace tools::codec
