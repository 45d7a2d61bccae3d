// libavcodec's FLIC decoder as a reference, drawing into the caller's screen.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <cstring>

#include "fuzz/references/references.h"

namespace reference {

struct Flic::State {
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    uint8_t* screen = nullptr;
    size_t screensize = 0;
    uint32_t pitch = 0;
    size_t origin = 0;
    uint32_t palette[256] = {};
    std::vector<uint8_t> input;
    std::string failure;
};

namespace {

void keep(void*, uint8_t*) {}

// Every frame the decoder asks for is the caller's screen, so that what it
// draws lands where the viewer's video memory has it.
int screenbuffer(AVCodecContext* context, AVFrame* frame, int)
{
    auto* s = static_cast<Flic::State*>(context->opaque);
    frame->buf[0] = av_buffer_create(s->screen, static_cast<int>(s->screensize), keep, nullptr, 0);
    frame->buf[1] = av_buffer_create(reinterpret_cast<uint8_t*>(s->palette), sizeof s->palette, keep, nullptr, 0);
    if (!frame->buf[0] || !frame->buf[1]) return AVERROR(ENOMEM);
    frame->data[0] = s->screen + s->origin;
    frame->linesize[0] = static_cast<int>(s->pitch);
    frame->data[1] = reinterpret_cast<uint8_t*>(s->palette);
    frame->linesize[1] = 4;
    return 0;
}

std::string errortext(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

} // namespace

Flic::Flic(const uint8_t header[128], uint16_t width, uint16_t height, uint8_t* screen, size_t screensize,
           uint32_t pitch, size_t origin)
    : state_(std::make_unique<State>())
{
    State& s = *state_;
    s.screen = screen;
    s.screensize = screensize;
    s.pitch = pitch;
    s.origin = origin;
    av_log_set_level(AV_LOG_QUIET);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_FLIC);
    if (!codec) {
        s.failure = "libavcodec has no FLIC decoder";
        return;
    }
    s.context = avcodec_alloc_context3(codec);
    s.packet = av_packet_alloc();
    s.frame = av_frame_alloc();
    if (!s.context || !s.packet || !s.frame) {
        s.failure = "out of memory";
        return;
    }
    s.context->width = width;
    s.context->height = height;
    s.context->thread_count = 1;
    s.context->opaque = &s;
    s.context->get_buffer2 = screenbuffer;
    s.context->extradata = static_cast<uint8_t*>(av_mallocz(128 + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!s.context->extradata) {
        s.failure = "out of memory";
        return;
    }
    std::memcpy(s.context->extradata, header, 128);
    s.context->extradata_size = 128;
    const int rc = avcodec_open2(s.context, codec, nullptr);
    if (rc < 0) s.failure = "the decoder does not open: " + errortext(rc);
}

Flic::~Flic()
{
    av_frame_free(&state_->frame);
    av_packet_free(&state_->packet);
    avcodec_free_context(&state_->context);
}

std::string Flic::decode(const uint8_t* frame, size_t size)
{
    State& s = *state_;
    if (!s.failure.empty()) return s.failure;
    if (size > INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE) return "frame too large";
    s.input.assign(frame, frame + size);
    s.input.resize(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    s.packet->data = s.input.data();
    s.packet->size = static_cast<int>(size);
    int rc = avcodec_send_packet(s.context, s.packet);
    if (rc < 0) return errortext(rc);
    rc = avcodec_receive_frame(s.context, s.frame);
    if (rc < 0) return errortext(rc);
    // Let go of the frame at once: the decoder then draws the next one into
    // the same screen instead of a copy of its picture area.
    av_frame_unref(s.frame);
    return "";
}

const uint32_t* Flic::palette() const { return state_->palette; }
const std::string& Flic::openfailure() const { return state_->failure; }

} // namespace reference
