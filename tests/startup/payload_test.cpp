// Finding the payload through the trailer, the order of the format tests and
// the reports of start-up.
#include <gtest/gtest.h>

#include <cstring>

#include "base/state.h"
#include "support/run.h"

using namespace testsupport;
using selfshow::PayloadFormat;
using selfshow::vs;

namespace {

const std::string report = "Error: Unable to read \"" + upper(ownpath) +
    "\".  Either this is not PNG file\n       or it has been corrupted.\n";

Bytes withtrailer(Bytes file, uint32_t offset)
{
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(offset >> (8 * i)));
    return file;
}

TEST(Payload, UnrecognisedGivesTheTwoLineReport)
{
    ViewerRun run = runviewer(Bytes(100, 'x'));
    EXPECT_EQ(run.exitcode, 0);
    EXPECT_EQ(run.output, report);
}

TEST(Payload, TrailerOutsideThePayloadFindsNothing)
{
    Bytes stub(40, 'M');
    for (uint32_t offset : {1000u, 41u, 0xFFFFFFFFu}) {
        ViewerRun run = runownfile(withtrailer(stub, offset));
        EXPECT_EQ(run.exitcode, 0) << offset;
        EXPECT_EQ(run.output, report) << offset;
    }
    // A trailer pointing into the executable part tests the bytes found there.
    ViewerRun run = runownfile(withtrailer(stub, 3));
    EXPECT_EQ(run.output, report);
}

TEST(Payload, OwnFileTooShortForATrailerIsADiskReadError)
{
    ViewerRun run = runownfile(Bytes{1, 2});
    EXPECT_EQ(run.exitcode, 100);
    EXPECT_EQ(run.output, "Runtime error 100 at 0000:0000.\n");
}

Bytes fliheader(uint16_t magic, const char* firsttwo = nullptr)
{
    Bytes b(128, 0);
    b[4] = static_cast<uint8_t>(magic);
    b[5] = static_cast<uint8_t>(magic >> 8);
    if (firsttwo) std::memcpy(b.data(), firsttwo, 2);
    return b;
}

TEST(Payload, FormatTestsRunInTheirOrder)
{
    // Bytes 4 and 5 holding an animation magic win over everything.
    for (uint16_t magic : std::initializer_list<uint16_t>{0xAF11, 0xAF12, 0xAF43, 0xAF44}) {
        runviewer(fliheader(magic, "P6"));
        EXPECT_EQ(vs.format, PayloadFormat::fli) << magic;
        EXPECT_EQ(vs.flihdr.magic, magic);
    }
    runviewer(fliheader(0xAF13, "P6"));
    EXPECT_EQ(vs.format == PayloadFormat::fli, false);

    // A PNG signature wins over the PPM start; "P6" over a Targa header.
    const Bytes png = {137, 80, 78, 71, 13, 10, 26, 10};
    runviewer(png);
    EXPECT_EQ(vs.format, PayloadFormat::png);
    EXPECT_EQ(vs.flihdr.magic, 0x0A0D);

    Bytes ppmlooksliketga(18, 0);
    ppmlooksliketga[0] = 'P';
    ppmlooksliketga[1] = '6';
    ppmlooksliketga[2] = 2;
    ppmlooksliketga[16] = 24;
    runviewer(ppmlooksliketga);
    EXPECT_EQ(vs.format, PayloadFormat::ppm);
}

TEST(Payload, TargaHeaderTest)
{
    struct Case {
        uint8_t imagetype, pixeldepth;
        size_t length;
        bool targa;
    };
    const Case cases[] = {
        {2, 24, 18, true}, {1, 8, 18, true},   {3, 8, 18, true},   {10, 32, 18, true}, {11, 16, 18, true},
        {9, 8, 18, false}, {2, 15, 18, false}, {0, 24, 18, false}, {2, 24, 13, false}, // with the trailer, still fewer than 18 bytes to read
    };
    for (const Case& c : cases) {
        Bytes header(c.length, 0);
        header[2] = c.imagetype;
        if (c.length > 16) header[16] = c.pixeldepth;
        runviewer(header);
        EXPECT_EQ(vs.format == PayloadFormat::tga, c.targa)
            << static_cast<int>(c.imagetype) << "/" << static_cast<int>(c.pixeldepth) << "/" << c.length;
    }
}

TEST(Payload, ReadErrorWhileOpeningIsARuntimeError)
{
    // The trailer read fails: the platform's own report, the DOS error as exit code.
    Bytes file = pack(Bytes(64, 'M'), Bytes(32, 'x'));
    ViewerRun run = runownfile(file, {}, "readerror=30@" + std::to_string(file.size() - 2));
    EXPECT_EQ(run.exitcode, 30);
    EXPECT_EQ(run.output, "Runtime error 30 at 0000:0000.\n");
}

} // namespace
