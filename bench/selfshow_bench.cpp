// The viewer's decoders side by side with the libraries a user would
// otherwise pick, on the same generated inputs:
//   inflate/INPUT/{ours,zlib,libdeflate}      the IDAT stream of a PNG alone
//   png/INPUT/{ours,libpng,libspng,stb}       a whole PNG into rows in memory
//   flic/INPUT/{ours,ours-cached,libavcodec}  every frame of one pass
//   memcpy/INPUT                              the same number of bytes copied
// Bytes per second are bytes of output; "fps" counts frames.
//
// `selfshow_bench --write-inputs DIR` writes the files of the whole-process
// comparison (bench/compare.sh) instead.
#include <benchmark/benchmark.h>

#include <libdeflate.h>
#include <png.h>
#include <spng.h>
#include <stb_image.h>
#include <zlib.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include "base/reader.h"
#include "base/state.h"
#include "decoders/inflate/inflate.h"
#include "decoders/png.h"
#include "inputs.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "rowstore/rowstore.h"
#include "startup/entry.h"
#include "support/inflatebuffer.h"

namespace {

using benchinputs::Bytes;
using benchinputs::FlicInput;
using benchinputs::PngInput;

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "selfshow_bench: %s\n", what.c_str());
    std::exit(1);
}

// The viewer's own file in in-process runs: a stub, the payload, the trailer.
Bytes ownfile(const Bytes& payload)
{
    Bytes own(64 + payload.size() + 4, 0x90);
    std::copy(payload.begin(), payload.end(), own.begin() + 64);
    for (size_t i = 0; i < 4; ++i) own[64 + payload.size() + i] = static_cast<uint8_t>(64u >> (8 * i));
    return own;
}

pc::Machine makemachine(const std::vector<std::string>& switches)
{
    pc::Settings settings;
    std::string error;
    if (!pc::parsesettings("display=headless", settings, error)) fail(error);
    std::vector<std::string> params = {"/bench/show.exe"};
    params.insert(params.end(), switches.begin(), switches.end());
    return pc::Machine(settings, params);
}

// ------------------------------------------------------------------ inflate

size_t inflatedsize(const Bytes& z)
{
    std::vector<uint8_t> out;
    if (inflatetest::inflatebuffer(z.data(), z.size(), out) != selfshow::inflate::good)
        fail("the inflate refused a benchmark stream");
    return out.size();
}

struct Destination {
    uint8_t* at;
    size_t room;
};

size_t takeinto(selfshow::inflate::Stream& s, const uint8_t* data, size_t count)
{
    auto* d = static_cast<Destination*>(s.user);
    const size_t n = std::min(count, d->room);
    std::memcpy(d->at, data, n);
    d->at += n;
    d->room -= n;
    return count;
}

void inflateours(benchmark::State& state, benchinputs::Stream which)
{
    const Bytes& z = benchinputs::stream(which).zlib;
    const size_t size = inflatedsize(z);
    std::vector<uint8_t> out(size);
    // One decoder for every pass, as a program decoding one stream after
    // another would keep it: its buffers are made once.
    selfshow::inflate::Stream s;
    for (auto _ : state) {
        Destination d{out.data(), out.size()};
        s.in = z.data();
        s.inend = z.data() + z.size();
        s.take = takeinto;
        s.user = &d;
        if (selfshow::inflate::inflatezlib(s) != selfshow::inflate::good || d.room != 0) fail("inflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void inflatezlib(benchmark::State& state, benchinputs::Stream which)
{
    const Bytes& z = benchinputs::stream(which).zlib;
    const size_t size = inflatedsize(z);
    std::vector<uint8_t> out(size);
    for (auto _ : state) {
        z_stream zs{};
        if (inflateInit(&zs) != Z_OK) fail("inflateInit");
        zs.next_in = const_cast<Bytef*>(z.data());
        zs.avail_in = static_cast<uInt>(z.size());
        zs.next_out = out.data();
        zs.avail_out = static_cast<uInt>(out.size());
        if (inflate(&zs, Z_FINISH) != Z_STREAM_END || zs.total_out != size) fail("zlib inflate failed");
        inflateEnd(&zs);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void inflatelibdeflate(benchmark::State& state, benchinputs::Stream which)
{
    const Bytes& z = benchinputs::stream(which).zlib;
    const size_t size = inflatedsize(z);
    std::vector<uint8_t> out(size);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    for (auto _ : state) {
        size_t got = 0;
        if (libdeflate_zlib_decompress(d, z.data(), z.size(), out.data(), out.size(), &got) != LIBDEFLATE_SUCCESS ||
            got != size)
            fail("libdeflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    libdeflate_free_decompressor(d);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// ---------------------------------------------------------------- PNG decode

// The viewer's PNG decoder as the payload detection starts it, on the
// emulated PC: the rows end in its row store, which is given back.
bool pngdecoded = false;

void decodeonmachine()
{
    using selfshow::vs;
    vs = selfshow::ViewerState{};
    vs.buflen = static_cast<int32_t>(selfshow::streambufsize);
    vs.displaygamma = 2.2;
    vs.format = selfshow::PayloadFormat::png;
    if (pc::fileopen(pc::paramstr(0), 0x40, vs.payloadfile) != 0) return;
    vs.payloadopen = 1;
    vs.payloadoffset = 64;
    selfshow::fileseekto(vs.payloadoffset + 8);
    selfshow::decodepng();
    selfshow::releasestore(vs.imagerows);
    pc::fileclose(vs.payloadfile);
    pngdecoded = true;
}

void pngours(benchmark::State& state, benchinputs::Picture which)
{
    const PngInput& in = benchinputs::picture(which);
    pc::Machine machine = makemachine({});
    machine.ownfile(ownfile(in.png));
    machine.captureoutput(true);
    machine.quiet(true);
    for (auto _ : state) {
        pngdecoded = false;
        if (machine.run(decodeonmachine) != 0 || !pngdecoded) fail("our decode failed: " + machine.output());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.rawbytes()));
}

struct MemoryReader {
    const uint8_t* data;
    size_t size, pos;
};

void readmemory(png_structp png, png_bytep out, png_size_t n)
{
    auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (n > r->size - r->pos) png_error(png, "read past the end");
    std::memcpy(out, r->data + r->pos, n);
    r->pos += n;
}

void pnglibpng(benchmark::State& state, benchinputs::Picture which)
{
    const PngInput& in = benchinputs::picture(which);
    for (auto _ : state) {
        MemoryReader reader{in.png.data(), in.png.size(), 0};
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        uint8_t* image = nullptr;
        if (setjmp(png_jmpbuf(png))) fail("libpng failed");
        png_set_read_fn(png, &reader, readmemory);
        png_read_info(png, info);
        const int passes = png_set_interlace_handling(png);
        png_read_update_info(png, info);
        const size_t rowbytes = png_get_rowbytes(png, info);
        const uint32_t height = png_get_image_height(png, info);
        image = static_cast<uint8_t*>(std::malloc(rowbytes * height));
        for (int p = 0; p < passes; ++p)
            for (uint32_t y = 0; y < height; ++y) png_read_row(png, image + y * rowbytes, nullptr);
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(image);
        std::free(image);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.rawbytes()));
}

void pngspng(benchmark::State& state, benchinputs::Picture which)
{
    const PngInput& in = benchinputs::picture(which);
    for (auto _ : state) {
        spng_ctx* ctx = spng_ctx_new(0);
        spng_set_png_buffer(ctx, in.png.data(), in.png.size());
        size_t size = 0;
        if (spng_decoded_image_size(ctx, SPNG_FMT_PNG, &size) != 0) fail("libspng: no size");
        void* image = std::malloc(size);
        if (int e = spng_decode_image(ctx, image, size, SPNG_FMT_PNG, 0); e != 0)
            fail(std::string("libspng failed: ") + spng_strerror(e));
        benchmark::DoNotOptimize(image);
        std::free(image);
        spng_ctx_free(ctx);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.rawbytes()));
}

void pngstb(benchmark::State& state, benchinputs::Picture which)
{
    const PngInput& in = benchinputs::picture(which);
    for (auto _ : state) {
        int w = 0, h = 0, n = 0;
        // A palette picture comes out as RGB: stb_image has no index output.
        stbi_uc* image = stbi_load_from_memory(in.png.data(), static_cast<int>(in.png.size()), &w, &h, &n, 0);
        if (!image) fail(std::string("stb_image failed: ") + stbi_failure_reason());
        benchmark::DoNotOptimize(image);
        stbi_image_free(image);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.rawbytes()));
}

// --------------------------------------------------------------------- FLIC

// The whole viewer playing one pass unpaced: every frame decoded into the
// emulated video memory, read from the file ("/NOXMS") or, after the first
// frame, from the frame cache it builds in extended memory.
void flicours(benchmark::State& state, benchinputs::Animation which, bool cached)
{
    const FlicInput& in = benchinputs::animation(which);
    std::vector<std::string> switches = {"/S0", "/L1"};
    if (!cached) switches.push_back("/NOXMS");
    pc::Machine machine = makemachine(switches);
    machine.ownfile(ownfile(in.file));
    machine.captureoutput(true);
    machine.quiet(true);
    for (auto _ : state) {
        if (machine.run(selfshow::viewermain) != 0 || machine.presentations() < in.frames)
            fail("our playback failed: " + machine.output() + machine.notes());
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * in.frames, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.frames * in.framebytes()));
}

void nofree(void*, uint8_t*) {}

void flicavcodec(benchmark::State& state, benchinputs::Animation which)
{
    const FlicInput& in = benchinputs::animation(which);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_FLIC);
    if (!codec) fail("libavcodec has no FLIC decoder");
    // The frame records in padded buffers, as a demuxer hands them over.
    std::vector<std::vector<uint8_t>> records;
    std::vector<AVBufferRef*> buffers;
    for (uint32_t f = 0; f < in.frames; ++f) {
        auto [at, size] = in.records[f];
        std::vector<uint8_t> r(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        std::memcpy(r.data(), in.file.data() + at, size);
        records.push_back(std::move(r));
    }
    for (auto& r : records)
        buffers.push_back(av_buffer_create(r.data(), static_cast<int>(r.size()), nofree, nullptr, 0));
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    for (auto _ : state) {
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        ctx->width = static_cast<int>(in.width);
        ctx->height = static_cast<int>(in.height);
        ctx->thread_count = 1;
        ctx->extradata = static_cast<uint8_t*>(av_mallocz(128 + AV_INPUT_BUFFER_PADDING_SIZE));
        std::memcpy(ctx->extradata, in.file.data(), 128);
        ctx->extradata_size = 128;
        if (avcodec_open2(ctx, codec, nullptr) < 0) fail("avcodec_open2");
        for (uint32_t f = 0; f < in.frames; ++f) {
            packet->buf = av_buffer_ref(buffers[f]);
            packet->data = records[f].data();
            packet->size = static_cast<int>(in.records[f].second);
            if (avcodec_send_packet(ctx, packet) < 0) fail("avcodec_send_packet");
            av_packet_unref(packet);
            if (avcodec_receive_frame(ctx, frame) < 0) fail("avcodec_receive_frame");
            av_frame_unref(frame);
        }
        avcodec_free_context(&ctx);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    for (auto* b : buffers) av_buffer_unref(&b);
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * in.frames, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.frames * in.framebytes()));
}

// ------------------------------------------------------------------- memcpy

void copybytes(benchmark::State& state, size_t size, uint32_t times)
{
    std::vector<uint8_t> from(size, 1), to(size, 2);
    for (auto _ : state) {
        for (uint32_t k = 0; k < times; ++k) {
            std::memcpy(to.data(), from.data(), size);
            benchmark::ClobberMemory();
        }
    }
    if (times > 1)
        state.counters["fps"] =
            benchmark::Counter(static_cast<double>(state.iterations()) * times, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * times * size));
}

// ------------------------------------------------------------ registration

template <class F> void add(const std::string& name, F f)
{
    benchmark::RegisterBenchmark(name.c_str(), f)->Unit(benchmark::kMillisecond)->UseRealTime();
}

void registerall()
{
    using benchinputs::Animation;
    using benchinputs::Picture;
    using benchinputs::Stream;
    const std::pair<Stream, const char*> streams[] = {{Stream::rgb1, "rgb4096-1"},
                                                      {Stream::rgb6, "rgb4096-6"},
                                                      {Stream::rgb9, "rgb4096-9"},
                                                      {Stream::palette, "palette2048"},
                                                      {Stream::grey, "grey2048"}};
    for (const auto& [stream, name] : streams) {
        const Stream s = stream; // a plain variable: lambdas capture it
        const std::string base = std::string("inflate/") + name + "/";
        add(base + "ours", [s](benchmark::State& st) { inflateours(st, s); });
        add(base + "zlib", [s](benchmark::State& st) { inflatezlib(st, s); });
        add(base + "libdeflate", [s](benchmark::State& st) { inflatelibdeflate(st, s); });
        add(std::string("memcpy/inflate-") + name,
            [s](benchmark::State& st) { copybytes(st, inflatedsize(benchinputs::stream(s).zlib), 1); });
    }
    const std::pair<Picture, const char*> pictures[] = {{Picture::rgb, "rgb4096"},
                                                        {Picture::rgba, "rgba4096"},
                                                        {Picture::rgbadam7, "adam7rgb4096"},
                                                        {Picture::palette, "palette2048"},
                                                        {Picture::grey, "grey2048"}};
    for (const auto& [picture, name] : pictures) {
        const Picture p = picture;
        const std::string base = std::string("png/") + name + "/";
        add(base + "ours", [p](benchmark::State& st) { pngours(st, p); });
        add(base + "libpng", [p](benchmark::State& st) { pnglibpng(st, p); });
        add(base + "libspng", [p](benchmark::State& st) { pngspng(st, p); });
        add(base + "stb", [p](benchmark::State& st) { pngstb(st, p); });
        add(std::string("memcpy/png-") + name,
            [p](benchmark::State& st) { copybytes(st, benchinputs::picture(p).rawbytes(), 1); });
    }
    const std::pair<Animation, const char*> animations[] = {
        {Animation::fli320, "fli320"}, {Animation::flc640, "flc640"}, {Animation::flc800x16, "flc800x16"}};
    for (const auto& [animation, name] : animations) {
        const Animation a = animation;
        const std::string base = std::string("flic/") + name + "/";
        add(base + "ours", [a](benchmark::State& st) { flicours(st, a, false); });
        add(base + "ours-cached", [a](benchmark::State& st) { flicours(st, a, true); });
        add(base + "libavcodec", [a](benchmark::State& st) { flicavcodec(st, a); });
        add(std::string("memcpy/flic-") + name, [a](benchmark::State& st) {
            const FlicInput& in = benchinputs::animation(a);
            copybytes(st, in.framebytes(), in.frames);
        });
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--write-inputs") == 0) {
        std::string error;
        if (!benchinputs::writeinputs(argv[2], error)) fail(error);
        return 0;
    }
    av_log_set_level(AV_LOG_ERROR);
    registerall();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
