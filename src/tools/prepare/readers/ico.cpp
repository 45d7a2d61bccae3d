// ICO and CUR, our own reader of the directory: the largest entry (by its
// pixels, then its depth) is read, a PNG through the PNG reader, a bitmap
// (with its AND mask for transparency) through the BMP reader.
#include "base/formats.h"
#include "tools/prepare/readers/readers.h"

#include <cstdlib>
#include <cstring>

namespace tools::convert {
namespace {

struct Entry {
    View data;
    bool png = false;
    uint64_t width = 0, height = 0, bits = 0;
};

// The size an entry's own data give (its directory's bytes may say 0 for
// 256, or be wrong); false when they are not a picture.
bool lookat(Entry& e)
{
    const View d = e.data;
    if (d.size() >= 24 && std::memcmp(d.data(), selfshow::pngsignature.data(), 8) == 0) {
        e.png = true;
        e.width = be32(&d[16]);
        e.height = be32(&d[20]);
        e.bits = d.size() > 25 ? d[24] * (d[25] == 6 ? 4u : d[25] == 2 ? 3u : 1u) : 0;
        return true;
    }
    if (d.size() < 16) return false;
    const uint32_t hs = le32(&d[0]);
    if (hs == 12) {
        e.width = le16(&d[4]);
        e.height = le16(&d[6]) / 2;
        e.bits = le16(&d[10]);
    } else if (hs >= 40 && d.size() >= 16) {
        e.width = le32(&d[4]);
        e.height = static_cast<uint32_t>(std::abs(static_cast<int64_t>(static_cast<int32_t>(le32(&d[8]))))) / 2;
        e.bits = le16(&d[14]);
    } else {
        return false;
    }
    return true;
}

} // namespace

bool readico(View in, Still& out, Report& report)
{
    if (in.size() < 6) return report.fail("damaged: the header is cut short");
    const uint32_t count = le16(&in[4]);
    if (count == 0) return report.fail("damaged: no pictures in it");
    if (in.size() < 6 + 16 * static_cast<size_t>(count)) return report.fail("damaged: the directory is cut short");
    Entry best;
    bool found = false;
    uint32_t outside = 0; // entries whose data lie beyond the end of the file
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t* d = &in[6 + 16 * static_cast<size_t>(i)];
        const uint32_t size = le32(d + 8), offset = le32(d + 12);
        if (offset >= in.size() || size > in.size() - offset) {
            outside++;
            continue;
        }
        Entry e;
        e.data = in.subspan(offset, size);
        if (!lookat(e)) continue;
        const uint64_t pixels = e.width * e.height, bestpixels = best.width * best.height;
        if (!found || pixels > bestpixels || (pixels == bestpixels && e.bits > best.bits)) {
            best = e;
            found = true;
        }
    }
    if (!found) return report.fail("damaged: none of its " + std::to_string(count) + " pictures can be read");
    if (!report.checksize(best.width, best.height)) return false;
    const bool read = best.png ? readpng(best.data, out, report)
                               : readdib(best.data, static_cast<uint32_t>(best.height), out, report);
    if (!read) return false;
    if (outside > 0)
        report.notes.push_back("warning: " + std::to_string(outside) + " of its " + std::to_string(count) +
                               " pictures lie beyond the end of the file (cut short?)");
    if (count > 1)
        report.notes.push_back("shows the largest of its " + std::to_string(count) + " pictures (" +
                               sizetext(out.width, out.height) + ")");
    return true;
}

} // namespace tools::convert
