// Inside the PNG decoder: its state, one record that lives for one decodepng
// call and that its three parts (chunk reader, scanline reconstruction,
// pixel conversion) are handed, and the routines they call of each other,
// the row-level ones among them called by the tests directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "decoders/inflate/crc32.h"

namespace selfshow::png {

// The header chunk as read, width and height in host order.
struct HeadChunk {
    uint32_t width;
    uint32_t height;
    uint8_t bitdepth;
    uint8_t colortype;
    uint8_t compression;
    uint8_t filtermethod;
    uint8_t interlace;
};

// The chunk being read.
struct ChunkState {
    uint32_t length = 0;
    char type[4] = {};
    uint32_t crc = 0; // the running CRC register
    uint32_t storedcrc = 0;
};

// The IDAT data on its way to the inflate.
struct IdatState {
    uint8_t* buf = nullptr; // buflen bytes of the heap
    uint32_t fill = 0;
    uint32_t left = 0; // data bytes of the current IDAT chunk not read yet
};

// How the unfiltered bytes of a scanline become the bytes of a stored row.
enum class PixelForm : uint8_t {
    asis,         // palette indices, 16-bit grey: stored unchanged
    grey,         // 8-bit grey: through the gamma table
    truecolour,   // 3 or 4 bytes: blue, green, red through the gamma table, alpha kept
    truecolour16, // 6 or 8 bytes: the high byte of each sample, then as truecolour
    packed,       // 1, 2 or 4 bits: one byte per sample through the sample map
};

// The layout of the rows of the image and how far the scanlines have come.
struct RowState {
    PixelForm pixelform = PixelForm::asis;
    uint32_t filterbpp = 1; // bytes of a whole pixel as the filters see it
    uint32_t storedbpp = 1; // bytes of a stored pixel
    uint32_t rowbytes = 0;  // imagerowbytes
    bool interlaced = false;
    bool complete = false;    // every row is stored; later bytes are dropped
    uint32_t scanlinelen = 0; // of the image or the current pass, filter byte not counted
    uint32_t rowcounter = 0;  // scanlines taken of the image or the current pass
    uint8_t filtertype = 0;
    uint8_t pass = 0;
    uint16_t passrow = 0; // the image row of the next scanline of the pass
    uint16_t passwidth = 0;
    // Work buffers of the heap: currow and prevrow of rowbuffersize bytes,
    // unpackrow a record of the row store.
    uint8_t* currow = nullptr;
    uint8_t* prevrow = nullptr;
    uint8_t* unpackrow = nullptr;
    // The row store's memory, when the rows are stored by a second thread
    // (the machine's store calls are for its own thread).
    uint8_t* records = nullptr;
};

// The tables that turn samples into stored bytes.
struct ConversionState {
    uint8_t gammatable[256] = {};
    bool identitytable = false;
    // Packed samples: the byte each sample value becomes, and for every
    // source byte the bytes of its samples.
    uint8_t samplemap[16] = {};
    uint8_t expansion[256 * 8] = {};
};

struct RowThread;

struct Decoder {
    HeadChunk head = {};
    double filegamma = 0.45;
    uint32_t gamavalue = 45000;
    ChunkState chunk;
    IdatState idat;
    uint32_t rowbuffersize = 0; // currow and prevrow
    uint32_t recordsize = 0;    // unpackrow, a record of the row store
    RowState rows;
    ConversionState conversion;
    CrcMethod crcmethod = CrcMethod::table;
    RowThread* rowthread = nullptr; // while a second thread stores the rows
};

// ---------------------------------------------------------------- rows
// Undoes one filter: dst = the rebuilt bytes of src, with prev the previous
// scanline (all zeros for the first one of the image or of a pass) and bpp
// the bytes of a whole pixel (at least 1).  Types above 4 copy src unchanged.
void unfilterrow(uint8_t filtertype, const uint8_t* src, const uint8_t* prev, uint8_t* dst, uint32_t length,
                 uint32_t bpp);

// The layout of the rows of the image, from its header: sets the pixel form,
// starts the first row or pass.  Returns the longest scanline in bytes.
uint32_t setuprowlayout(Decoder& d);
// Takes every complete scanline (filter byte and bytes) from data and stores
// its row; returns the bytes taken.  Once the image is complete, every byte
// is taken and dropped.
size_t processrows(Decoder& d, const uint8_t* data, size_t count);
// The scanlines of the image in the order its data hold them, filter bytes
// counted: how many of each length, a run for a plain image, one for each
// pass of an interlaced one that has pixels (after the row layout is set up).
struct ScanlineRun {
    uint32_t count = 0, length = 0;
};
std::vector<ScanlineRun> scanlineruns(const Decoder& d);

// ------------------------------------------------------- second thread
// Whether this build can decode on two threads (std::thread: not in the
// browser without threads, nor with MinGW's win32 thread model).
#if (defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)) ||                                                  \
    (defined(__GLIBCXX__) && !defined(_GLIBCXX_HAS_GTHREADS))
#define SELFSHOW_THREADS 0
#else
#define SELFSHOW_THREADS 1
#endif

// The second thread of a decode: whether the image takes one (an image of
// some size, two threads allowed by the machine and built); started
// after the row layout is set up; handrows is processrows for it (the rows
// are done later, on the other thread); finishrows waits until every row
// handed over is stored, and is also what ending the RowThread does.
struct RowThreadEnd {
    void operator()(RowThread* t) const;
};
using RowThreadHandle = std::unique_ptr<RowThread, RowThreadEnd>;
bool rowthreadfits(const Decoder& d);
RowThreadHandle startrowthread(Decoder& d);
size_t handrows(RowThread& t, const uint8_t* data, size_t count);
void finishrows(RowThread& t);

// ---------------------------------------------------------- conversion
double power(double x, double y);
// 256 entries for the top value m (255 or 63) and the exponent e: m x (i/m)^e,
// limited to 0..m, rounded with halves away from zero.
void makegammatable(int m, double e, uint8_t* table);
// The exponent 1 / (file gamma x display gamma); 1 when either is 0 or the
// product is not a finite number.
double gammaexponent(double filegammavalue, double displaygammavalue);
// Prepares the conversion of rows for the pixel form: the gamma table for
// true colour and grey, the sample map of packed samples.
void setupconversion(Decoder& d);
// Whether rows of the pixel form change on their way into the store.
bool conversionneeded(const Decoder& d);
// n pixels of a scanline (unfiltered, in the pixel form) into their stored form.
void convertpixels(const Decoder& d, const uint8_t* src, uint8_t* dst, uint32_t n);
// The gamma of the palette, in both palettes of the viewer state.
void gammapalette(Decoder& d);
// 16-bit grey rows reduced to their high bytes, in a new row store.
void reducegrey16(const Decoder& d);

} // namespace selfshow::png
