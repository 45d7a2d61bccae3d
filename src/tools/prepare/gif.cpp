// GIF through giflib: the records are read one by one (so that no frame is
// taken into memory before its size is checked) and the frames composed on
// the logical screen as browsers compose them: the screen starts
// transparent, a frame's transparent colour leaves what is under it, and
// after the frame its disposal method leaves it (0, 1), clears its rectangle
// to transparent (2) or brings back what was there before it (3).
#include "tools/prepare/formats.h"

#include <gif_lib.h>

#include <cstring>
#include <memory>

namespace tools::convert {
namespace {

struct Source {
    View in;
    size_t at = 0;
};

int readsource(GifFileType* gif, GifByteType* to, int n)
{
    auto* s = static_cast<Source*>(gif->UserData);
    const size_t k = std::min(static_cast<size_t>(n < 0 ? 0 : n), s->in.size() - s->at);
    std::memcpy(to, s->in.data() + s->at, k);
    s->at += k;
    return static_cast<int>(k);
}

struct Close {
    void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};

std::string gifwhy(int code)
{
    const char* text = GifErrorString(code);
    return std::string("damaged: ") + (text ? text : "unknown error " + std::to_string(code));
}

struct Control {
    int disposal = 0;
    int transparent = -1;
    uint32_t delayms = 0;
};

// One frame's pixels (its own rectangle, rows in display order).
bool readpixels(GifFileType* gif, Bytes& indexes, Report& report)
{
    const GifImageDesc& d = gif->Image;
    const auto w = static_cast<size_t>(d.Width), h = static_cast<size_t>(d.Height);
    indexes.assign(w * h, 0);
    if (!d.Interlace) {
        for (size_t y = 0; y < h; y++)
            if (DGifGetLine(gif, &indexes[y * w], static_cast<int>(w)) != GIF_OK)
                return report.fail(gifwhy(gif->Error));
        return true;
    }
    static const size_t start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; pass++)
        for (size_t y = start[pass]; y < h; y += step[pass])
            if (DGifGetLine(gif, &indexes[y * w], static_cast<int>(w)) != GIF_OK)
                return report.fail(gifwhy(gif->Error));
    return true;
}

} // namespace

bool readgif(View in, Still& still, Movie& movie, Report& report)
{
    Source source{in, 0};
    int error = 0;
    std::unique_ptr<GifFileType, Close> gif(DGifOpen(&source, readsource, &error));
    if (!gif) return report.fail(gifwhy(error));
    const auto sw = static_cast<uint32_t>(gif->SWidth), sh = static_cast<uint32_t>(gif->SHeight);
    if (!report.checksize(sw, sh)) return false;
    const size_t pixels = static_cast<size_t>(sw) * sh;
    Bytes canvas(pixels * 4, 0), saved, indexes;
    Control control;
    uint64_t total = 0;
    bool single = true, anytransparent = false;
    Bytes firstindexes;
    std::vector<Colour> firstpalette;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) != GIF_OK) {
            // A file cut after its last whole frame is shown as it is.
            if (!movie.frames.empty() && source.at == in.size()) break;
            return report.fail(gifwhy(gif->Error));
        }
        if (type == TERMINATE_RECORD_TYPE) break;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) != GIF_OK) return report.fail(gifwhy(gif->Error));
            if (code == GRAPHICS_EXT_FUNC_CODE && block) {
                GraphicsControlBlock gcb{};
                if (DGifExtensionToGCB(static_cast<size_t>(block[0]), block + 1, &gcb) == GIF_OK) {
                    control.disposal = gcb.DisposalMode;
                    control.transparent = gcb.TransparentColor;
                    control.delayms = static_cast<uint32_t>(gcb.DelayTime < 0 ? 0 : gcb.DelayTime) * 10;
                }
            }
            while (block)
                if (DGifGetExtensionNext(gif.get(), &block) != GIF_OK) return report.fail(gifwhy(gif->Error));
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif.get()) != GIF_OK) return report.fail(gifwhy(gif->Error));
        const GifImageDesc& d = gif->Image;
        if (d.Width <= 0 || d.Height <= 0)
            return report.fail("damaged: a frame of " + std::to_string(d.Width) + "x" + std::to_string(d.Height));
        total += pixels;
        if (!report.checksize(static_cast<uint64_t>(d.Width), static_cast<uint64_t>(d.Height)) ||
            !report.checkframes(total, movie.frames.size() + 1, sw, sh))
            return false;
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        if (!map || !map->Colors) return report.fail("damaged: a frame without a colour table");
        if (!readpixels(gif.get(), indexes, report)) return false;

        if (control.disposal == DISPOSE_PREVIOUS) saved = canvas;
        const int n = map->ColorCount;
        const auto fw = static_cast<uint32_t>(d.Width), fh = static_cast<uint32_t>(d.Height);
        for (uint32_t y = 0; y < fh; y++) {
            const uint64_t cy = static_cast<uint64_t>(d.Top) + y;
            if (cy >= sh) break;
            for (uint32_t x = 0; x < fw; x++) {
                const uint64_t cx = static_cast<uint64_t>(d.Left) + x;
                if (cx >= sw) break;
                const int index = indexes[static_cast<size_t>(y) * fw + x];
                if (index == control.transparent) continue;
                uint8_t* p = &canvas[(static_cast<size_t>(cy) * sw + static_cast<size_t>(cx)) * 4];
                if (index < n) {
                    const GifColorType& c = map->Colors[index];
                    p[0] = c.Red, p[1] = c.Green, p[2] = c.Blue;
                } else {
                    p[0] = p[1] = p[2] = 0;
                }
                p[3] = 255;
            }
        }
        if (movie.frames.empty()) {
            // Kept for a single picture: shown in its own colours when it
            // covers the screen without a transparent pixel.
            single = d.Left == 0 && d.Top == 0 && fw == sw && fh == sh;
            for (size_t i = 0; i < indexes.size() && single; i++)
                anytransparent = anytransparent || indexes[i] == control.transparent;
            firstindexes = indexes;
            for (int i = 0; i < n; i++)
                firstpalette.push_back({map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
        }
        movie.frames.push_back(canvas);
        movie.delays.push_back(shownfor(control.delayms));
        if (control.disposal == DISPOSE_BACKGROUND) {
            for (uint32_t y = 0; y < fh && static_cast<uint64_t>(d.Top) + y < sh; y++)
                for (uint32_t x = 0; x < fw && static_cast<uint64_t>(d.Left) + x < sw; x++)
                    std::memset(&canvas[((static_cast<size_t>(d.Top) + y) * sw + static_cast<size_t>(d.Left) + x) * 4],
                                0, 4);
        } else if (control.disposal == DISPOSE_PREVIOUS) {
            canvas = saved;
        }
        control = Control{};
    }
    if (movie.frames.empty()) return report.fail("damaged: no picture in it");
    movie.width = sw;
    movie.height = sh;
    if (movie.frames.size() > 1) return true;

    if (single && !anytransparent) {
        still.kind = Still::Kind::palette;
        still.pixels = std::move(firstindexes);
        still.palette = std::move(firstpalette);
        uint8_t top = 0;
        for (uint8_t i : still.pixels) top = std::max(top, i);
        if (still.palette.size() <= top) still.palette.resize(static_cast<size_t>(top) + 1, Colour{0, 0, 0});
        if (still.palette.size() > 256) still.palette.resize(256);
    } else {
        still.kind = Still::Kind::rgba;
        still.pixels = std::move(movie.frames[0]);
    }
    still.width = sw;
    still.height = sh;
    movie = Movie{};
    dropopaquealpha(still);
    return true;
}

} // namespace tools::convert
