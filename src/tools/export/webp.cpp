// The WebP writer: libwebp's animation encoder, which finds the rectangles
// that changed itself; lossless unless a quality is given.  A pass of one
// screen becomes a still WebP (the encoder makes it one).
#include <webp/encode.h>
#include <webp/mux.h>

#include "tools/export/exportimpl.h"

namespace tools::exporting {

namespace {

// Turns a pass of RGB frames into one WebP held in memory, written out whole at the end. The first
// frame creates the libwebp encoder at its size; each frame is added at the running timestamp, and
// finish closes the timeline, assembles the data and passes it to put. Calls must run frame by
// frame, then finish once. A step that fails leaves its reason in error and returns false.
const char* webpwhy(WebPEncodingError e)
{
    switch (e) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "out of memory";
    case VP8_ENC_ERROR_BAD_DIMENSION: return "the screen is too large for WebP";
    default: return "the encoder failed";
    }
}

class WebpEncoder final : public Encoder {
public:
    WebpEncoder(const Put& out, const Target& target) : out_(out), target_(target) {}
    ~WebpEncoder() override
    {
        if (encoder_) WebPAnimEncoderDelete(encoder_);
    }

    bool frame(const Frame& image, uint64_t steps) override
    {
        if (!encoder_ && !begin(*image)) return false;
        // The sum is the frame's end time, checked here because libwebp takes timestamps as int:
        // 2147483647 ms is about 24.8 days.
        if (timestamp_ + steps > 0x7FFFFFFF) return failed("the pass is longer than a WebP can say (24 days)");
        WebPPicture picture;
        if (!WebPPictureInit(&picture)) return failed("libwebp: the encoder failed");
        picture.use_argb = 1;
        picture.width = image->width;
        picture.height = image->height;
        bool ok = WebPPictureImportRGB(&picture, image->rgb.data(), image->width * 3) &&
            WebPAnimEncoderAdd(encoder_, &picture, static_cast<int>(timestamp_), &config_);
        // With VP8_ENC_OK here the picture itself was not at fault, so the message comes from the
        // animation encoder instead of webpwhy.
        const WebPEncodingError why = picture.error_code;
        WebPPictureFree(&picture);
        if (!ok)
            return failed(std::string("libwebp: ") +
                          (why != VP8_ENC_OK ? webpwhy(why) : WebPAnimEncoderGetError(encoder_)));
        timestamp_ += steps;
        return true;
    }

    bool finish() override
    {
        if (!encoder_) return failed("no frames");
        WebPData data;
        WebPDataInit(&data);
        // A null frame marks the end time, which gives the last frame its duration: steps of 100
        // and 200 add frames at 0 and 100, and the end at 300.
        const bool ok = WebPAnimEncoderAdd(encoder_, nullptr, static_cast<int>(timestamp_), nullptr) &&
            WebPAnimEncoderAssemble(encoder_, &data);
        if (!ok) return failed(std::string("libwebp: ") + WebPAnimEncoderGetError(encoder_));
        const bool written = put(out_, data.bytes, data.size);
        WebPDataClear(&data);
        return written || failed("the file could not be written");
    }

private:
    // Returns false so that callers can store the reason and leave in one statement.
    bool failed(const std::string& why)
    {
        error = why;
        return false;
    }

    bool begin(const pc::Image& first)
    {
        WebPAnimEncoderOptions options;
        if (!WebPAnimEncoderOptionsInit(&options) || !WebPConfigInit(&config_))
            return failed("libwebp: the encoder failed");
        // The format keeps the loop count in 16 bits, so 70000 plays become 65535; 0 loops
        // forever.
        options.anim_params.loop_count = static_cast<int>(std::min<uint32_t>(target_.plays, 65535));
        // Quality 0 is already lossy; only negative values mean lossless.
        if (target_.quality < 0) {
            config_.lossless = 1;
            config_.exact = 1;
        } else {
            config_.quality = static_cast<float>(target_.quality);
        }
        config_.thread_level = 1;
        encoder_ = WebPAnimEncoderNew(first.width, first.height, &options);
        return encoder_ || failed("libwebp: the encoder failed");
    }

    // Held by reference: the caller's Put must outlive the encoder.
    const Put& out_;
    Target target_;
    WebPAnimEncoder* encoder_ = nullptr;
    WebPConfig config_{};
    uint64_t timestamp_ = 0; // milliseconds
};

} // namespace

std::unique_ptr<Encoder> webpencoder(const Put& out, const Target& target)
{
    return std::make_unique<WebpEncoder>(out, target);
}

} // namespace tools::exporting
