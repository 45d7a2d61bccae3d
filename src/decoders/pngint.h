// Inside the PNG decoder: the state its three parts share (chunk reader,
// scanline reconstruction, pixel conversion) and the row-level routines that
// the tests call directly.
#pragma once

#include <cstddef>
#include <cstdint>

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

// How the unfiltered bytes of a scanline become the bytes of a stored row.
enum class PixelForm : uint8_t {
    asis,           // palette indices, 16-bit grey: stored unchanged
    grey,           // 8-bit grey: through the gamma table
    truecolour,     // 3 or 4 bytes: blue, green, red through the gamma table, alpha kept
    truecolour16,   // 6 or 8 bytes: the high byte of each sample, then as truecolour
    packed,         // 1, 2 or 4 bits: one byte per sample through the sample map
};

extern HeadChunk headchunk;
extern double filegamma;
extern uint32_t gamavalue;
extern uint8_t gammatable[256];

// Work buffers of the row processor (each rowbuffersize bytes; unpackrow R bytes).
extern uint8_t* currow;
extern uint8_t* prevrow;
extern uint8_t* unpackrow;

// ---------------------------------------------------------------- rows
// Undoes one filter: dst = the rebuilt bytes of src, with prev the previous
// scanline (all zeros for the first one of the image or of a pass) and bpp
// the bytes of a whole pixel (at least 1).  Types above 4 copy src unchanged.
void unfilterrow(uint8_t filtertype, const uint8_t* src, const uint8_t* prev, uint8_t* dst,
                 uint32_t length, uint32_t bpp);

// Bytes of a scanline of n pixels.
uint32_t scanlinebytes(uint32_t n);

// The layout of the rows of the current image, from headchunk: sets the pixel
// form, starts the first row or pass.  Returns the longest scanline in bytes.
uint32_t setuprowlayout();
// Takes every complete scanline (filter byte and bytes) from data and stores
// its row; returns the bytes taken.  Once the image is complete, every byte
// is taken and dropped.
size_t processrows(const uint8_t* data, size_t count);

// Bytes of a whole pixel as the filters see it, and of a stored pixel.
extern uint32_t filterbpp;
extern uint32_t storedbpp;
extern PixelForm pixelform;

// ---------------------------------------------------------- conversion
double power(double x, double y);
// 256 entries for the top value m (255 or 63) and the exponent e: m x (i/m)^e,
// limited to 0..m, rounded with halves away from zero.
void makegammatable(int m, double e, uint8_t* table);
// gammatable for the top value m, from the file and display gammas.
void buildgammatable(int m);
// The exponent 1 / (file gamma x display gamma); 1 when either is 0 or the
// product is not a finite number.
double gammaexponent(double filegammavalue, double displaygammavalue);
// Prepares the conversion of rows for the current pixel form: the gamma
// table for true colour and grey, the sample map of packed samples.
void setupconversion();
// n pixels of a scanline (unfiltered, pixelform) into their stored form.
void convertpixels(const uint8_t* src, uint8_t* dst, uint32_t n);
bool conversionneeded();
void gammapalette();
void reducegrey16();

} // namespace selfshow::png
