// The payload reader: the refill rules of each road, and the picture and text
// reads at the block ends and the end of the file.
#include <gtest/gtest.h>

#include <numeric>

#include "base/reader.h"
#include "base/state.h"
#include "platform/pc.h"
#include "support/run.h"

using namespace testsupport;
using namespace selfshow;

namespace {

// An own file of the bytes 0, 1, 2, ... (mod 251), opened as the payload file.
Bytes counting(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i % 251);
    return b;
}

void openown()
{
    vs = ViewerState{};
    ASSERT_EQ(pc::fileopen(pc::paramstr(0), 0x40, vs.payloadfile), 0);
}

// The own file on the file road in blocks of n bytes, the first one read.
void openfileroad(int32_t n)
{
    openown();
    vs.road = Road::file;
    vs.buflen = n;
    refill();
}

TEST(Reader, ByteReadsRefillLazily)
{
    runprogram(
        [] {
            openfileroad(4);
            EXPECT_EQ(readbyte(), 0);
            EXPECT_EQ(readbyte(), 1);
            EXPECT_EQ(readbyte(), 2);
            EXPECT_EQ(readbyte(), 3); // the last byte, without a refill
            EXPECT_EQ(vs.bufpos, 4);
            EXPECT_EQ(readbyte(), 4); // the refill came first
            EXPECT_EQ(vs.bufpos, 1);
            EXPECT_EQ(vs.chunkused, 5);
        },
        counting(100));
}

TEST(Reader, BlockReadAndSkipAtTheBlockEnd)
{
    runprogram(
        [] {
            openfileroad(8);
            vs.bufpos = 2;
            uint8_t out[6];
            readblock(out, 6); // ends exactly at the block end: refills at once
            EXPECT_EQ(out[0], 2);
            EXPECT_EQ(out[5], 7);
            EXPECT_EQ(vs.bufpos, 0);
            EXPECT_EQ(vs.streambuf[0], 8);
            vs.bufpos = 2;
            skipbytes(6); // the same numbers: no refill
            EXPECT_EQ(vs.bufpos, 8);
            EXPECT_EQ(vs.streambuf[0], 8);
            skipbytes(3); // at the end: refills first
            EXPECT_EQ(vs.bufpos, 3);
            EXPECT_EQ(vs.streambuf[0], 16);
            EXPECT_EQ(vs.chunkused, 15);
        },
        counting(100));
}

TEST(Reader, RequestsLongerThanABlockRefillAsOftenAsNeeded)
{
    runprogram(
        [] {
            openfileroad(4);
            uint8_t out[11];
            readblock(out, 11);
            for (int i = 0; i < 11; ++i) EXPECT_EQ(out[i], i);
            EXPECT_EQ(vs.bufpos, 3);
            skipbytes(10); // bytes 11..20
            EXPECT_EQ(readbyte(), 21);
        },
        counting(100));
}

TEST(Reader, PastTheEndOfAPictureReadsZeros)
{
    runprogram(
        [] {
            openfileroad(8);
            vs.bufpos = 8;
            uint8_t out[12];
            readblock(out, 12); // two bytes left in the file, then nothing
            EXPECT_EQ(out[0], 8);
            EXPECT_EQ(out[1], 9);
            for (int i = 2; i < 12; ++i) EXPECT_EQ(out[i], 0) << i; // not what the block held before
            for (int i = 0; i < 8; ++i) readbyte();
            EXPECT_EQ(readbyte(), 0);
            EXPECT_EQ(readbyte(), 0);
        },
        counting(10));
}

TEST(Reader, PastTheEndOfAnAnimationFrameTheBlockComesAgain)
{
    runprogram(
        [] {
            openown();
            vs.road = Road::frame;
            vs.framehdr.size = 16 + 6; // a frame body of 6 bytes
            vs.bufbase = 16;
            vs.buflen = 6;
            fileseekto(16);
            vs.readcount = fileblockread(vs.streambuf, 6);
            vs.bufpos = 0;
            for (int i = 0; i < 6; ++i) EXPECT_EQ(readbyte(), 16 + i);
            EXPECT_EQ(readbyte(), 16); // the current block again from its start
            EXPECT_EQ(vs.buflen, 6);
        },
        counting(100));
}

TEST(Reader, FrameRoadCapsTheRefillAtTheFrameEnd)
{
    runprogram(
        [] {
            openown();
            vs.road = Road::frame;
            // A frame body of 10 bytes read in blocks of 4, as the frame loop
            // starts it: the first block read, bufbase the offset of its start.
            vs.framehdr.size = 16 + 10;
            vs.bufbase = 16;
            vs.buflen = 4;
            fileseekto(16);
            vs.readcount = fileblockread(vs.streambuf, 4);
            for (int i = 16; i < 28; ++i) EXPECT_EQ(readbyte(), i); // the last block runs past the frame
            EXPECT_EQ(readbyte(), 24); // then it shrinks to the frame's bytes and comes again
            EXPECT_EQ(vs.buflen, 2);
            EXPECT_EQ(readbyte(), 25);
            EXPECT_EQ(readbyte(), 24);
        },
        counting(100));
}

TEST(Reader, TextBytesStopAtTheRealEnd)
{
    runprogram(
        [] {
            openown();
            vs.buflen = 32768;
            EXPECT_EQ(readtextbyte(), 0);
            EXPECT_EQ(readtextbyte(), 1);
            EXPECT_EQ(readtextbyte(), 2);
            EXPECT_EQ(readtextbyte(), 0);
            EXPECT_EQ(readtextbyte(), 0);
            EXPECT_EQ(vs.bufpos, 0);
        },
        counting(3));
}

// A pass over bytes hands them over in place, block by block; whole blocks
// past the end of the file go to the zeros without being read.
TEST(Reader, PassOverHandsPiecesAndZeros)
{
    runprogram(
        [] {
            openfileroad(4);
            vs.bufpos = 1;
            Bytes pieces;
            uint32_t zeros = 0;
            passbytes(
                23, [&](const uint8_t* bytes, uint32_t k) { pieces.insert(pieces.end(), bytes, bytes + k); },
                [&](uint32_t k) { zeros += k; });
            EXPECT_EQ(pieces, (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 0, 0, 0}));
            EXPECT_EQ(zeros, 8u);
            EXPECT_EQ(vs.bufpos, 4);
            EXPECT_EQ(vs.chunkused, 23);
            EXPECT_EQ(readbyte(), 0);
        },
        counting(12));
}

// The PPM rows: the bytes as the file delivers them, the count short only
// where the file ends.
TEST(Reader, DeliveredBytesEndWithTheFile)
{
    runprogram(
        [] {
            openown();
            vs.buflen = 4;
            uint8_t out[8] = {};
            EXPECT_EQ(readdelivered(out, 7), 7u);
            EXPECT_EQ(Bytes(out, out + 7), (Bytes{0, 1, 2, 3, 4, 5, 6}));
            EXPECT_EQ(readdelivered(out, 8), 3u);
            EXPECT_EQ(Bytes(out, out + 3), (Bytes{7, 8, 9}));
            EXPECT_EQ(readdelivered(out, 1), 0u);
        },
        counting(10));
}

} // namespace
