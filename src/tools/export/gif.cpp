// The GIF writer, through giflib.
//
// Every frame is the smallest rectangle in which the screen changed, left in
// place for the next one, with the pixels that did not change transparent.
// Its colours are exact wherever the changed pixels hold at most 255
// colours (one entry stays for transparency), or the rectangle at most 256:
// in the global palette (the colours of the whole pass when a first pass
// finds at most 255, else those of the first screen) when they are all
// there and a table of their own would not save more than it costs, else
// in a local palette of just those colours, whose smaller codes compress
// better.  A rectangle of more colours (a true-colour screen) is quantised.
//
// The frames are encoded on several threads, each by a giflib writer of its
// own into memory, and their bytes follow the file's header in order.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "tools/export/colours.h"
#include "tools/export/exportimpl.h"

namespace tools::exporting {

namespace {

struct Palette {
    std::vector<uint32_t> colours; // 0xRRGGBB
    Colours index;                 // colour -> entry
    int bits = 0;                  // table of 2^bits entries
    int transparent = -1;          // a free entry, -1: none
};

int bitsfor(size_t entries)
{
    int bits = 1;
    while ((static_cast<size_t>(1) << bits) < entries) ++bits;
    return bits;
}

// A giflib colour table of 2^bits entries, the colours first, black after.
ColorMapObject* colourmap(const std::vector<uint32_t>& colours, int bits)
{
    ColorMapObject* map = GifMakeMapObject(1 << bits, nullptr);
    if (!map) return nullptr;
    for (size_t i = 0; i < colours.size(); ++i)
        map->Colors[i] = GifColorType{static_cast<GifByteType>(colours[i] >> 16),
                                      static_cast<GifByteType>(colours[i] >> 8), static_cast<GifByteType>(colours[i])};
    return map;
}

struct MapFree {
    void operator()(ColorMapObject* m) const { GifFreeMapObject(m); }
};
using Map = std::unique_ptr<ColorMapObject, MapFree>;

int appendbytes(GifFileType* gif, const GifByteType* data, int size)
{
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + size);
    return size;
}

int tofile(GifFileType* gif, const GifByteType* data, int size)
{
    return put(*static_cast<const Put*>(gif->UserData), data, static_cast<size_t>(size)) ? size : 0;
}

std::string giferror(int code)
{
    const char* text = GifErrorString(code);
    return std::string("giflib: ") + (text ? text : "error " + std::to_string(code));
}

// A frame's bytes for the file, its control extension and its image as
// giflib writes them; empty with `error` when it failed.
struct Written {
    Bytes bytes;
    bool quantised = false; // its colours were quantised
    std::string error;
};

// One frame for the file.
struct FrameJob {
    Frame before, after; // before: null for the first
    uint64_t steps = 0;
    std::shared_ptr<const Palette> global;

    Written operator()() const;
};

Written FrameJob::operator()() const
{
    const uint32_t width = after->width, height = after->height;
    Rect r = before ? changed(*before, *after) : Rect{0, 0, width, height};
    if (r.width == 0) r = Rect{0, 0, 1, 1}; // the screen again: one pixel, left as it is
    const size_t pixels = static_cast<size_t>(r.width) * r.height;
    Bytes indices(pixels);

    // The colours of the changed pixels.
    Colours seen;
    size_t changedpixels = 0;
    const bool fits = changedcolours(before.get(), *after, r, 255, seen, changedpixels);
    std::vector<uint32_t> colours;
    int bits = 0, transparent = -1;
    bool local = true, quantised = false;
    if (fits) {
        // transparent where unchanged, in the global palette or a local one
        const size_t n = seen.size();
        bool inglobal = global && global->transparent >= 0;
        for (size_t k = 0; k < n && inglobal; ++k) inglobal = global->index.find(seen.list()[k]) >= 0;
        const int localbits = bitsfor(n + 1);
        local = !inglobal ||
            (localbits < global->bits &&
             changedpixels * static_cast<size_t>(global->bits - localbits) / 16 >
                 (static_cast<size_t>(3) << localbits));
        if (local) {
            colours = seen.list();
            bits = localbits;
            transparent = static_cast<int>(n);
        } else {
            bits = global->bits;
            transparent = global->transparent;
        }
        paletteindices(before.get(), *after, r, local ? seen : global->index, static_cast<uint8_t>(transparent),
                       indices.data());
    } else {
        // every pixel of the rectangle: exact when it holds at most 256
        // colours, else quantised with the unchanged pixels transparent
        Colours all;
        size_t count = 0;
        const bool allfit = changedcolours(nullptr, *after, r, 256, all, count);
        if (allfit) {
            paletteindices(nullptr, *after, r, all, 0, indices.data());
            colours = all.list();
            bits = bitsfor(colours.size());
        } else {
            Bytes rgba(pixels * 4);
            for (uint32_t y = 0; y < r.height; ++y) {
                const size_t at = (static_cast<size_t>(r.y) + y) * width + r.x;
                const uint8_t* p = after->rgb.data() + at * 3;
                const uint8_t* o = before ? before->rgb.data() + at * 3 : nullptr;
                uint8_t* d = rgba.data() + static_cast<size_t>(y) * r.width * 4;
                for (uint32_t x = 0; x < r.width; ++x, p += 3, d += 4) {
                    std::memcpy(d, p, 3);
                    d[3] = o && std::memcmp(p, o + 3 * x, 3) == 0 ? 0 : 255;
                }
            }
            Quantised q;
            if (!quantise(rgba.data(), r.width, r.height, q))
                return {{}, false, "libimagequant could not quantise a frame"};
            indices = std::move(q.indices);
            for (const auto& c : q.palette)
                colours.push_back(static_cast<uint32_t>(c[0]) << 16 | static_cast<uint32_t>(c[1]) << 8 | c[2]);
            bits = bitsfor(colours.size());
            transparent = q.transparent;
            quantised = true;
        }
    }

    // giflib writes the frame into memory after a screen descriptor of its
    // own, which is cut off again.
    Bytes written;
    int code = 0;
    GifFileType* gif = EGifOpen(&written, appendbytes, &code);
    if (!gif) return {{}, false, giferror(code)};
    const Map globalmap(global && !local ? colourmap(global->colours, global->bits) : nullptr);
    const Map localmap(local ? colourmap(colours, bits) : nullptr);
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSE_DO_NOT;
    gcb.DelayTime = static_cast<int>(steps);
    gcb.TransparentColor = transparent >= 0 ? transparent : NO_TRANSPARENT_COLOR;
    GifByteType control[4];
    EGifGCBToExtension(&gcb, control);
    bool ok = (localmap || globalmap) &&
        EGifPutScreenDesc(gif, static_cast<int>(width), static_cast<int>(height), 8, 0, globalmap.get()) == GIF_OK &&
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_OK &&
        EGifPutImageDesc(gif, static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width),
                         static_cast<int>(r.height), false, localmap.get()) == GIF_OK;
    for (uint32_t y = 0; y < r.height && ok; ++y)
        ok = EGifPutLine(gif, indices.data() + static_cast<size_t>(y) * r.width, static_cast<int>(r.width)) == GIF_OK;
    if (!ok) code = gif->Error;
    if (EGifCloseFile(gif, &code) != GIF_OK) ok = false;
    if (!ok) return {{}, false, giferror(code)};
    // the header, the screen descriptor and its table; the trailer
    size_t skip = 13;
    if (written.size() > 10 && (written[10] & 0x80)) skip += static_cast<size_t>(3) << ((written[10] & 7) + 1);
    if (written.size() <= skip + 1) return {{}, false, "giflib wrote no frame"};
    return {Bytes(written.begin() + static_cast<ptrdiff_t>(skip), written.end() - 1), quantised, ""};
}

class GifEncoder final : public Encoder {
public:
    GifEncoder(const Put& out, const Target& target)
        : out_(out), target_(target), ordered_([this](Written& w) { return put(w); })
    {}
    ~GifEncoder() override
    {
        if (gif_) EGifCloseFile(gif_, nullptr);
    }

    bool frame(const Frame& image, uint64_t steps) override
    {
        if (!gif_ && !begin(*image)) return false;
        ++frames_;
        if (steps <= 1) ++short_;
        const FrameJob job{last_, image, steps, global_};
        last_ = image;
        return ordered_.add(job) || fail();
    }

    bool finish() override
    {
        if (!ordered_.finish()) return fail();
        int code = 0;
        GifFileType* gif = gif_;
        gif_ = nullptr;
        if (!gif || EGifCloseFile(gif, &code) != GIF_OK) {
            error = giferror(code);
            return false;
        }
        if (quantised_ > 0)
            notes.push_back("GIF holds 256 colours a frame: " + std::to_string(quantised_) + " frame" +
                            (quantised_ == 1 ? " of more was" : "s of more were") +
                            " quantised (libimagequant); .png, .webp and .mp4 keep every colour");
        if (short_ > 0 && frames_ > 1)
            notes.push_back(std::to_string(short_) + " frame" + (short_ == 1 ? " stays" : "s stay") +
                            " 10 ms, which browsers show for 100 ms");
        return true;
    }

private:
    bool fail()
    {
        if (error.empty()) error = "the file could not be written";
        return false;
    }

    // The frames' bytes in order.
    bool put(const Written& w)
    {
        if (w.bytes.empty()) error = w.error;
        quantised_ += w.quantised;
        return !w.bytes.empty() && exporting::put(out_, w.bytes.data(), w.bytes.size());
    }

    // The header, the global palette (every colour of the pass when there are
    // at most 255, else the first screen's when it has at most 255), and the
    // loop count.
    bool begin(const pc::Image& first)
    {
        auto global = std::make_shared<Palette>();
        size_t pixels = 0;
        const bool fits = target_.colours
            ? (global->index = *target_.colours, true)
            : changedcolours(nullptr, first, Rect{0, 0, first.width, first.height}, 255, global->index, pixels);
        int code = 0;
        gif_ = EGifOpen(const_cast<Put*>(&out_), tofile, &code);
        if (!gif_) {
            error = giferror(code);
            return false;
        }
        EGifSetGifVersion(gif_, true);
        Map map;
        if (fits) {
            global->colours = global->index.list();
            global->bits = bitsfor(global->colours.size() + 1);
            global->transparent = static_cast<int>(global->colours.size());
            map.reset(colourmap(global->colours, global->bits));
            global_ = global;
        }
        bool ok = EGifPutScreenDesc(gif_, first.width, first.height, 8, 0, map.get()) == GIF_OK;
        if (ok && target_.plays != 1) {
            // NETSCAPE2.0: the times the animation is repeated after the first, 0 forever
            const uint32_t repeats = target_.plays == 0 ? 0 : std::min<uint32_t>(target_.plays - 1, 65535);
            const GifByteType loop[3] = {1, static_cast<GifByteType>(repeats), static_cast<GifByteType>(repeats >> 8)};
            ok = EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
                EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0") == GIF_OK &&
                EGifPutExtensionBlock(gif_, 3, loop) == GIF_OK && EGifPutExtensionTrailer(gif_) == GIF_OK;
        }
        if (!ok) error = giferror(gif_->Error);
        return ok;
    }

    const Put& out_;
    Target target_;
    GifFileType* gif_ = nullptr;
    std::shared_ptr<const Palette> global_;
    Frame last_;
    uint32_t frames_ = 0, short_ = 0, quantised_ = 0;
    Ordered<Written> ordered_;
};

} // namespace

std::unique_ptr<Encoder> gifencoder(const Put& out, const Target& target)
{
    return std::make_unique<GifEncoder>(out, target);
}

} // namespace tools::exporting
