// The compression the payload preparation needs: the CRC-32 of PNG chunks,
// the inflate of their image data and a deflate of new image data.  The tools
// use zlib (codec_zlib.cpp); the browser's build of the preparation has no
// zlib and uses the viewer's own inflate and stored blocks (tools/web/codec.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tools::codec {

// zlib's CRC-32: 0 to start, each result the finished CRC of what it saw.
uint32_t crc32(uint32_t crc, const uint8_t* bytes, size_t count);

// A zlib stream that arrives in pieces, decompressed as it is read.
class Inflater {
public:
    // Hands out the next piece of the stream; false when there is none.
    using Source = std::function<bool(const uint8_t*& data, size_t& size)>;
    // At most `needed` bytes will be read.
    Inflater(Source source, uint64_t needed);
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    bool ok() const; // false: it could not be set up (out of memory)
    // Fills destination[0, count); false when the stream ends first or is
    // damaged, which damaged() then tells apart.
    bool read(uint8_t* destination, size_t count);
    bool damaged() const;
    std::string message() const; // what was wrong with damaged data; "" when nothing is known

    struct State;

private:
    std::unique_ptr<State> state_;
};

// A zlib stream made of what it is given, at one of libdeflate's levels:
// 1 the fastest (what the payloads are written with), up to 12 the
// smallest.  The browser's build writes stored blocks whatever the level.
constexpr int fastestlevel = 1;
class Deflater {
public:
    explicit Deflater(int level = fastestlevel);
    ~Deflater();
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    bool ok() const; // false: it could not be set up (out of memory)
    // Compresses `count` bytes; `finish` ends the stream.  False on failure.
    bool put(const uint8_t* bytes, size_t count, bool finish);
    std::vector<uint8_t>& output(); // the stream so far (all of it after finish)

    struct State;

private:
    std::unique_ptr<State> state_;
};

} // namespace tools::codec
