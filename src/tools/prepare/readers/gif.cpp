// GIF through giflib: the records are read one by one (so that no frame is
// taken into memory before its size is checked) and the frames composed on
// the logical screen as browsers compose them: the screen starts
// transparent, a frame's transparent colour leaves what is under it, and
// after the frame its disposal method leaves it (0, 1), clears its rectangle
// to transparent (2) or brings back what was there before it (3).
#include "tools/prepare/readers/readers.h"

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

// The rows of a frame in the order its data holds them.
template <typename Row> bool eachrow(const GifImageDesc& d, Row&& row)
{
    const auto h = static_cast<size_t>(d.Height);
    static const size_t start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int pass = d.Interlace ? 0 : 3; pass < 4; pass++)
        for (size_t y = d.Interlace ? start[pass] : 0; y < h; y += d.Interlace ? step[pass] : 1)
            if (!row(y)) return false;
    return true;
}

// How many of the frame's rows are decoded: up to the last one on the
// logical screen, of `visible` from its top (what lies beyond the screen
// is not drawn, so the data after it is passed over undecoded).
uint64_t rowstodecode(const GifImageDesc& d, uint64_t visible)
{
    uint64_t rows = 0, left = visible;
    eachrow(d, [&](size_t y) {
        if (left == 0) return false;
        rows++;
        if (y < visible) left--;
        return true;
    });
    return rows;
}

// One frame's pixels on the screen (its own rectangle, the `visible` rows
// from its top, in display order); the rest of its data passed over.
bool readpixels(GifFileType* gif, uint64_t visible, Bytes& indexes, Report& report)
{
    const GifImageDesc& d = gif->Image;
    const auto w = static_cast<size_t>(d.Width);
    indexes.assign(w * visible, 0);
    Bytes offscreen;
    uint64_t left = visible;
    const bool read = eachrow(d, [&](size_t y) {
        if (left == 0) return false;
        uint8_t* to = y < visible ? &indexes[y * w] : (offscreen.resize(w), offscreen.data());
        if (y < visible) left--;
        return DGifGetLine(gif, to, static_cast<int>(w)) == GIF_OK;
    });
    if (!read && left > 0) return report.fail(gifwhy(gif->Error));
    if (left == 0 && visible < static_cast<uint64_t>(d.Height)) {
        GifByteType* block = nullptr;
        int codesize = 0;
        if (DGifGetCode(gif, &codesize, &block) != GIF_OK) return report.fail(gifwhy(gif->Error));
        while (block)
            if (DGifGetCodeNext(gif, &block) != GIF_OK) return report.fail(gifwhy(gif->Error));
    }
    return true;
}

// The logical screen as the frames leave it, and what the first frame was,
// for a file of one picture.
struct Screen {
    uint32_t width = 0, height = 0;
    Bytes canvas, saved, indexes;
    Control control;
    uint64_t total = 0;
    bool single = true, anytransparent = false;
    Bytes firstindexes;
    std::vector<Colour> firstpalette;
};

// A graphics control extension sets what the next frame is drawn with; every
// other extension is passed over.
bool readextension(GifFileType* gif, Control& control, Report& report)
{
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) != GIF_OK) return report.fail(gifwhy(gif->Error));
    if (code == GRAPHICS_EXT_FUNC_CODE && block) {
        GraphicsControlBlock gcb{};
        if (DGifExtensionToGCB(static_cast<size_t>(block[0]), block + 1, &gcb) == GIF_OK) {
            control.disposal = gcb.DisposalMode;
            control.transparent = gcb.TransparentColor;
            control.delayms = static_cast<uint32_t>(gcb.DelayTime < 0 ? 0 : gcb.DelayTime) * 10;
        }
    }
    while (block)
        if (DGifGetExtensionNext(gif, &block) != GIF_OK) return report.fail(gifwhy(gif->Error));
    return true;
}

// The frame's pixels over the screen, its transparent colour leaving what
// is under it; the parts outside the screen are not drawn.
void draw(Screen& screen, const GifImageDesc& d, const ColorMapObject& map)
{
    const auto fw = static_cast<uint32_t>(d.Width);
    const auto fh = static_cast<uint32_t>(screen.indexes.size() / fw);
    for (uint32_t y = 0; y < fh; y++) {
        const uint64_t cy = static_cast<uint64_t>(d.Top) + y;
        if (cy >= screen.height) break;
        for (uint32_t x = 0; x < fw; x++) {
            const uint64_t cx = static_cast<uint64_t>(d.Left) + x;
            if (cx >= screen.width) break;
            const int index = screen.indexes[static_cast<size_t>(y) * fw + x];
            if (index == screen.control.transparent) continue;
            uint8_t* p = &screen.canvas[(static_cast<size_t>(cy) * screen.width + static_cast<size_t>(cx)) * 4];
            if (index < map.ColorCount) {
                const GifColorType& c = map.Colors[index];
                p[0] = c.Red, p[1] = c.Green, p[2] = c.Blue;
            } else {
                p[0] = p[1] = p[2] = 0;
            }
            p[3] = 255;
        }
    }
}

// The first frame is kept for a file of one picture: shown in its own
// colours when it covers the screen without a transparent pixel.
void keepfirst(Screen& screen, const GifImageDesc& d, const ColorMapObject& map)
{
    screen.single = d.Left == 0 && d.Top == 0 && static_cast<uint32_t>(d.Width) == screen.width &&
        static_cast<uint32_t>(d.Height) == screen.height;
    for (size_t i = 0; i < screen.indexes.size() && screen.single; i++)
        screen.anytransparent = screen.anytransparent || screen.indexes[i] == screen.control.transparent;
    screen.firstindexes = screen.indexes;
    for (int i = 0; i < map.ColorCount; i++)
        screen.firstpalette.push_back({map.Colors[i].Red, map.Colors[i].Green, map.Colors[i].Blue});
}

// What the frame's disposal method leaves for the next one.
void dispose(Screen& screen, const GifImageDesc& d)
{
    if (screen.control.disposal == DISPOSE_BACKGROUND) {
        const auto fw = static_cast<uint32_t>(d.Width), fh = static_cast<uint32_t>(d.Height);
        for (uint32_t y = 0; y < fh && static_cast<uint64_t>(d.Top) + y < screen.height; y++)
            for (uint32_t x = 0; x < fw && static_cast<uint64_t>(d.Left) + x < screen.width; x++)
                std::memset(
                    &screen.canvas[((static_cast<size_t>(d.Top) + y) * screen.width + static_cast<size_t>(d.Left) + x) *
                                   4],
                    0, 4);
    } else if (screen.control.disposal == DISPOSE_PREVIOUS) {
        screen.canvas = screen.saved;
    }
    screen.control = Control{};
}

// One image record: checked before its pixels are taken, then composed.
// Each frame counts the screen it is composed on, or the pixels decoded
// for it when they are more (a frame wider than the screen).
bool readframe(GifFileType* gif, Screen& screen, Movie& movie, Report& report)
{
    if (DGifGetImageDesc(gif) != GIF_OK) return report.fail(gifwhy(gif->Error));
    // giflib keeps a record of every image it has read, its array grown by
    // one each time; this reader keeps what it needs itself.
    GifFreeSavedImages(gif);
    gif->ImageCount = 0;
    const GifImageDesc& d = gif->Image;
    if (d.Width <= 0 || d.Height <= 0)
        return report.fail("damaged: a frame of " + std::to_string(d.Width) + "x" + std::to_string(d.Height));
    const auto top = static_cast<uint64_t>(d.Top), left = static_cast<uint64_t>(d.Left);
    const uint64_t visible = top >= screen.height || left >= screen.width
        ? 0
        : std::min<uint64_t>(static_cast<uint64_t>(d.Height), screen.height - top);
    const uint64_t decoded = rowstodecode(d, visible) * static_cast<uint64_t>(d.Width);
    const uint64_t area = static_cast<uint64_t>(screen.width) * screen.height;
    screen.total += std::max(area, decoded);
    if (decoded > area && screen.total > report.maxpixels)
        return report.fail("too much to decode: frames of " + std::to_string(d.Width) + "x" + std::to_string(d.Height) +
                           " on a screen of " + std::to_string(screen.width) + "x" + std::to_string(screen.height) +
                           " (at most " + std::to_string(report.maxpixels / 1000000) + " megapixels in all)");
    if (!report.checkframes(screen.total, movie.frames.size() + 1, screen.width, screen.height)) return false;
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map || !map->Colors) return report.fail("damaged: a frame without a colour table");
    if (!readpixels(gif, visible, screen.indexes, report)) return false;

    if (screen.control.disposal == DISPOSE_PREVIOUS) screen.saved = screen.canvas;
    draw(screen, d, *map);
    if (movie.frames.empty()) keepfirst(screen, d, *map);
    movie.frames.push_back(screen.canvas);
    movie.delays.push_back(shownfor(screen.control.delayms));
    dispose(screen, d);
    return true;
}

// A file of one picture: a palette picture when its first frame allows it.
void tostill(Screen& screen, Still& still, Movie& movie)
{
    if (screen.single && !screen.anytransparent) {
        still.kind = Still::Kind::palette;
        still.pixels = std::move(screen.firstindexes);
        still.palette = std::move(screen.firstpalette);
        uint8_t top = 0;
        for (uint8_t i : still.pixels) top = std::max(top, i);
        if (still.palette.size() <= top) still.palette.resize(static_cast<size_t>(top) + 1, Colour{0, 0, 0});
        if (still.palette.size() > 256) still.palette.resize(256);
    } else {
        still.kind = Still::Kind::rgba;
        still.pixels = std::move(movie.frames[0]);
    }
    still.width = screen.width;
    still.height = screen.height;
    movie = Movie{};
}

} // namespace

bool readgif(View in, Still& still, Movie& movie, Report& report)
{
    Source source{in, 0};
    int error = 0;
    std::unique_ptr<GifFileType, Close> gif(DGifOpen(&source, readsource, &error));
    if (!gif) return report.fail(gifwhy(error));
    Screen screen;
    screen.width = static_cast<uint32_t>(gif->SWidth);
    screen.height = static_cast<uint32_t>(gif->SHeight);
    if (!report.checksize(screen.width, screen.height)) return false;
    screen.canvas.assign(static_cast<size_t>(screen.width) * screen.height * 4, 0);
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) != GIF_OK) {
            // A file cut after its last whole frame is shown as it is.
            if (!movie.frames.empty() && source.at == in.size()) break;
            return report.fail(gifwhy(gif->Error));
        }
        if (type == TERMINATE_RECORD_TYPE) break;
        if (type == EXTENSION_RECORD_TYPE && !readextension(gif.get(), screen.control, report)) return false;
        if (type == IMAGE_DESC_RECORD_TYPE && !readframe(gif.get(), screen, movie, report)) return false;
    }
    if (movie.frames.empty()) return report.fail("damaged: no picture in it");
    movie.width = screen.width;
    movie.height = screen.height;
    if (movie.frames.size() == 1) tostill(screen, still, movie);
    return true;
}

} // namespace tools::convert
