// WebP through libwebp: still pictures (lossy, lossless, with or without
// alpha) with its decoder, animations with its animation decoder, which
// composes the frames (blending and disposal) as the format prescribes;
// the ICC profile of its ICCP chunk, and for a still the orientation of its
// EXIF chunk (turned as JPEG's are).
#include "tools/prepare/readers/readers.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>

namespace tools::convert {
namespace {

// The decoder's status codes as refusal texts, for the header check and the decoding alike. A code
// without a text of its own keeps its number: VP8_STATUS_SUSPENDED, which is 5, gives "damaged:
// decoding failed (5)".
std::string status(VP8StatusCode code)
{
    switch (code) {
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "damaged: bad bitstream";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "damaged: the data end early";
    default: return "damaged: decoding failed (" + std::to_string(static_cast<int>(code)) + ")";
    }
}

struct DeleteDecoder {
    void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};

// Each frame is kept as a whole RGBA canvas with its delay at the same index. On failure the
// frames read so far stay in the movie, so the result counts only when this returns true.
bool readanimation(View in, const WebPBitstreamFeatures& f, Movie& movie, Report& report)
{
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return report.fail("library version mismatch");
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    // This only points at the payload, without copying it, so the payload must outlive the
    // decoder.
    const WebPData data{in.data(), in.size()};
    // The canvas size is checked before the decoder takes memory for it.
    if (!report.checksize(static_cast<uint64_t>(f.width), static_cast<uint64_t>(f.height))) return false;
    std::unique_ptr<WebPAnimDecoder, DeleteDecoder> decoder(WebPAnimDecoderNew(&data, &options));
    if (!decoder) return report.fail("damaged: the animation cannot be read");
    WebPAnimInfo info;
    if (!WebPAnimDecoderGetInfo(decoder.get(), &info)) return report.fail("damaged: the animation cannot be read");
    // From here on the sizes come from the decoder's own canvas, not from the features, so that
    // canvas has to pass the check too.
    if (!report.checksize(info.canvas_width, info.canvas_height)) return false;
    movie.width = info.canvas_width;
    movie.height = info.canvas_height;
    const size_t bytes = static_cast<size_t>(movie.width) * movie.height * 4;
    int previous = 0;
    uint64_t total = 0;
    while (WebPAnimDecoderHasMoreFrames(decoder.get())) {
        // The frame about to be decoded is counted in first, so one over the limit is refused
        // before memory goes to it. For the third frame of a 320x200 animation the total is 192000
        // pixels.
        total += static_cast<uint64_t>(movie.width) * movie.height;
        if (!report.checkframes(total, movie.frames.size() + 1, movie.width, movie.height)) return false;
        uint8_t* canvas = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp))
            return report.fail("damaged: frame " + std::to_string(movie.frames.size() + 1) + " cannot be read");
        // The canvas belongs to the decoder, which reuses it for the next frame, hence the copy.
        movie.frames.emplace_back(canvas, canvas + bytes);
        // A timestamp is the time at which its frame ends, in milliseconds from the start: 100 and
        // then 250 mean delays of 100 and 150. One that does not advance counts as 0, as a
        // negative difference would wrap to a huge unsigned number.
        movie.delays.push_back(shownfor(static_cast<uint32_t>(timestamp > previous ? timestamp - previous : 0)));
        previous = timestamp;
    }
    if (movie.frames.empty()) return report.fail("damaged: no frame in it");
    return true;
}

// The ICC profile of its ICCP chunk and the orientation of its EXIF chunk,
// where it has them.
void readchunks(View in, ColourSpace& colour, uint8_t& orientation)
{
    const WebPData data{in.data(), in.size()};
    WebPDemuxer* demux = WebPDemux(&data);
    // Failure here is no error: the picture is kept, without profile or orientation.
    if (!demux) return;
    const uint32_t flags = WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS);
    WebPChunkIterator chunk;
    // The chunk's bytes lie in memory the demuxer refers to, so they are copied before the
    // release. The iterator is released only where the chunk was found.
    if ((flags & ICCP_FLAG) && WebPDemuxGetChunk(demux, "ICCP", 1, &chunk)) {
        colour.icc.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    if ((flags & EXIF_FLAG) && WebPDemuxGetChunk(demux, "EXIF", 1, &chunk)) {
        orientation = static_cast<uint8_t>(exiforientation(chunk.chunk.bytes, chunk.chunk.size));
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    WebPDemuxDelete(demux);
}

} // namespace

// Fills either the still or the movie: the movie for two frames or more, the still for everything
// else.
bool readwebp(View in, Still& still, Movie& movie, Report& report)
{
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return report.fail("library version mismatch");
    const VP8StatusCode got = WebPGetFeatures(in.data(), in.size(), &config.input);
    if (got != VP8_STATUS_OK) return report.fail(status(got));
    if (config.input.has_animation) {
        if (!readanimation(in, config.input, movie, report)) return false;
        uint8_t orientation = 1; // (animations are shown as stored)
        readchunks(in, movie.colour, orientation);
        // An animation of a single frame is handed on as a still, always with alpha because its
        // canvas is RGBA.
        if (movie.frames.size() > 1) return true;
        still.kind = Still::Kind::rgba;
        still.width = movie.width;
        still.height = movie.height;
        still.pixels = std::move(movie.frames[0]);
        still.colour = std::move(movie.colour);
        // The frame and the profile have been moved out by now; the reset clears the sizes and
        // delays left behind.
        movie = Movie{};
        return true;
    }
    const auto w = static_cast<uint32_t>(config.input.width), h = static_cast<uint32_t>(config.input.height);
    if (!report.checksize(w, h)) return false;
    still.kind = config.input.has_alpha ? Still::Kind::rgba : Still::Kind::rgb;
    still.width = w;
    still.height = h;
    still.pixels.resize(still.rowbytes() * h);
    // The colour mode must agree with the still's kind, four bytes a pixel or three, because the
    // decoder writes straight into the still's pixels.
    config.output.colorspace = config.input.has_alpha ? MODE_RGBA : MODE_RGB;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = still.pixels.data();
    config.output.u.RGBA.stride = static_cast<int>(still.rowbytes());
    config.output.u.RGBA.size = still.pixels.size();
    const VP8StatusCode decoded = WebPDecode(in.data(), in.size(), &config);
    // Pixels in external memory are not freed by this call, so the still keeps them. It comes
    // before the status check to cover failure as well.
    WebPFreeDecBuffer(&config.output);
    if (decoded != VP8_STATUS_OK) return report.fail(status(decoded));
    readchunks(in, still.colour, still.orientation);
    return true;
}

} // namespace tools::convert
