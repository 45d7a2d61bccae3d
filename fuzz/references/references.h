// The independent decoders the differential fuzz targets compare the viewer
// with: libpng, stb_image (Targa and PPM only) and libavcodec's FLIC decoder.
// Each is used as a black box; what it refuses comes back with its reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace reference {

using Bytes = std::vector<uint8_t>;

// A still picture: `channels` 8-bit samples per pixel, rows from the top.
struct Picture {
    uint32_t width = 0, height = 0;
    int channels = 0;
    Bytes samples;
    // PNG only: the header's colour type and depth, and the palette chunk's
    // entries (8-bit red, green, blue).
    int colortype = 0, bitdepth = 0;
    Bytes palette;
};

// The largest picture, in bytes of samples, that the still references
// decode: larger ones are refused before anything is taken for them.
constexpr size_t largest = size_t(1) << 22;

// libpng's decode, without any colour transformation: palette indexes, grey
// of 1, 2 or 4 bits scaled to 0-255, 16-bit samples cut to their high byte,
// Adam7 de-interlaced.  The Adler-32 of the image data is not checked (the
// viewer does not check it either).
std::optional<Picture> libpng(const Bytes& file, std::string& refusal);

// stb_image's decode as it comes (Targa: grey, grey and alpha, RGB or RGBA;
// PPM: RGB, 16-bit samples cut to their high byte).
std::optional<Picture> stbtarga(const Bytes& file, std::string& refusal);
std::optional<Picture> stbppm(const Bytes& file, std::string& refusal);

// libavcodec's FLIC decoder, drawing 8-bit frames into a screen the caller
// owns: the picture's first pixel at `origin`, rows `pitch` bytes apart, as
// in the viewer's video memory.  Pixels it never wrote keep the screen's
// bytes, from frame to frame.
class Flic {
public:
    // `header` is the 128-byte file header; the screen must hold origin +
    // height * pitch bytes and a margin (the decoder may write a little past
    // the picture's last row).
    Flic(const uint8_t header[128], uint16_t width, uint16_t height, uint8_t* screen, size_t screensize, uint32_t pitch,
         size_t origin);
    ~Flic();
    Flic(const Flic&) = delete;
    Flic& operator=(const Flic&) = delete;

    // "" when the decoder took the frame (header included), otherwise why it
    // refused it.
    std::string decode(const uint8_t* frame, size_t size);
    // The palette after the last frame: 256 entries of 0xAARRGGBB; alpha is
    // 0 for entries no palette chunk has set.
    const uint32_t* palette() const;
    // Why the decoder could not be opened, or "".
    const std::string& openfailure() const;

    // The margin `screensize` needs beyond the picture's last row.
    static constexpr size_t margin = 65536;

    struct State;

private:
    std::unique_ptr<State> state_;
};

} // namespace reference
