// The viewer state: every field that more than one subsystem reads or writes.
// There is one picture or animation per run, so there is one instance, `vs`,
// cleared at the start of every run.
#pragma once

#include <cstdint>

#include "base/formats.h"
#include "platform/pc.h"

namespace selfshow {

// The 128-byte animation file header, read for every payload.  Still-picture
// decoders overwrite width, height and depth with their picture's values.
struct FliHeader {
    uint32_t size;
    uint16_t magic;
    uint16_t frames;
    uint16_t width;
    uint16_t height;
    uint16_t depth;
    uint16_t flags;
    uint16_t speed; // only the low 16 bits of the field are read
    uint32_t oframe1;
    uint32_t oframe2;
};

// The 16-byte frame header.
struct FrameHeader {
    int32_t size;
    uint16_t magic;
    int16_t chunks;
    uint8_t reserved[8];
};

// The 6-byte chunk header.
struct ChunkHeader {
    int32_t size;
    uint16_t type;
};

// How the screen is written: a BIOS mode through the window at A000h, a
// VESA mode through its banks, or the planar 320x480 mode through the planes.
enum class DisplayKind : uint8_t { bios, vesa, planar };

// Where the payload reader takes its next block from (base/reader.h).
enum class Road : uint8_t { file, frame, cache };

constexpr uint32_t streambufsize = 32768;
constexpr uint32_t chunkbufsize = 2000;
constexpr uint32_t modeinfosize = 256;
// Frame delays that step on a key instead of waiting: the first loops, the
// second stops after the last frame.
constexpr uint32_t stepdelay = 44444;
constexpr uint32_t singlestepdelay = 55555;

struct ViewerState {
    // Options, set once from the switches.
    uint8_t timerflag;
    uint8_t keepgraphics;
    uint8_t noxms;
    uint8_t ignorefilters;
    uint8_t forceplanar;
    uint8_t nosmallmode;
    int32_t userdelay;
    int32_t firstdelay;
    int32_t lastdelay;
    int32_t loopcount;
    double displaygamma;

    // Payload and format.
    pc::FileHandle payloadfile;
    uint8_t payloadopen;
    uint32_t payloadoffset;
    PayloadFormat format;
    FliHeader flihdr;
    int32_t timer;
    // Milliseconds since midnight when the display began (the animation
    // player sets it just before its first frame).
    int32_t starttime;

    // Image description (width, height and depth are words of flihdr).
    uint16_t& imagewidth() { return flihdr.width; }
    uint16_t& imageheight() { return flihdr.height; }
    uint16_t& imagedepth() { return flihdr.depth; }
    uint16_t imagebpp;
    uint32_t imagerowbytes;
    pc::Store imagerows;
    uint8_t basepalette[768];
    uint8_t palette[768];

    // Display.
    DisplayKind displaykind;
    uint16_t screenwidth;
    uint16_t screenheight;
    uint16_t screenbpp;
    uint16_t scanlinebytes;
    uint16_t xoffset;
    uint16_t yoffset;
    uint8_t* modeinfo;  // 256 bytes
    uint8_t* modetable; // modecount records of 258 bytes
    uint8_t vesapresent;
    uint8_t vesainfo[20];
    int16_t modecount;
    uint16_t vesamode;
    uint16_t curbank, wantbank, winpos, granfactor;
    uint32_t lineoffset;
    uint8_t* window; // the 64 KB window at A000h as taken last
    // Plane tables of the planar mode.
    uint16_t firstbyte, firstplane, lastbyte, lastplane;
    int16_t planefirst[4], planelast[4], planecount[4], planesrc[4];

    // Payload reader.  The block buffer starts on a cache line.
    Road road;
    alignas(64) uint8_t streambuf[streambufsize];
    int32_t buflen;
    uint16_t bufpos;
    uint16_t readcount;
    uint32_t bufbase;
    int32_t chunkused;
    int32_t framerest; // bytes of the frame body the frame reads may still take

    // Still display and animation.
    int32_t panx, pany;
    uint8_t stopflag;
    FrameHeader framehdr;
    uint8_t rawframehdr[16]; // the frame header as read (a short read leaves the rest as it was)
    ChunkHeader chunkhdr;
    int16_t frameindex;
    int32_t loopsdone;
    uint32_t payloadsize; // bytes of the whole file, taken when playback starts
    uint32_t firstframe;  // absolute position of the frame with index 0
    uint32_t framepos;    // absolute position of the frame read from the file last
    uint32_t loopstart;   // where the frames of every later pass begin
    uint8_t loopstartknown;
    int32_t framebytes; // bytes the chunks of the frame counted (chunkused summed)
    // The frame cache: the payload from loopstart on, in cacheblocks blocks
    // of streambufsize bytes; cacheblock is the one in streambuf.
    pc::Store framecache;
    uint8_t cacheinuse;
    uint16_t cacheblocks;
    uint16_t cacheblock;
    uint8_t* rowbuf; // imagewidth * screenbpp bytes, per frame
    uint32_t rowbufsize;
    uint8_t* chunkbuf; // chunkbufsize bytes, whole run
    uint32_t framedelay, initialdelay;
    uint8_t* eventflag;
    uint32_t waitinterval;
    uint8_t timeroff;
    uint8_t unpacedbefore; // the frame before this one was of type F1FE too
    uint8_t clocktested;   // the clock test of the set-up runs once per run
};

extern ViewerState vs;

} // namespace selfshow
