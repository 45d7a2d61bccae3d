// Chunk types per display kind and road: which are decoded, which passed
// over, and the message of each kind for the others.
#include <gtest/gtest.h>

#include "support/animfixtures.h"
#include "support/run.h"
#include "support/screens.h"
#include "tools/prepare/writers/flic.h"

using namespace animtest;

namespace {

// Three pictures; frame 1 gets an extra chunk of `type` after its delta.
flic::Bytes withchunk(const Kind& k, uint16_t type, const flic::Bytes& body, std::vector<flic::Picture>& pics)
{
    pics = scenes(k.w, k.h, k.bpp, 3);
    flic::Animation a = flic::build(pics, recipeof(k));
    a.records[1] = flic::frame({flic::chunk(deltatype(k), deltabody(k, pics[0], pics[1])), flic::chunk(type, body)});
    return flic::file(a);
}

} // namespace

TEST(Dispatch, UnknownChunksPerMode)
{
    struct Row {
        Kind kind;
        bool cached; // frame 1 then lies in the frame cache's block: the memory road
        uint16_t type;
        std::string message;
    };
    const std::string e1 = "ERROR: 1 Unrecognized chunk type, ";
    const std::string e2 = "ERROR: 2 Unrecognized chunk type, ";
    const std::vector<Row> rows = {
        {vesa8(), true, flic::BLACK, e1 + "13 in frame 1, (chunk 2) of 3."},
        {vesa8(), false, flic::BLACK, e2 + "13 in frame 1, (chunk 2) of 3."},
        {hicolour(), false, flic::BLACK, e2 + "13 in frame 1, (chunk 2) of 3."},
        {vga(), true, flic::BLACK, "Unrecognized chunk type, 13 in frame 1 (chunk 2) of 3."},
        {vga(), false, flic::BLACK, "4 Unrecognized chunk type, 13 in frame 1 of 3."},
        {mono(), true, flic::BLACK, "Unrecognized chunk type, 13 in frame 1 (chunk 2) of 3."},
        {planar(), true, flic::BLACK, "ERROR: Unrecognized chunk type, 13."},
        {planar(), false, flic::BLACK, "ERROR: Unrecognized chunk type, 13."},
        // Decoders that a mode does not have.
        {vesa8(), true, flic::LC, e1 + "12 in frame 1, (chunk 2) of 3."},
        {vesa8(), false, flic::LC, e2 + "12 in frame 1, (chunk 2) of 3."},
        {vesa8(), true, flic::DTA_LC, e1 + "27 in frame 1, (chunk 2) of 3."},
        {vga(), false, flic::DTA_BRUN, "4 Unrecognized chunk type, 25 in frame 1 of 3."},
        {mono(), true, flic::DELTA_FLC, "Unrecognized chunk type, 7 in frame 1 (chunk 2) of 3."},
        {mono(), false, flic::DELTA_FLC, "4 Unrecognized chunk type, 7 in frame 1 of 3."},
        {planar(), true, flic::COPY, "ERROR: Unrecognized chunk type, 16."},
        // Type 30 is passed over except on the stream road of the standard modes
        // and in the planar mode.
        {vga(), false, flic::LABEL, "4 Unrecognized chunk type, 30 in frame 1 of 3."},
        {planar(), true, flic::LABEL, "ERROR: Unrecognized chunk type, 30."},
        {vga(), true, flic::LABEL, ""},
        {vesa8(), true, flic::LABEL, ""},
        {vesa8(), false, flic::LABEL, ""},
        {truecolour(), false, flic::LABEL, ""},
        // PSTAMP is passed over everywhere.
        {vga(), true, flic::PSTAMP, ""},
        {vga(), false, flic::PSTAMP, ""},
        {vesa8(), false, flic::PSTAMP, ""},
        {planar(), false, flic::PSTAMP, ""},
        {mono(), false, flic::PSTAMP, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.kind.name) + (row.cached ? ", cached" : ", from the file") + ", type " +
                     std::to_string(row.type));
        std::vector<flic::Picture> pics;
        const flic::Bytes file = withchunk(row.kind, row.type, flic::Bytes(10, 0x11), pics);
        auto run = play(row.kind, file, {"/L2", row.cached ? "" : "/NOXMS"});
        EXPECT_EQ(0, run.exitcode);
        EXPECT_EQ(0u, run.storesalive);
        if (row.message.empty()) {
            flic::Recipe r = recipeof(row.kind);
            EXPECT_EQ("", playsas(run, row.kind.screen, pics, r.palette.empty() ? Palette{} : dacof(r.palette), 6));
        } else {
            EXPECT_EQ(row.message + "\n", run.output);
            EXPECT_EQ(3, run.card.biosmode);
            EXPECT_EQ(1u, run.frames.size()); // frame 1 is never shown
        }
    }
}

TEST(Dispatch, ChunkNumberAndFrameInTheMessage)
{
    const Kind k = vesa8();
    auto pics = scenes(k.w, k.h, k.bpp, 10);
    flic::Animation a = flic::build(pics, recipeof(k));
    a.records[5] =
        flic::frame({flic::chunk(flic::DELTA_FLC, deltabody(k, pics[4], pics[5])), flic::chunk(flic::BLACK, {})});
    auto run = play(k, flic::file(a), {"/NOXMS"});
    EXPECT_EQ("ERROR: 2 Unrecognized chunk type, 13 in frame 5, (chunk 2) of 10.\n", run.output);
}

// The planar mode passes over a PSTAMP chunk only inside streambuf.
TEST(Dispatch, PlanarStampBeyondTheBufferIsRefused)
{
    for (const char* road : {"", "/NOXMS"}) {
        SCOPED_TRACE(road);
        std::vector<flic::Picture> pics;
        const flic::Bytes file = withchunk(planar(), flic::PSTAMP, flic::Bytes(40000, 0x22), pics);
        auto run = play(planar(), file, {road});
        EXPECT_EQ(0, run.exitcode);
        EXPECT_EQ("Uh-oh\n", run.output);
        EXPECT_EQ(0u, run.storesalive);
    }
}
