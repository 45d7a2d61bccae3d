// The export's video writers: H.264 in MP4 and VP9 in WebM, through FFmpeg's
// libavcodec and libavformat (in the media module, tools/media/media.h).
//
// The file is made in memory (the MP4 muxer goes back to what it wrote) and
// handed to OUT whole.  The screens become yuv420p (BT.601, limited range, the chroma of each 2x2
// block of pixels averaged; a screen of odd size is given one more column or
// row, a copy of its last), stamped in milliseconds: every frame starts when
// the screen showed it, whatever the delays, which also set the frame rate
// the stream announces.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstring>
#include <map>

#include "tools/media/media.h"

namespace tools::media {
using namespace exporting;

namespace {

struct Codec {
    const char* encoder;   // libavcodec's name
    const char* container; // libavformat's
    const char* what;      // for messages
};
Codec codecof(Kind kind)
{
    return kind == Kind::webm ? Codec{"libvpx-vp9", "webm", "VP9"} : Codec{"libx264", "mp4", "H.264"};
}

// The quality a user gives (1-100) as the encoder's constant rate factor.
int crf(Kind kind, int quality)
{
    const int q = quality < 0 ? 80 : quality;
    const int worst = kind == Kind::webm ? 63 : 51;
    return (worst * (100 - q) + 50) / 100;
}

// BT.601 with the limited range of video, in integers.
inline uint8_t luma(int r, int g, int b) { return static_cast<uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16); }
inline uint8_t blue(int r, int g, int b)
{
    return static_cast<uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
}
inline uint8_t red(int r, int g, int b) { return static_cast<uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128); }

// The screen into the planes of a yuv420p frame of (even) `fw` x `fh`: the
// last column and row are there twice when the screen's size is odd.
void toyuv(const pc::Image& image, AVFrame& frame, uint32_t fw, uint32_t fh)
{
    const uint32_t w = image.width, h = image.height;
    const size_t rowbytes = static_cast<size_t>(w) * 3;
    auto row = [&](uint32_t y) { return image.rgb.data() + std::min(y, h - 1) * rowbytes; };
    for (uint32_t y = 0; y < fh; ++y) {
        const uint8_t* p = row(y);
        uint8_t* out = frame.data[0] + static_cast<ptrdiff_t>(y) * frame.linesize[0];
        for (uint32_t x = 0; x < w; ++x, p += 3) out[x] = luma(p[0], p[1], p[2]);
        if (fw > w) out[w] = out[w - 1];
    }
    for (uint32_t y = 0; y < fh / 2; ++y) {
        const uint8_t* a = row(2 * y);
        const uint8_t* b = row(2 * y + 1);
        uint8_t* u = frame.data[1] + static_cast<ptrdiff_t>(y) * frame.linesize[1];
        uint8_t* v = frame.data[2] + static_cast<ptrdiff_t>(y) * frame.linesize[2];
        for (uint32_t x = 0; x < fw / 2; ++x) {
            const size_t left = static_cast<size_t>(2 * x) * 3,
                         right = std::min(2 * x + 1, w - 1) * static_cast<size_t>(3);
            const int r = (a[left] + a[right] + b[left] + b[right] + 2) / 4;
            const int g = (a[left + 1] + a[right + 1] + b[left + 1] + b[right + 1] + 2) / 4;
            const int bl = (a[left + 2] + a[right + 2] + b[left + 2] + b[right + 2] + 2) / 4;
            u[x] = blue(r, g, bl);
            v[x] = red(r, g, bl);
        }
    }
}

// The file being made, as libavformat writes it: in memory, with a position
// it may move back.
struct Memory {
    std::vector<uint8_t> bytes;
    size_t position = 0;

    static int write(void* opaque, uint8_t* data, int size)
    {
        auto& m = *static_cast<Memory*>(opaque);
        const size_t n = static_cast<size_t>(size);
        if (m.bytes.size() < m.position + n) m.bytes.resize(m.position + n);
        std::memcpy(m.bytes.data() + m.position, data, n);
        m.position += n;
        return size;
    }
    static int64_t seek(void* opaque, int64_t offset, int whence)
    {
        auto& m = *static_cast<Memory*>(opaque);
        if (whence & AVSEEK_SIZE) return static_cast<int64_t>(m.bytes.size());
        const int64_t base = (whence & 3) == SEEK_CUR ? static_cast<int64_t>(m.position)
            : (whence & 3) == SEEK_END                ? static_cast<int64_t>(m.bytes.size())
                                                      : 0;
        if (base + offset < 0) return AVERROR(EINVAL);
        m.position = static_cast<size_t>(base + offset);
        return base + offset;
    }
};

class VideoEncoder final : public Encoder {
public:
    VideoEncoder(const Put& out, const Target& target, Kind kind)
        : out_(out), target_(target), kind_(kind), codec_(codecof(kind))
    {}
    ~VideoEncoder() override
    {
        if (format_) avformat_free_context(format_);
        if (io_) {
            av_freep(&io_->buffer); // (the buffer in use now, perhaps another than the one given)
            avio_context_free(&io_);
        }
        if (context_) avcodec_free_context(&context_);
        if (frame_) av_frame_free(&frame_);
        if (packet_) av_packet_free(&packet_);
    }

    bool frame(const Frame& image, uint64_t steps) override
    {
        if (!context_ && !begin(*image, steps)) return false;
        if (image->width != width_ || image->height != height_) return failed("the screen changed its size");
        if (int e = av_frame_make_writable(frame_); e < 0) return averror(e);
        toyuv(*image, *frame_, static_cast<uint32_t>(context_->width), static_cast<uint32_t>(context_->height));
        frame_->pts = static_cast<int64_t>(stamp_);
        durations_[frame_->pts] = static_cast<int64_t>(steps);
        stamp_ += steps;
        return send(frame_);
    }

    bool finish() override
    {
        if (!context_) return failed("no frames");
        if (!send(nullptr)) return false;
        if (int e = av_write_trailer(format_); e < 0) return averror(e);
        avio_flush(io_);
        if (!put(out_, memory_.bytes.data(), memory_.bytes.size())) return failed("the file could not be written");
        if (padded_)
            notes.push_back(std::string("the video is ") + std::to_string(context_->width) + "x" +
                            std::to_string(context_->height) +
                            ": yuv420p takes even sizes, so the last column or "
                            "row of the screen is there twice");
        if (target_.plays > 1)
            notes.push_back(std::string(kind_ == Kind::mp4 ? "MP4" : "WebM") +
                            " has no loop count: the video plays once");
        return true;
    }

private:
    bool failed(const std::string& why)
    {
        if (error.empty()) error = why;
        return false;
    }
    bool averror(int e)
    {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(e, text, sizeof text);
        return failed(std::string(codec_.what) + ": " + text);
    }

    bool begin(const pc::Image& first, uint64_t steps)
    {
        av_log_set_level(AV_LOG_ERROR); // its errors reach the user through ours
        width_ = first.width;
        height_ = first.height;
        const AVCodec* codec = avcodec_find_encoder_by_name(codec_.encoder);
        if (!codec) return failed(media::videoready(kind_));
        if (int e = avformat_alloc_output_context2(&format_, nullptr, codec_.container, nullptr); e < 0)
            return averror(e);
        AVStream* stream = avformat_new_stream(format_, nullptr);
        context_ = avcodec_alloc_context3(codec);
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        if (!stream || !context_ || !frame_ || !packet_) return failed("out of memory");
        context_->width = static_cast<int>((width_ + 1) & ~1u);
        context_->height = static_cast<int>((height_ + 1) & ~1u);
        padded_ = context_->width != static_cast<int>(width_) || context_->height != static_cast<int>(height_);
        context_->pix_fmt = AV_PIX_FMT_YUV420P;
        context_->time_base = AVRational{1, 1000};
        context_->framerate = AVRational{1000, static_cast<int>(std::clamp<uint64_t>(steps, 1, 1000000))};
        context_->color_range = AVCOL_RANGE_MPEG;
        context_->colorspace = AVCOL_SPC_SMPTE170M;
        context_->color_primaries = AVCOL_PRI_BT709;
        context_->color_trc = AVCOL_TRC_IEC61966_2_1;
        if (format_->oformat->flags & AVFMT_GLOBALHEADER) context_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        const std::string rate = std::to_string(crf(kind_, target_.quality));
        av_opt_set(context_->priv_data, "crf", rate.c_str(), 0);
        if (kind_ == Kind::webm) {
            context_->bit_rate = 0; // constant quality
            av_opt_set(context_->priv_data, "row-mt", "1", 0);
            av_opt_set(context_->priv_data, "deadline", "good", 0);
            av_opt_set(context_->priv_data, "cpu-used", "4", 0);
        }
        if (int e = avcodec_open2(context_, codec, nullptr); e < 0) return averror(e);
        if (int e = avcodec_parameters_from_context(stream->codecpar, context_); e < 0) return averror(e);
        stream->time_base = context_->time_base;
        constexpr int iobytes = 1 << 16;
        auto* buffer = static_cast<unsigned char*>(av_malloc(iobytes));
        io_ = buffer ? avio_alloc_context(buffer, iobytes, 1, &memory_, nullptr, Memory::write, Memory::seek) : nullptr;
        if (!io_) {
            av_freep(&buffer);
            return failed("out of memory");
        }
        format_->pb = io_;
        format_->flags |= AVFMT_FLAG_CUSTOM_IO;
        if (int e = avformat_write_header(format_, nullptr); e < 0) return averror(e);
        frame_->format = context_->pix_fmt;
        frame_->width = context_->width;
        frame_->height = context_->height;
        if (int e = av_frame_get_buffer(frame_, 0); e < 0) return averror(e);
        return true;
    }

    // A frame to the encoder (null: the end), and the packets it has ready
    // to the file, each lasting what its frame lasts.
    bool send(AVFrame* frame)
    {
        if (int e = avcodec_send_frame(context_, frame); e < 0) return averror(e);
        while (true) {
            const int e = avcodec_receive_packet(context_, packet_);
            if (e == AVERROR(EAGAIN) || e == AVERROR_EOF) return true;
            if (e < 0) return averror(e);
            if (auto d = durations_.find(packet_->pts); d != durations_.end()) {
                packet_->duration = d->second;
                durations_.erase(d);
            }
            av_packet_rescale_ts(packet_, context_->time_base, format_->streams[0]->time_base);
            packet_->stream_index = 0;
            if (int w = av_interleaved_write_frame(format_, packet_); w < 0) return averror(w);
        }
    }

    const Put& out_;
    Target target_;
    Kind kind_;
    Codec codec_;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVIOContext* io_ = nullptr;
    Memory memory_;
    uint32_t width_ = 0, height_ = 0;
    bool padded_ = false;
    uint64_t stamp_ = 0;                   // milliseconds
    std::map<int64_t, int64_t> durations_; // of the frames the encoder holds, by time stamp
};

} // namespace

std::unique_ptr<Encoder> videoencoder(const Put& out, const Target& target, Kind kind)
{
    return std::make_unique<VideoEncoder>(out, target, kind);
}

std::string videoready(Kind kind)
{
    const Codec c = codecof(kind);
    if (!avcodec_find_encoder_by_name(c.encoder))
        return std::string("this libavcodec has no ") + c.what + " encoder (" + c.encoder + ")";
    return "";
}

} // namespace tools::media
