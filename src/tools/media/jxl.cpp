// JPEG XL through libjxl: the picture as its orientation shows it, 16-bit
// where its samples have more than 8 bits, with the colour profile of the
// decoded samples (none when that is sRGB); an animation's frames composed
// by the library, each with its duration.  The library's memory is counted
// and bounded.
#include "tools/media/media.h"

#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tools::media {
using namespace convert;
namespace {

// An allocator that refuses past a budget: each block carries its size.
struct Budget {
    uint64_t used = 0, cap = 0;
};
// The head holds the block's size in its first bytes. Its 16 bytes, more than a size_t needs, keep
// the address handed out aligned as malloc's own on the usual 64-bit platforms.
constexpr size_t blockhead = 16;

void* allocate(void* opaque, size_t size)
{
    auto* b = static_cast<Budget*>(opaque);
    // The inner min keeps the subtraction from wrapping should more be in use than the cap. With a
    // cap of 100 and 90 in use, 11 is refused and 10 granted. The second test keeps size +
    // blockhead from wrapping.
    if (size > b->cap - std::min(b->cap, b->used) || size > SIZE_MAX - blockhead) return nullptr;
    auto* p = static_cast<uint8_t*>(std::malloc(size + blockhead));
    if (!p) return nullptr;
    std::memcpy(p, &size, sizeof size);
    // The head is left out of the count, and release() takes off the same figure, so a freed block
    // leaves no trace in it.
    b->used += size;
    return p + blockhead;
}

// The address must come from allocate(): the size is read from the 16 bytes before it, and free()
// needs the start of the head, not the address the library held.
void release(void* opaque, void* address)
{
    if (!address) return;
    auto* p = static_cast<uint8_t*>(address) - blockhead;
    size_t size = 0;
    std::memcpy(&size, p, sizeof size);
    static_cast<Budget*>(opaque)->used -= size;
    std::free(p);
}

bool issrgb(const JxlColorEncoding& c)
{
    return c.color_space == JXL_COLOR_SPACE_RGB && c.white_point == JXL_WHITE_POINT_D65 &&
        c.primaries == JXL_PRIMARIES_SRGB && c.transfer_function == JXL_TRANSFER_FUNCTION_SRGB;
}

} // namespace

// On true exactly one result is filled: the movie when two frames or more were decoded, else the
// still. On false the movie may already hold some frames.
bool readjxl(View in, Still& still, Movie& movie, Report& report)
{
    const Hushed hushed; // the library speaks of every failure on its own
    // The library's own memory: what its headers need, then, once the size
    // is known, its working images (floating point, a few of them) of it.
    constexpr uint64_t headroom = uint64_t{64} << 20;
    // Declared before the decoder, so destroyed after it: the decoder's blocks go back through
    // release(), which still writes to this budget.
    Budget budget{0, headroom};
    const JxlMemoryManager memory{&budget, allocate, release};
    const Owned<JxlDecoder, JxlDecoderDestroy> decoder(JxlDecoderCreate(&memory));
    if (!decoder) return report.fail("out of memory");
    JxlDecoder* d = decoder.get();
    // The runner gets no memory manager, so what it allocates is not counted in the budget.
    // Without a runner the decoding goes on in this thread.
    const Owned<void, JxlThreadParallelRunnerDestroy> runner(
        JxlThreadParallelRunnerCreate(nullptr, std::min<size_t>(8, JxlThreadParallelRunnerDefaultNumWorkerThreads())));
    if (runner) JxlDecoderSetParallelRunner(d, JxlThreadParallelRunner, runner.get());
    if (JxlDecoderSubscribeEvents(
            d, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FRAME | JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(d, in.data(), in.size()) != JXL_DEC_SUCCESS)
        return report.fail("the library refuses to start");
    // The whole file was given at once, so the decoder is told that nothing will follow.
    JxlDecoderCloseInput(d);
    JxlBasicInfo info{};
    JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    Still frame;
    ColourSpace colour;
    uint32_t duration = 0;
    uint64_t total = 0;
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(d);
        // The status does not tell a refused allocation from bad data, so the budget decides: less
        // than 1 MiB left under the cap counts as lack of memory. With the first cap of 64 MiB
        // that means more than 63 MiB in use.
        if (status == JXL_DEC_ERROR)
            return report.fail(budget.used + (uint64_t{1} << 20) > budget.cap
                                   ? "too large to convert: its decoding needs more memory than its size allows"
                                   : "damaged: the library cannot decode it");
        if (status == JXL_DEC_NEED_MORE_INPUT) return report.fail("damaged: the data end early");
        if (status == JXL_DEC_SUCCESS) break;
        if (status == JXL_DEC_BASIC_INFO) {
            if (JxlDecoderGetBasicInfo(d, &info) != JXL_DEC_SUCCESS) return report.fail("damaged: bad header");
            if (!report.checksize(info.xsize, info.ysize)) return false;
            // Raised only after checksize has accepted the sides, so a header cannot claim memory
            // for a size that is refused. A picture of 1000x1000 adds 64,000,000 bytes to the
            // headroom.
            budget.cap = headroom + static_cast<uint64_t>(info.xsize) * info.ysize * 64;
            const bool alpha = info.alpha_bits > 0;
            frame.kind = alpha ? Still::Kind::rgba : Still::Kind::rgb;
            frame.depth = info.bits_per_sample > 8 ? 16 : 8;
            // The last 0 asks for rows without padding, which the size check and the indexing of
            // the samples below rely on.
            format = {alpha ? 4u : 3u, frame.depth == 16 ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
        } else if (status == JXL_DEC_COLOR_ENCODING) {
            JxlColorEncoding encoded{};
            if (JxlDecoderGetColorAsEncodedProfile(d, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &encoded) ==
                    JXL_DEC_SUCCESS &&
                issrgb(encoded))
                continue;
            size_t size = 0;
            // A profile that is missing, empty or of 16 MiB and more is passed over: the picture
            // is still decoded, with no profile.
            if (JxlDecoderGetICCProfileSize(d, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) == JXL_DEC_SUCCESS &&
                size > 0 && size < (size_t{1} << 24)) {
                colour.icc.resize(size);
                if (JxlDecoderGetColorAsICCProfile(d, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, colour.icc.data(),
                                                   size) != JXL_DEC_SUCCESS)
                    colour.icc.clear();
            }
        } else if (status == JXL_DEC_FRAME) {
            JxlFrameHeader header{};
            if (JxlDecoderGetFrameHeader(d, &header) != JXL_DEC_SUCCESS) return report.fail("damaged: bad frame");
            // Counted in ticks and kept until the frame's pixels are complete, when it becomes
            // milliseconds.
            duration = header.duration;
        } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
            // The frame is the whole picture (the library composes them).
            size_t size = 0;
            if (JxlDecoderImageOutBufferSize(d, &format, &size) != JXL_DEC_SUCCESS)
                return report.fail("damaged: bad frame");
            frame.width = info.xsize;
            frame.height = info.ysize;
            // An oriented picture is given turned: its sides may be swapped.
            if (info.orientation >= JXL_ORIENT_TRANSPOSE) std::swap(frame.width, frame.height);
            if (size != frame.rowbytes() * frame.height) return report.fail("damaged: frames of another size");
            // The sum runs over all frames so far, this one included, and is checked before the
            // pixels are allocated.
            total += static_cast<uint64_t>(frame.width) * frame.height;
            if (!report.checkframes(total, movie.frames.size() + 1, frame.width, frame.height)) return false;
            // The library writes into this buffer during the later calls, so it must not be
            // resized or moved before JXL_DEC_FULL_IMAGE.
            frame.pixels.resize(size);
            if (JxlDecoderSetImageOutBuffer(d, &format, frame.pixels.data(), size) != JXL_DEC_SUCCESS)
                return report.fail("damaged: bad frame");
        } else if (status == JXL_DEC_FULL_IMAGE) {
            if (!info.have_animation) break; // a still: its first frame is the picture
            // Animation frames go to the movie as 8-bit RGBA.
            Bytes rgba(static_cast<size_t>(frame.width) * frame.height * 4, 255);
            // With three channels the inner loop never reaches the fourth byte, which keeps its
            // 255: opaque.
            const size_t n = static_cast<size_t>(frame.width) * frame.height, channels = format.num_channels;
            for (size_t i = 0; i < n; i++)
                for (size_t k = 0; k < channels; k++) {
                    if (frame.depth == 16) {
                        uint16_t v;
                        std::memcpy(&v, &frame.pixels[(i * channels + k) * 2], 2);
                        // The high byte is kept, so 0xABCD becomes 0xAB and 65535 becomes 255.
                        rgba[4 * i + k] = static_cast<uint8_t>(v >> 8);
                    } else {
                        rgba[4 * i + k] = frame.pixels[i * channels + k];
                    }
                }
            movie.width = frame.width;
            movie.height = frame.height;
            movie.frames.push_back(std::move(rgba));
            // A tick lasts denominator / numerator seconds: 3 ticks at 30/1 give 3 * 1000 * 1 / 30
            // = 100 ms. The division rounds down, so one such tick gives 33.
            const uint64_t ms = info.animation.tps_numerator == 0 ? 0
                                                                  : static_cast<uint64_t>(duration) * 1000 *
                    info.animation.tps_denominator / info.animation.tps_numerator;
            // The bound is applied in 64 bits, before the cast could cut off high bits.
            movie.delays.push_back(shownfor(static_cast<uint32_t>(std::min<uint64_t>(ms, 65535000))));
        }
    }
    if (frame.pixels.empty()) return report.fail("damaged: no picture in it");
    if (movie.frames.size() > 1) {
        movie.colour = std::move(colour);
        return true;
    }
    // An animation of a single frame ends here too: its 8-bit copy is dropped and the decoded
    // frame, with its full depth, becomes the still.
    movie = Movie{};
    still = std::move(frame);
    // Set after the move above, which would otherwise overwrite it with the frame's own empty
    // colour.
    still.colour = std::move(colour);
    return true;
}

} // namespace tools::media
