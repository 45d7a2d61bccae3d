// The decoders of the export tests (decoded.h).
#include "decoded.h"

#include <gif_lib.h>
#include <webp/demux.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fuzz/references/references.h"
#include "startup/entry.h"
#include "support/pngfiles.h"

namespace exporttest {

namespace {

// Turns an exported GIF, APNG, WebP or video back into full-canvas RGB pictures with durations,
// and records what the viewer itself showed for the same payload, so that tests can compare the
// two. GIF and APNG frames are composed here onto one running canvas, a copy of which is stored
// after each frame; libwebp and ffmpeg hand over pictures already composed. Problems go into the
// error text of the result, sometimes with the frames so far, so error must be checked before the
// frames are trusted. The viewer's run supplies microsecond times, which are rounded to a format's
// step for comparison.
pc::Image blankimage(uint32_t w, uint32_t h)
{
    pc::Image image;
    image.width = static_cast<uint16_t>(w);
    image.height = static_cast<uint16_t>(h);
    image.rgb.assign(static_cast<size_t>(w) * h * 3, 0);
    return image;
}

uint32_t be32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
        p[3];
}
uint32_t be16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }

} // namespace

// Slurps the whole file with giflib, then paints each image over the canvas left by the one
// before. Pixels that no image covers stay black, as the screen's background colour is not
// consulted.
Decoded decodegif(const std::string& path)
{
    Decoded d;
    int code = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &code);
    // When opening fails there is no handle and the reason is in code; when slurping fails it is
    // in gif->Error, and the handle still has to be closed.
    if (!gif || DGifSlurp(gif) != GIF_OK) {
        d.error = std::string("giflib: ") + GifErrorString(gif ? gif->Error : code);
        if (gif) DGifCloseFile(gif, &code);
        return d;
    }
    pc::Image canvas = blankimage(static_cast<uint32_t>(gif->SWidth), static_cast<uint32_t>(gif->SHeight));
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& s = gif->SavedImages[i];
        for (int e = 0; e + 1 < s.ExtensionBlockCount; ++e) {
            const ExtensionBlock& b = s.ExtensionBlocks[e];
            const ExtensionBlock& next = s.ExtensionBlocks[e + 1];
            if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
                std::memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0 && next.ByteCount == 3 && next.Bytes[0] == 1) {
                // The file stores repeats after the first showing, low byte first, so a stored 2
                // means 3 plays, while 0 means forever and stays 0. Without this extension plays
                // keeps its default of 1.
                const uint32_t repeats = next.Bytes[1] | next.Bytes[2] << 8;
                d.plays = repeats == 0 ? 0 : repeats + 1;
            }
        }
        GraphicsControlBlock gcb{};
        // Set beforehand because an image without a graphics control block leaves gcb untouched;
        // index 0 would otherwise count as transparent.
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif, i, &gcb);
        // Unspecified and "do not dispose" both leave the canvas alone, which is all the loop
        // below can reproduce. Restoring to the background or to the previous picture would need
        // steps it does not have.
        if (gcb.DisposalMode > DISPOSE_DO_NOT) d.error = "a disposal other than none";
        const GifImageDesc& desc = s.ImageDesc;
        // A frame's own table takes precedence over the screen's.
        const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        if (!map || desc.Left + desc.Width > gif->SWidth || desc.Top + desc.Height > gif->SHeight) {
            d.error = "a frame without colours or beyond the screen";
            break;
        }
        for (int y = 0; y < desc.Height; ++y)
            for (int x = 0; x < desc.Width; ++x) {
                const int k = s.RasterBits[y * desc.Width + x];
                if (k == gcb.TransparentColor) continue;
                if (k >= map->ColorCount) d.error = "an index beyond the colour table";
                // The index is clamped to the last colour so that a bad one is reported without
                // reading past the table.
                const GifColorType c = map->Colors[std::min(k, map->ColorCount - 1)];
                uint8_t* p =
                    canvas.rgb.data() + ((static_cast<size_t>(desc.Top) + y) * canvas.width + desc.Left + x) * 3;
                p[0] = c.Red;
                p[1] = c.Green;
                p[2] = c.Blue;
            }
        d.frames.push_back({canvas, static_cast<uint64_t>(gcb.DelayTime)});
    }
    DGifCloseFile(gif, &code);
    return d;
}

// Splits the file into chunks, gathers the compressed data of each frame into a Part, then has
// libpng decode each part as a small PNG of its own. Blending and placing on the canvas are done
// here. A plain PNG takes the same path and gives one frame.
Decoded decodeapng(const std::string& path)
{
    Decoded d;
    const Bytes file = testsupport::readfile(path);
    const std::vector<pngtest::Chunk> chunks = pngtest::readchunks(file);
    // every length and CRC right, nothing after the last chunk
    if (pngtest::writechunks(chunks) != file || chunks.empty() || chunks[0].type != "IHDR") {
        d.error = "the chunks are damaged";
        return d;
    }
    const uint32_t w = be32(chunks[0].data.data()), h = be32(chunks[0].data.data() + 4);
    const int colortype = chunks[0].data[9];
    if (chunks[0].data[8] != 8 || (colortype != 2 && colortype != 3)) d.error = "not 8-bit RGB or palette";
    struct Part {
        uint32_t w, h, x, y;
        uint64_t ms;
        bool over;
        Bytes data;
    };
    Bytes plte, trns;
    std::vector<Part> parts;
    bool animated = false;
    // fcTL and fdAT chunks share this one counter. A file of two frames runs fcTL 0, IDAT, fcTL 1,
    // fdAT 2.
    uint32_t sequence = 0, frames = 0;
    for (const pngtest::Chunk& c : chunks) {
        const uint8_t* p = c.data.data();
        if (c.type == "PLTE") plte = c.data;
        if (c.type == "tRNS") trns = c.data;
        if (c.type == "acTL") {
            animated = true;
            frames = be32(p);
            d.plays = be32(p + 4);
        } else if (c.type == "fcTL" || c.type == "fdAT") {
            if (be32(p) != sequence++) d.error = "sequence numbers out of order";
            if (c.type == "fdAT") {
                // After its 4-byte sequence number, fdAT carries the same kind of data as IDAT, so
                // the number is cut off and the rest joined to the current frame.
                parts.back().data.insert(parts.back().data.end(), c.data.begin() + 4, c.data.end());
                continue;
            }
            // The delay is a fraction of a second, and a denominator of 0 stands for 100. So 5/100
            // gives 5 * 1000 / 100 = 50 ms, while 1/3 leaves a remainder and is reported.
            const uint32_t num = be16(p + 20), den = be16(p + 22) ? be16(p + 22) : 100;
            if (num * 1000 % den != 0) d.error = "a delay of no whole milliseconds";
            if (p[24] != 0 || p[25] > 1) d.error = "a dispose operation other than none";
            parts.push_back(
                {be32(p + 4), be32(p + 8), be32(p + 12), be32(p + 16), num * 1000ull / den, p[25] == 1, {}});
        } else if (c.type == "IDAT") {
            // Image data with no fcTL before it becomes a part of the full canvas lasting 0 ms,
            // which covers stills. In an animated file such a picture would be counted as well,
            // and the acTL check below would report it.
            if (parts.empty()) parts.push_back({w, h, 0, 0, 0, false, {}});
            parts.back().data.insert(parts.back().data.end(), c.data.begin(), c.data.end());
        }
    }
    if (animated && frames != parts.size()) d.error = "acTL counts " + std::to_string(frames) + " frames";
    pc::Image canvas = blankimage(w, h);
    for (const Part& part : parts) {
        // IHDR takes the part's own size, since a frame may be smaller than the canvas. tRNS is
        // left out, and the pixel loop applies it to the palette indices instead.
        std::vector<pngtest::Chunk> frame = {pngtest::chunk("IHDR", pngtest::ihdr(part.w, part.h, 8, colortype, 0))};
        if (colortype == 3) frame.push_back(pngtest::chunk("PLTE", plte));
        frame.push_back(pngtest::chunk("IDAT", part.data));
        frame.push_back(pngtest::chunk("IEND", {}));
        std::string refusal;
        const auto picture = reference::libpng(pngtest::writechunks(frame), refusal);
        if (!picture || part.x + part.w > w || part.y + part.h > h) {
            d.error = "libpng: " + (picture ? "a frame beyond the screen" : refusal);
            break;
        }
        for (uint32_t y = 0; y < part.h; ++y)
            for (uint32_t x = 0; x < part.w; ++x) {
                uint8_t* to = canvas.rgb.data() + ((static_cast<size_t>(part.y) + y) * w + part.x + x) * 3;
                const size_t at = static_cast<size_t>(y) * part.w + x;
                if (colortype == 2) {
                    std::memcpy(to, picture->samples.data() + at * 3, 3);
                    continue;
                }
                const uint8_t k = picture->samples[at];
                if (part.over && k < trns.size() && trns[k] == 0) continue; // transparent: what is there stays
                // Indices past the end of tRNS are opaque. An alpha of 0 gets this far only when
                // the part replaces instead of blending, and the RGB canvas has no way to hold it.
                if (k < trns.size() && trns[k] != 255) d.error = "a colour neither opaque nor transparent";
                if (static_cast<size_t>(k) * 3 + 3 > plte.size())
                    d.error = "an index beyond the palette";
                else
                    std::memcpy(to, plte.data() + k * 3, 3);
            }
        d.frames.push_back({canvas, part.ms});
    }
    return d;
}

// Lets libwebp's animation decoder do the blending and disposal, so each picture it returns is
// already the whole canvas. The loop count uses the same convention as plays, with 0 for forever.
Decoded decodewebp(const std::string& path)
{
    Decoded d;
    const Bytes file = testsupport::readfile(path);
    // Only points into file, which therefore has to outlive the decoder.
    WebPData data{file.data(), file.size()};
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_RGBA;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    WebPAnimInfo info{};
    if (!decoder || !WebPAnimDecoderGetInfo(decoder, &info)) {
        d.error = "libwebp cannot decode it";
        if (decoder) WebPAnimDecoderDelete(decoder);
        return d;
    }
    d.plays = info.loop_count;
    int before = 0;
    while (WebPAnimDecoderHasMoreFrames(decoder)) {
        uint8_t* rgba = nullptr;
        int stamp = 0;
        if (!WebPAnimDecoderGetNext(decoder, &rgba, &stamp)) {
            d.error = "libwebp stopped in a frame";
            break;
        }
        pc::Image image = blankimage(info.canvas_width, info.canvas_height);
        // The RGBA buffer belongs to the decoder and is reused for the next frame, so the colours
        // are copied out now and the alpha byte dropped.
        for (size_t i = 0; i < image.rgb.size() / 3; ++i) std::memcpy(&image.rgb[i * 3], rgba + i * 4, 3);
        // the time stamp of a frame is when it ends
        d.frames.push_back({std::move(image), static_cast<uint64_t>(stamp - before)});
        // Stamps count from the start of the animation: ends at 100 and 250 give durations of 100
        // and 150 ms.
        before = stamp;
    }
    WebPAnimDecoderDelete(decoder);
    return d;
}

// Asks ffprobe for the size and the frame times, has ffmpeg write all frames as raw RGB beside the
// input, and cuts that file into pictures. Both commands must be on the path; plays keeps its
// default.
Decoded decodevideo(const std::string& path)
{
    Decoded d;
    const std::string raw = path + ".rgb";
    auto lines = [](const std::string& command) {
        std::string text;
        if (FILE* f = ::popen(command.c_str(), "r")) {
            char buffer[4096];
            while (size_t n = std::fread(buffer, 1, sizeof buffer, f)) text.append(buffer, n);
            ::pclose(f);
        }
        // ffprobe separates fields with commas, which would stop the stream extraction used on
        // this text.
        std::replace(text.begin(), text.end(), ',', ' ');
        return text;
    };
    // Error output is merged in, so a message in place of numbers fails to parse and leaves the
    // size at 0, which is refused below.
    std::istringstream size(
        lines("ffprobe -v error -select_streams v -show_entries stream=width,height -of csv=p=0 " + path + " 2>&1"));
    uint32_t w = 0, h = 0;
    size >> w >> h;
    // The second command adds the file's duration after the last frame's time, so times holds one
    // entry more than there are frames and its last one closes the last frame.
    std::istringstream stamps(lines("ffprobe -v error -select_streams v -show_entries frame=best_effort_timestamp_time "
                                    "-of csv=p=0 " +
                                    path +
                                    " 2>&1; ffprobe -v error -show_entries format=duration "
                                    "-of csv=p=0 " +
                                    path + " 2>&1"));
    std::vector<double> times;
    for (double t = 0; stamps >> t;) times.push_back(t);
    // Two entries are the least that make sense: one frame and the end. The passthrough mode keeps
    // ffmpeg from repeating or dropping frames to even out the rate, which would upset the count
    // below.
    if (w == 0 || h == 0 || times.size() < 2 ||
        std::system(("ffmpeg -v error -y -i " + path + " -f rawvideo -pix_fmt rgb24 -fps_mode passthrough " + raw +
                     " 2>/dev/null")
                        .c_str()) != 0) {
        d.error = "ffmpeg cannot decode it";
        return d;
    }
    const Bytes rgb = testsupport::readfile(raw);
    const size_t framebytes = static_cast<size_t>(w) * h * 3;
    if (rgb.size() != framebytes * (times.size() - 1)) {
        d.error = "ffmpeg decoded " + std::to_string(rgb.size() / framebytes) + " frames, ffprobe counts " +
            std::to_string(times.size() - 1);
        return d;
    }
    for (size_t k = 0; k + 1 < times.size(); ++k) {
        pc::Image image = blankimage(w, h);
        std::memcpy(image.rgb.data(), rgb.data() + k * framebytes, framebytes);
        // Both ends are rounded before subtracting, so rounding errors do not add up: 0, 0.0333,
        // 0.0667 and 0.1 s give 33, 34 and 33 ms, together 100.
        const uint64_t from = static_cast<uint64_t>(std::llround(times[k] * 1000));
        const uint64_t to = static_cast<uint64_t>(std::llround(times[k + 1] * 1000));
        d.frames.push_back({std::move(image), to - from});
    }
    return d;
}

// Reads pairs of file name and milliseconds until one does not parse. A missing list gives no
// frames and no error, so the frame count needs checking too.
Decoded captures(const std::string& dir)
{
    Decoded d;
    std::ifstream list(dir + "/frames.txt");
    std::string name;
    uint64_t ms = 0;
    while (list >> name >> ms) {
        Shown s{{}, ms};
        // A capture that cannot be decoded still takes its place in the list, which keeps the
        // later frames at their own index.
        if (!testsupport::decodepng(dir + "/" + name, s.image)) d.error = "cannot decode " + name;
        d.frames.push_back(std::move(s));
    }
    return d;
}

// Runs the viewer inside the test process on a virtual clock, so the times do not depend on how
// fast the host is. /L1 goes after the caller's switches to end the run after one pass.
std::vector<Timed> presented(const Bytes& payload, const std::vector<std::string>& switches, uint64_t& endus)
{
    pc::Settings settings;
    settings.display = pc::Settings::Display::headless;
    settings.clock = pc::Settings::Clock::virtualclock;
    std::vector<std::string> params = {testsupport::ownpath};
    params.insert(params.end(), switches.begin(), switches.end());
    params.push_back("/L1");
    pc::Machine machine(settings, params);
    machine.ownfile(testsupport::pack(Bytes{'M', 'Z'}, payload));
    machine.captureoutput(true);
    machine.quiet(true);
    machine.input("");
    std::vector<Timed> screens;
    machine.onpresent([&](const pc::Image& image) {
        // A screen equal to the one before is folded into it and the first time kept: A at 0, A at
        // 40000 and B at 80000 give A at 0 and B at 80000. A picture that returns after a
        // different one counts again.
        if (screens.empty() || screens.back().image.rgb != image.rgb) screens.push_back({image, machine.clockus()});
    });
    machine.run(selfshow::viewermain);
    endus = machine.clockus();
    return screens;
}

// Subtracts rounded boundaries instead of rounding each duration, so the results add up to the
// rounded length of the pass. With steps of 10000, screens at 0, 54000 and 108000 and an end at
// 162000, the boundaries are 0, 5, 11 and 16, giving 5, 6 and 5. No screens give an empty list.
std::vector<uint64_t> steps(const std::vector<Timed>& screens, uint64_t endus, uint64_t stepus)
{
    std::vector<uint64_t> out;
    // Measured from the first screen, so time spent before it does not count. The arithmetic is
    // unsigned: times must not lie before that screen.
    auto boundary = [&](uint64_t us) { return (us - screens[0].atus + stepus / 2) / stepus; };
    for (size_t k = 0; k < screens.size(); ++k)
        out.push_back(boundary(k + 1 < screens.size() ? screens[k + 1].atus : endus) - boundary(screens[k].atus));
    return out;
}

// The assignment holds for this one command only, so a caller may put a cd or ulimit in front. The
// shell splits args, which can therefore carry several switches.
std::string runner(const std::string& args)
{
    return "SELFSHOW_MACHINE= " + testsupport::binary("selfshow-run") + " " + args;
}

// Counts one level only, folders and links included, and throws if the folder cannot be opened.
size_t entries(const std::string& dir)
{
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

// Pictures of different byte counts, or empty ones, score 0 and so fail any positive minimum.
// Width and height are not compared here. If every sample is off by 1 the mean square error is 1
// and the result about 48.1 dB; 40 dB allows an error of about 6.5.
double psnr(const pc::Image& a, const pc::Image& b)
{
    if (a.rgb.size() != b.rgb.size() || a.rgb.empty()) return 0;
    double sum = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) {
        const double e = static_cast<double>(a.rgb[i]) - b.rgb[i];
        sum += e * e;
    }
    // Equal pictures would divide by zero below.
    if (sum == 0) return 1000;
    return 10 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(a.rgb.size())));
}

} // namespace exporttest
