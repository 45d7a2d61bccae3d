// Video clips (MP4, MOV, WebM, Matroska, AVI) through libavformat and
// libavcodec: the first video stream, its frames scaled by libswscale as they
// are decoded to the size that fits the screen (a clip never lies in memory
// at its own size), into 8-bit RGBA; the sound is not read.  Each frame is
// shown for the stream's frame time.  The bounds: a length in seconds, a
// count of frames and the pixels of all frames (report.maxpixels); a clip
// that passes one is cut there, with a note.  The demuxer is the one the
// container's signature names (nothing is probed), no file or protocol
// besides the clip is opened, and only the common video codings are decoded.
#include "tools/media/media.h"
#include "tools/prepare/signatures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace tools::media {
using namespace convert;
namespace {

// The codings decoded: those of phones, cameras, screen recorders and the
// web, and the older ones of AVI files.
constexpr const char* codecs = "h264,hevc,vp8,vp9,av1,libdav1d,libaom-av1,mpeg4,mpeg2video,mpeg1video,mjpeg,"
                               "h263,msmpeg4v1,msmpeg4v2,msmpeg4v3,wmv1,wmv2,prores,dvvideo,cinepak,msvideo1,"
                               "huffyuv,ffv1,rawvideo,png,theora";

struct Source {
    View in;
    int64_t at = 0;
};

int readpacket(void* opaque, uint8_t* to, int n)
{
    auto* s = static_cast<Source*>(opaque);
    const auto left = static_cast<int64_t>(s->in.size()) - s->at;
    if (left <= 0 || n <= 0) return AVERROR_EOF;
    const auto k = static_cast<int>(std::min<int64_t>(n, left));
    std::memcpy(to, s->in.data() + s->at, static_cast<size_t>(k));
    s->at += k;
    return k;
}

int64_t seekto(void* opaque, int64_t offset, int whence)
{
    auto* s = static_cast<Source*>(opaque);
    const auto size = static_cast<int64_t>(s->in.size());
    if (whence & AVSEEK_SIZE) return size;
    whence &= ~AVSEEK_FORCE;
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->at : whence == SEEK_END ? size : -1;
    if (base < 0 || offset < -base || offset > INT64_MAX - base) return AVERROR(EINVAL);
    s->at = base + offset;
    return s->at;
}

struct Io {
    AVIOContext* io = nullptr;
    ~Io()
    {
        if (io) av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
struct Format {
    AVFormatContext* f = nullptr;
    ~Format() { avformat_close_input(&f); }
};
struct Codec {
    AVCodecContext* c = nullptr;
    ~Codec() { avcodec_free_context(&c); }
};
struct Packet {
    AVPacket* p = av_packet_alloc();
    ~Packet() { av_packet_free(&p); }
};
struct Frame {
    AVFrame* f = av_frame_alloc();
    ~Frame() { av_frame_free(&f); }
};
struct Scaler {
    SwsContext* s = nullptr;
    ~Scaler() { sws_freeContext(s); }
};
struct Options {
    AVDictionary* d = nullptr;
    ~Options() { av_dict_free(&d); }
};

std::string averror(int code)
{
    if (code == AVERROR_EOF) return "the data end early";
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The demuxer of the container the signature names.
const AVInputFormat* demuxer(View in)
{
    const std::string container = clipcontainer(in);
    if (container == "AVI") return av_find_input_format("avi");
    if (container == "WebM" || container == "Matroska") return av_find_input_format("matroska");
    if (!container.empty()) return av_find_input_format("mov");
    return nullptr;
}

// The size that keeps the shape within the bounds (never larger).
void fitted(uint32_t w, uint32_t h, uint32_t maxw, uint32_t maxh, uint32_t& ow, uint32_t& oh)
{
    ow = w;
    oh = h;
    if (w <= maxw && h <= maxh) return;
    if (static_cast<uint64_t>(w) * maxh > static_cast<uint64_t>(h) * maxw) {
        ow = maxw;
        oh = static_cast<uint32_t>(std::max<uint64_t>(1, (static_cast<uint64_t>(h) * maxw + w / 2) / w));
    } else {
        oh = maxh;
        ow = static_cast<uint32_t>(std::max<uint64_t>(1, (static_cast<uint64_t>(w) * maxh + h / 2) / h));
    }
}

// The colour the frames' RGB samples are in, where it is not what a screen
// takes video to be in (BT.709 or BT.601 primaries, their SDR curves).
void colourof(const AVCodecParameters* p, ColourSpace& colour)
{
    const bool sdrprimaries = p->color_primaries == AVCOL_PRI_BT709 || p->color_primaries == AVCOL_PRI_UNSPECIFIED ||
        p->color_primaries == AVCOL_PRI_BT470BG || p->color_primaries == AVCOL_PRI_SMPTE170M;
    const bool sdrcurve = p->color_trc == AVCOL_TRC_BT709 || p->color_trc == AVCOL_TRC_UNSPECIFIED ||
        p->color_trc == AVCOL_TRC_SMPTE170M || p->color_trc == AVCOL_TRC_IEC61966_2_1 ||
        p->color_trc == AVCOL_TRC_BT2020_10 || p->color_trc == AVCOL_TRC_BT2020_12 || p->color_trc == AVCOL_TRC_GAMMA22;
    if (sdrprimaries && sdrcurve) return;
    colour.hascicp = true;
    colour.primaries = static_cast<uint16_t>(p->color_primaries);
    colour.transfer = static_cast<uint16_t>(p->color_trc);
    colour.matrix = 0; // the samples are RGB by then
    colour.fullrange = true;
}

struct Clip {
    Clip(const ClipBounds& b, Report& r, Movie& m) : bounds(b), report(r), movie(m) {}
    const ClipBounds& bounds;
    Report& report;
    Movie& movie;
    Scaler scaler;
    int scaledw = 0, scaledh = 0, scaledformat = -1;
    int64_t first = AV_NOPTS_VALUE;
    double timebase = 0;
    uint64_t total = 0;
    uint32_t delay = 0;
    uint64_t decoded = 0; // frames decoded
    uint32_t step = 1;    // every step-th of them is kept
    bool ended = false;   // a bound reached: the frames after it are not wanted
    std::string cut;

    // One decoded frame into the movie, scaled; false when it failed.
    bool take(const AVFrame* f)
    {
        if (ended || decoded++ % step != 0) return true;
        const int64_t pts = f->best_effort_timestamp;
        if (pts != AV_NOPTS_VALUE) {
            if (first == AV_NOPTS_VALUE) first = pts;
            if (static_cast<double>(pts - first) * timebase >= bounds.maxseconds) {
                ended = true;
                cut = std::to_string(bounds.maxseconds) + " s";
                return true;
            }
        }
        if (movie.frames.size() >= bounds.maxframes) {
            ended = true;
            cut = std::to_string(bounds.maxframes) + " frames";
            return true;
        }
        if (f->width <= 0 || f->height <= 0) return report.fail("damaged: a frame of no size");
        if (movie.frames.empty()) {
            if (!report.checksize(static_cast<uint64_t>(f->width), static_cast<uint64_t>(f->height))) return false;
            fitted(static_cast<uint32_t>(f->width), static_cast<uint32_t>(f->height), bounds.maxwidth, bounds.maxheight,
                   movie.width, movie.height);
            if (movie.width != static_cast<uint32_t>(f->width))
                report.notes.push_back("scaled " + std::to_string(f->width) + "x" + std::to_string(f->height) +
                                       " down to " + std::to_string(movie.width) + "x" + std::to_string(movie.height) +
                                       " as it was decoded");
        }
        const uint64_t pixels = static_cast<uint64_t>(movie.width) * movie.height;
        if (total + pixels > report.maxpixels) {
            ended = true;
            char text[64];
            std::snprintf(text, sizeof text, "%.3g megapixels of frames in all",
                          static_cast<double>(report.maxpixels) / 1e6);
            cut = text;
            return true;
        }
        // The scaler follows the frames (their size or coding may change).
        if (!scaler.s || f->width != scaledw || f->height != scaledh || f->format != scaledformat) {
            sws_freeContext(scaler.s);
            scaler.s = sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format),
                                      static_cast<int>(movie.width), static_cast<int>(movie.height), AV_PIX_FMT_RGBA,
                                      SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
            if (!scaler.s) return report.fail("unsupported: frames of a pixel format that cannot be converted");
            scaledw = f->width;
            scaledh = f->height;
            scaledformat = f->format;
            // The YUV matrix and range the frames say they have.
            const int space = f->colorspace == AVCOL_SPC_BT709                                  ? SWS_CS_ITU709
                : f->colorspace == AVCOL_SPC_BT2020_NCL || f->colorspace == AVCOL_SPC_BT2020_CL ? SWS_CS_BT2020
                : f->colorspace == AVCOL_SPC_FCC                                                ? SWS_CS_FCC
                : f->colorspace == AVCOL_SPC_SMPTE240M                                          ? SWS_CS_SMPTE240M
                                                                                                : SWS_CS_DEFAULT;
            int* table = nullptr;
            int* outtable = nullptr;
            int srcrange = 0, dstrange = 0, brightness = 0, contrast = 0, saturation = 0;
            if (sws_getColorspaceDetails(scaler.s, &table, &srcrange, &outtable, &dstrange, &brightness, &contrast,
                                         &saturation) >= 0)
                sws_setColorspaceDetails(scaler.s, sws_getCoefficients(space),
                                         f->color_range == AVCOL_RANGE_JPEG ? 1 : srcrange, outtable, 1, brightness,
                                         contrast, saturation);
        }
        Bytes rgba(static_cast<size_t>(pixels) * 4);
        uint8_t* planes[4] = {rgba.data(), nullptr, nullptr, nullptr};
        const int strides[4] = {static_cast<int>(movie.width) * 4, 0, 0, 0};
        if (sws_scale(scaler.s, f->data, f->linesize, 0, f->height, planes, strides) != static_cast<int>(movie.height))
            return report.fail("damaged: a frame cannot be converted");
        total += pixels;
        movie.frames.push_back(std::move(rgba));
        movie.delays.push_back(delay);
        return true;
    }

    // Takes every frame the decoder has ready; false on a failure.
    bool drain(AVCodecContext* codec, AVFrame* frame)
    {
        for (;;) {
            const int got = avcodec_receive_frame(codec, frame);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
            if (got < 0) return report.fail("damaged: " + averror(got));
            const bool ok = take(frame);
            av_frame_unref(frame);
            if (!ok) return false;
        }
    }
};

} // namespace

bool readvideo(View in, Movie& movie, const ClipBounds& bounds, Report& report)
{
    // No single allocation of the libraries larger than a frame of 8K at 16
    // bits (the default lets one take 2 GB).
    av_max_alloc(size_t{1} << 28);
    av_log_set_level(AV_LOG_QUIET);
    const AVInputFormat* container = demuxer(in);
    if (!container) return report.fail("unsupported container");
    Source source{in, 0};
    constexpr int buffersize = 1 << 16;
    auto* buffer = static_cast<uint8_t*>(av_malloc(buffersize));
    if (!buffer) return report.fail("out of memory");
    Io io;
    io.io = avio_alloc_context(buffer, buffersize, 0, &source, readpacket, nullptr, seekto);
    if (!io.io) {
        av_free(buffer);
        return report.fail("out of memory");
    }
    Format format;
    format.f = avformat_alloc_context();
    if (!format.f) return report.fail("out of memory");
    format.f->pb = io.io;
    format.f->flags |= AVFMT_FLAG_CUSTOM_IO;
    format.f->probesize = 8 << 20;
    format.f->max_analyze_duration = 5 * AV_TIME_BASE;
    format.f->max_streams = 64;
    Options options;
    av_dict_set(&options.d, "codec_whitelist", codecs, 0);
    av_dict_set(&options.d, "protocol_whitelist", "none", 0);
    int got = avformat_open_input(&format.f, "", container, &options.d);
    if (got < 0) {
        format.f = nullptr; // freed by the library
        return report.fail("damaged: " + averror(got));
    }
    for (unsigned i = 0; i < format.f->nb_streams; i++)
        if (format.f->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
            format.f->streams[i]->discard = AVDISCARD_ALL;
    got = avformat_find_stream_info(format.f, nullptr);
    if (got < 0) return report.fail("damaged: " + averror(got));
    const AVCodec* decoder = nullptr;
    const int index = av_find_best_stream(format.f, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (index == AVERROR_STREAM_NOT_FOUND) return report.fail("no video stream in it");
    if (index < 0 || !decoder) {
        for (unsigned i = 0; i < format.f->nb_streams; i++) {
            const AVCodecParameters* p = format.f->streams[i]->codecpar;
            if (p->codec_type == AVMEDIA_TYPE_VIDEO)
                return report.fail(std::string("unsupported: its video is ") + avcodec_get_name(p->codec_id) +
                                   ", a coding selfshow does not read");
        }
        return report.fail("no video stream in it");
    }
    AVStream* stream = format.f->streams[index];
    for (unsigned i = 0; i < format.f->nb_streams; i++)
        format.f->streams[i]->discard = static_cast<int>(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    if (!report.checksize(static_cast<uint64_t>(std::max(0, stream->codecpar->width)),
                          static_cast<uint64_t>(std::max(0, stream->codecpar->height))))
        return false;
    Codec codec;
    codec.c = avcodec_alloc_context3(decoder);
    if (!codec.c) return report.fail("out of memory");
    if (avcodec_parameters_to_context(codec.c, stream->codecpar) < 0) return report.fail("damaged: bad stream header");
    codec.c->thread_count = 0;
    Options codecoptions;
    av_dict_set(&codecoptions.d, "codec_whitelist", codecs, 0);
    got = avcodec_open2(codec.c, decoder, &codecoptions.d);
    if (got < 0) return report.fail("unsupported: " + averror(got));

    // Every frame stays for the stream's frame time.
    AVRational rate = stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0 ? stream->avg_frame_rate
                                                                                       : stream->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = AVRational{25, 1};
    const double fps = av_q2d(rate);
    Clip clip(bounds, report, movie);
    clip.timebase = av_q2d(stream->time_base);
    clip.step = static_cast<uint32_t>(std::clamp(std::ceil(fps / bounds.maxrate - 1e-9), 1.0, 1000.0));
    const double shownfps = fps / clip.step;
    clip.delay = static_cast<uint32_t>(std::clamp(std::lround(1000 / shownfps), 1L, 65535L));
    colourof(stream->codecpar, movie.colour);

    Packet packet;
    Frame frame;
    if (!packet.p || !frame.f) return report.fail("out of memory");
    bool early = false; // a read error after some frames, already said
    while (!clip.ended) {
        got = av_read_frame(format.f, packet.p);
        if (got == AVERROR_EOF) break;
        if (got < 0) {
            // A clip cut short or damaged after some frames shows those.
            if (movie.frames.empty()) return report.fail("damaged: " + averror(got));
            report.notes.push_back("warning: the clip ends early (" + averror(got) + "); shows the frames before");
            early = true;
            break;
        }
        if (packet.p->stream_index == index) {
            got = avcodec_send_packet(codec.c, packet.p);
            if (got < 0 && got != AVERROR(EAGAIN) && got != AVERROR_INVALIDDATA)
                return report.fail("damaged: " + averror(got));
        }
        av_packet_unref(packet.p);
        if (!clip.drain(codec.c, frame.f)) return false;
    }
    if (!clip.ended) {
        avcodec_send_packet(codec.c, nullptr);
        if (!clip.drain(codec.c, frame.f)) return false;
    }
    if (movie.frames.empty()) return report.fail("damaged: no frame of its video can be decoded");
    // A clip cut short ends before the length its header gives.
    const double shown = static_cast<double>(movie.frames.size()) * clip.delay / 1000;
    // (its own length, or its count of frames where the header gives one)
    const double stated =
        std::max(format.f->duration > 0 ? static_cast<double>(format.f->duration) / AV_TIME_BASE : 0.0,
                 static_cast<double>(std::max<int64_t>(0, stream->nb_frames)) / fps);
    if (!clip.ended && !early && stated > shown + 2.0 * clip.delay / 1000) {
        char text[160];
        std::snprintf(text, sizeof text, "warning: the clip ends early: %zu frames (%.1f s) of the %.1f s it says",
                      movie.frames.size(), shown, stated);
        report.notes.push_back(text);
    }
    char shownrate[128];
    if (clip.step > 1)
        std::snprintf(shownrate, sizeof shownrate,
                      "%.6g frames a second shown at %.6g (every %u%s frame), %u ms a frame", fps, shownfps, clip.step,
                      clip.step == 2       ? "nd"
                          : clip.step == 3 ? "rd"
                                           : "th",
                      clip.delay);
    else
        std::snprintf(shownrate, sizeof shownrate, "%.6g frames a second shown as %u ms a frame", fps, clip.delay);
    if (clip.step > 1 || std::fabs(1000 / fps - clip.delay) > 0.01) report.notes.push_back(shownrate);
    if (!clip.cut.empty()) {
        char text[160];
        std::snprintf(text, sizeof text, "cut after %zu frames (%.1f s): at most %s", movie.frames.size(),
                      static_cast<double>(movie.frames.size()) * clip.delay / 1000, clip.cut.c_str());
        report.notes.push_back(text);
    }
    const bool sound = std::any_of(format.f->streams, format.f->streams + format.f->nb_streams,
                                   [](const AVStream* s) { return s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO; });
    if (sound) report.notes.push_back("its sound is left out");
    return true;
}

} // namespace tools::media
