// PNG scanline reconstruction: filters undone a whole row per call, Adam7
// passes spread over their image rows, samples of 1, 2 and 4 bits unpacked,
// and every row stored once (interlaced rows once per pass).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "decoders/pngint.h"
#include "rowstore/rowstore.h"
#include "startup/base/state.h"

namespace selfshow::png {

uint32_t filterbpp = 1;
uint32_t storedbpp = 1;
PixelForm pixelform = PixelForm::asis;

namespace {

struct Adam7Pass {
    uint8_t startrow, startcol, rowstep, colstep;
};
constexpr Adam7Pass adam7[7] = {
    {0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4}, {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1},
};

uint32_t scanlinelen = 0;
uint32_t rowcounter = 0;
uint8_t filtertype = 0;
bool interlaced = false;
bool complete = false;
uint8_t pass = 0;
uint16_t passrow = 0;
uint16_t passwidth = 0;
uint32_t rowbytes = 0;      // imagerowbytes
uint32_t recordbytes = 0;   // rowbytes made even

// ------------------------------------------------------------- layout

void startpass(uint32_t p)
{
    const HeadChunk& h = headchunk;
    for (; p < 7; ++p) {
        const Adam7Pass& a = adam7[p];
        const uint32_t columns = (h.width + a.colstep - a.startcol - 1) / a.colstep;
        if (columns == 0 || a.startrow >= h.height)
            continue;           // an empty pass takes no bytes
        pass = uint8_t(p);
        passrow = a.startrow;
        passwidth = uint16_t(columns);
        scanlinelen = scanlinebytes(columns);
        rowcounter = 0;
        return;
    }
    complete = true;
    rowcounter = vs.imageheight();
}

// Pixel k of the pass goes to column startcol + k * colstep of the image row.
void spreadpixels(const uint8_t* src, uint8_t* row)
{
    const Adam7Pass& a = adam7[pass];
    const uint32_t step = a.colstep * storedbpp;
    uint8_t* dst = row + a.startcol * storedbpp;
    switch (storedbpp) {
    case 1:
        for (uint32_t k = 0; k < passwidth; ++k, dst += step)
            *dst = src[k];
        break;
    case 3:
        for (uint32_t k = 0; k < passwidth; ++k, dst += step, src += 3) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
        }
        break;
    default:
        for (uint32_t k = 0; k < passwidth; ++k, dst += step, src += storedbpp)
            std::memcpy(dst, src, storedbpp);
        break;
    }
}

void processrow(const uint8_t* src)
{
    uint8_t* const cur = currow;
    if (vs.ignorefilters) {
        std::memcpy(cur, src, scanlinelen);
    } else {
        if (rowcounter == 0)    // the first scanline of the image or of a pass
            std::memset(prevrow, 0, scanlinelen);
        unfilterrow(filtertype, src, prevrow, cur, scanlinelen, filterbpp);
    }

    // The previous scanline is no longer needed: it takes the stored form.
    const uint8_t* stored = cur;
    const uint32_t pixels = interlaced ? passwidth : headchunk.width;
    if (conversionneeded()) {
        convertpixels(cur, prevrow, pixels);
        if (!interlaced)
            std::memset(prevrow + rowbytes, 0, recordbytes - rowbytes);
        stored = prevrow;
    }

    if (!interlaced) {
        putrow(vs.imagerows, uint16_t(rowcounter), stored);
        if (++rowcounter == vs.imageheight())
            complete = true;
    } else {
        // Rows of the last pass hold every column: nothing to read back.
        if (pass != 6)
            getrow(vs.imagerows, passrow, unpackrow);
        spreadpixels(stored, unpackrow);
        putrow(vs.imagerows, passrow, unpackrow);
        ++rowcounter;
        passrow = uint16_t(passrow + adam7[pass].rowstep);
        if (passrow >= headchunk.height)
            startpass(pass + 1u);
    }

    if (!vs.ignorefilters)
        std::swap(currow, prevrow);
}

} // namespace

uint32_t scanlinebytes(uint32_t n)
{
    const uint32_t depth = headchunk.bitdepth;
    if (depth >= 8)
        return n * filterbpp;
    const uint32_t perbyte = 8 / depth;
    return n / perbyte + (n % perbyte != 0 ? 1 : 0);
}

uint32_t setuprowlayout()
{
    const HeadChunk& h = headchunk;
    const bool alpha = h.colortype == 6;
    if (h.bitdepth < 8) {
        pixelform = PixelForm::packed;
        filterbpp = storedbpp = 1;
    } else if (h.colortype == 2 || h.colortype == 6) {
        storedbpp = alpha ? 4 : 3;
        if (h.bitdepth == 16) {
            pixelform = PixelForm::truecolour16;
            filterbpp = storedbpp * 2;
        } else {
            pixelform = PixelForm::truecolour;
            filterbpp = storedbpp;
        }
    } else if (h.colortype == 0) {
        pixelform = h.bitdepth == 16 ? PixelForm::asis : PixelForm::grey;
        filterbpp = storedbpp = h.bitdepth == 16 ? 2 : 1;
    } else {
        pixelform = PixelForm::asis;
        filterbpp = storedbpp = 1;
    }
    rowbytes = vs.imagerowbytes;
    recordbytes = rowbytes + (rowbytes & 1);

    interlaced = h.interlace == 1;
    complete = false;
    rowcounter = 0;
    filtertype = 0;
    pass = 0;
    passrow = 0;
    passwidth = 0;
    if (interlaced)
        startpass(0);
    else
        scanlinelen = scanlinebytes(h.width);
    return scanlinebytes(h.width);
}

size_t processrows(const uint8_t* data, size_t count)
{
    size_t pos = 0;
    while (!complete && count - pos > scanlinelen) {
        const uint32_t length = scanlinelen;     // the row may start the next pass
        filtertype = data[pos++];
        processrow(data + pos);
        pos += length;
    }
    return complete ? count : pos;      // bytes after the last row are dropped
}

} // namespace selfshow::png
