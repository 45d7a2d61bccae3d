// PNG scanline reconstruction: filters undone a whole row per call, Adam7
// passes spread over their image rows, samples of 1, 2 and 4 bits unpacked,
// and every row stored once (interlaced rows once per pass).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/formats.h"
#include "base/state.h"
#include "decoders/pngint.h"
#include "rowstore/rowstore.h"

namespace selfshow::png {

namespace {

// Bytes of a scanline of n pixels.
uint32_t scanlinebytes(const Decoder& d, uint32_t n)
{
    const uint32_t depth = d.head.bitdepth;
    if (depth >= 8) return n * d.rows.filterbpp;
    const uint32_t perbyte = 8 / depth;
    return n / perbyte + (n % perbyte != 0 ? 1 : 0);
}

// ------------------------------------------------------------- layout

// The pixels in each scanline of pass a, 0 for a pass without pixels (it
// takes no bytes of the data).
uint32_t passcolumns(const HeadChunk& h, const Adam7Pass& a)
{
    if (a.startrow >= h.height) return 0;
    return (h.width + a.colstep - a.startcol - 1) / a.colstep;
}

// The first pass from p on that has pixels; after the last one the image is
// complete.
void startpass(Decoder& d, uint32_t p)
{
    const HeadChunk& h = d.head;
    RowState& r = d.rows;
    for (; p < 7; ++p) {
        const Adam7Pass& a = adam7passes[p];
        const uint32_t columns = passcolumns(h, a);
        if (columns == 0) continue;
        r.pass = static_cast<uint8_t>(p);
        r.passrow = a.startrow;
        r.passwidth = static_cast<uint16_t>(columns);
        r.scanlinelen = scanlinebytes(d, columns);
        r.rowcounter = 0;
        return;
    }
    r.complete = true;
    r.rowcounter = vs.imageheight();
}

// Pixel k of the pass goes to column startcol + k * colstep of the image row.
void spreadpixels(const RowState& r, const uint8_t* src, uint8_t* row)
{
    const Adam7Pass& a = adam7passes[r.pass];
    const uint32_t bpp = r.storedbpp;
    const uint32_t step = a.colstep * bpp;
    uint8_t* dst = row + a.startcol * bpp;
    switch (bpp) {
    case 1:
        for (uint32_t k = 0; k < r.passwidth; ++k, dst += step) *dst = src[k];
        break;
    case 3:
        for (uint32_t k = 0; k < r.passwidth; ++k, dst += step, src += 3) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
        }
        break;
    default:
        for (uint32_t k = 0; k < r.passwidth; ++k, dst += step, src += bpp) std::memcpy(dst, src, bpp);
        break;
    }
}

// The stored row of a plain image, or of an interlaced one the row of the
// pass with its pixels spread over the image row.
void storerow(Decoder& d, const uint8_t* stored)
{
    RowState& r = d.rows;
    if (!r.interlaced) {
        if (r.records)
            std::memcpy(r.records + static_cast<size_t>(r.rowcounter) * d.recordsize, stored, d.recordsize);
        else
            putrow(vs.imagerows, static_cast<uint16_t>(r.rowcounter), stored);
        if (++r.rowcounter == vs.imageheight()) r.complete = true;
        return;
    }
    // The first pass and those that start below row 0 reach rows no pass
    // has written: those hold zeros, and reading them back would only make
    // the host map their pages twice.  (Stored by a second thread, the row
    // takes the pixels where it lies.)
    const Adam7Pass& a = adam7passes[r.pass];
    const bool fresh = r.pass == 0 || a.startrow != 0;
    if (r.records) {
        uint8_t* row = r.records + static_cast<size_t>(r.passrow) * d.recordsize;
        if (fresh) std::memset(row, 0, d.recordsize);
        spreadpixels(r, stored, row);
    } else {
        if (fresh)
            std::memset(r.unpackrow, 0, d.recordsize);
        else
            getrow(vs.imagerows, r.passrow, r.unpackrow);
        spreadpixels(r, stored, r.unpackrow);
        putrow(vs.imagerows, r.passrow, r.unpackrow);
    }
    ++r.rowcounter;
    r.passrow = static_cast<uint16_t>(r.passrow + a.rowstep);
    if (r.passrow >= d.head.height) startpass(d, r.pass + 1u);
}

void processrow(Decoder& d, const uint8_t* src)
{
    RowState& r = d.rows;
    uint8_t* const cur = r.currow;
    if (vs.ignorefilters) {
        std::memcpy(cur, src, r.scanlinelen);
    } else {
        if (r.rowcounter == 0) // the first scanline of the image or of a pass
            std::memset(r.prevrow, 0, r.scanlinelen);
        unfilterrow(r.filtertype, src, r.prevrow, cur, r.scanlinelen, r.filterbpp);
    }

    // The previous scanline is no longer needed: it takes the stored form.
    const uint8_t* stored = cur;
    if (conversionneeded(d)) {
        convertpixels(d, cur, r.prevrow, r.interlaced ? r.passwidth : d.head.width);
        if (!r.interlaced) std::memset(r.prevrow + r.rowbytes, 0, d.recordsize - r.rowbytes);
        stored = r.prevrow;
    }
    storerow(d, stored);

    if (!vs.ignorefilters) std::swap(r.currow, r.prevrow);
}

// The pixel form and the pixel sizes of the image.
void setpixelform(Decoder& d)
{
    const HeadChunk& h = d.head;
    RowState& r = d.rows;
    if (h.bitdepth < 8) {
        r.pixelform = PixelForm::packed;
        r.filterbpp = r.storedbpp = 1;
    } else if (h.colortype == 2 || h.colortype == 6) {
        r.storedbpp = h.colortype == 6 ? 4 : 3;
        if (h.bitdepth == 16) {
            r.pixelform = PixelForm::truecolour16;
            r.filterbpp = r.storedbpp * 2;
        } else {
            r.pixelform = PixelForm::truecolour;
            r.filterbpp = r.storedbpp;
        }
    } else if (h.colortype == 0) {
        r.pixelform = h.bitdepth == 16 ? PixelForm::asis : PixelForm::grey;
        r.filterbpp = r.storedbpp = h.bitdepth == 16 ? 2 : 1;
    } else {
        r.pixelform = PixelForm::asis;
        r.filterbpp = r.storedbpp = 1;
    }
}

} // namespace

uint32_t setuprowlayout(Decoder& d)
{
    RowState& r = d.rows;
    setpixelform(d);
    r.rowbytes = vs.imagerowbytes;
    r.interlaced = d.head.interlace == 1;
    r.complete = false;
    r.rowcounter = 0;
    r.filtertype = 0;
    r.pass = 0;
    r.passrow = 0;
    r.passwidth = 0;
    if (r.interlaced)
        startpass(d, 0);
    else
        r.scanlinelen = scanlinebytes(d, d.head.width);
    return scanlinebytes(d, d.head.width);
}

std::vector<ScanlineRun> scanlineruns(const Decoder& d)
{
    const HeadChunk& h = d.head;
    std::vector<ScanlineRun> runs;
    if (h.interlace != 1) {
        runs.push_back({h.height, scanlinebytes(d, h.width) + 1});
        return runs;
    }
    for (const Adam7Pass& a : adam7passes) {
        const uint32_t columns = passcolumns(h, a);
        if (columns == 0) continue;
        runs.push_back({(h.height - a.startrow + a.rowstep - 1) / a.rowstep, scanlinebytes(d, columns) + 1});
    }
    return runs;
}

size_t processrows(Decoder& d, const uint8_t* data, size_t count)
{
    RowState& r = d.rows;
    size_t pos = 0;
    while (!r.complete && count - pos > r.scanlinelen) {
        const uint32_t length = r.scanlinelen; // the row may start the next pass
        r.filtertype = data[pos++];
        processrow(d, data + pos);
        pos += length;
    }
    return r.complete ? count : pos; // bytes after the last row are dropped
}

} // namespace selfshow::png
