// Every report of the PNG decoder, through the whole viewer: chunk errors,
// unknown chunks, CRC mismatches, the decode status lines and their exit code
// 1, refused pictures, memory that runs out; and the picture on the screen.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "decoders/inflate/crc32.h"
#include "support/picture.h"
#include "support/pngfiles.h"
#include "support/run.h"

namespace {

using namespace pngtest;
using testsupport::runviewer;
using testsupport::ViewerRun;

std::string hex8(uint32_t v)
{
    char s[9];
    std::snprintf(s, sizeof s, "%08X", v);
    return s;
}

// A small true-colour picture, its chunks, and helpers to change them.
const Image& picture()
{
    static const Image im = makeimage(40, 30, 2, 8, 21);
    return im;
}

std::vector<Chunk> picturechunks(size_t idatsize = 8192)
{
    WriteOptions o;
    o.idatsize = idatsize;
    return readchunks(writepng(picture(), o));
}

size_t find(const std::vector<Chunk>& chunks, const std::string& type, int nth = 0)
{
    for (size_t i = 0; i < chunks.size(); ++i)
        if (chunks[i].type == type && nth-- == 0) return i;
    return chunks.size();
}

Bytes withchunk(const Chunk& extra)
{
    auto chunks = picturechunks();
    chunks.insert(chunks.begin() + 1, extra);
    return writechunks(chunks);
}

// Where chunk `at` starts in the file the chunks make.
size_t chunkstart(const std::vector<Chunk>& chunks, size_t at)
{
    size_t start = 8; // the signature
    for (size_t i = 0; i < at; ++i) start += 12 + chunks[i].data.size();
    return start;
}

Bytes withheader(uint32_t w, uint32_t h, int depth, int colortype, int filtermethod = 0)
{
    auto chunks = picturechunks();
    chunks[0].data = ihdr(w, h, depth, colortype, 0, filtermethod);
    return writechunks(chunks);
}

uint32_t crcofbytes(const std::string& type, const Bytes& data)
{
    uLong c = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
    if (!data.empty()) c = crc32(c, data.data(), static_cast<uInt>(data.size()));
    return static_cast<uint32_t>(c);
}

std::string crclines(const std::string& type, uint32_t actual, uint32_t expected)
{
    return "Error: CRC doesn't match for " + type + " chunk.\n       Actual=" + hex8(actual) +
        "\n       Expected=" + hex8(expected) + "\n";
}

struct Report {
    const char* name;
    Bytes payload;
    std::vector<std::string> switches;
    std::string machine;
    std::string output; // the whole standard output
    int exitcode;
};

std::vector<Report> reports()
{
    std::vector<Report> r;
    const Bytes good = writechunks(picturechunks());

    // Unknown chunks: a public one is reported and the viewer waits for Enter.
    {
        std::vector<Chunk> iend = {chunk("IEND", {})};
        r.push_back({"iendfirst", writechunks(iend), {}, "", "Unrecognized public chunk: IEND\nchunk size =0\n", 0});
        r.push_back(
            {"public", withchunk(chunk("sRGB", {0})), {}, "", "Unrecognized public chunk: sRGB\nchunk size =1\n", 0});
        r.push_back({"publicfirstlettersmall",
                     withchunk(chunk("iCCP", Bytes(20, 1))),
                     {},
                     "",
                     "Unrecognized public chunk: iCCP\nchunk size =20\n",
                     0});
    }
    // Sizes of the header, palette and gamma chunks.
    {
        auto chunks = picturechunks();
        chunks[0].data.pop_back();
        r.push_back({"ihdr12", writechunks(chunks), {}, "", "Error: IHDR chunk size is 12\n", 0});
        r.push_back({"plte769",
                     withchunk(chunk("PLTE", Bytes(769, 9))),
                     {},
                     "",
                     "Error: PLTE chunk is > 768-bytes long... it's 769\n",
                     0});
        r.push_back({"gama5", withchunk(chunk("gAMA", Bytes(5, 0))), {}, "", "Error: gAMA chunksize is not 4.\n", 0});
        r.push_back({"gama3", withchunk(chunk("gAMA", Bytes(3, 0))), {}, "", "Error: gAMA chunksize is not 4.\n", 0});
    }
    // CRC mismatches: in a skipped chunk, in the header, in an IDAT chunk.
    {
        const Bytes text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'};
        const uint32_t right = crcofbytes("tEXt", text);
        r.push_back({"crctext", withchunk(chunk("tEXt", text, true)), {}, "", crclines("tEXt", right ^ 1, right), 0});
        auto chunks = picturechunks();
        chunks[0].badcrc = true;
        const uint32_t head = crcofbytes("IHDR", chunks[0].data);
        r.push_back({"crcheader", writechunks(chunks), {}, "", crclines("IHDR", head ^ 1, head), 0});
        auto small = picturechunks(300);
        const size_t second = find(small, "IDAT", 1);
        small[second].badcrc = true;
        const uint32_t idat = crcofbytes("IDAT", small[second].data);
        r.push_back({"crcidat", writechunks(small), {}, "", crclines("IDAT", idat ^ 1, idat), 0});
    }
    // Colour types without a layout.
    r.push_back({"colortype4", withheader(40, 30, 8, 4), {}, "", "headchunk.colortype=4\n", 0});
    r.push_back({"colortype7", withheader(40, 30, 8, 7), {}, "", "headchunk.colortype=7\n", 0});
    // Found after decoding: the filter method, unusual depths.
    r.push_back({"filtermethod", withheader(40, 30, 8, 2, 1), {}, "", "Error: Invalid filter type: 1\n", 0});
    r.push_back({"depth9", withheader(40, 30, 9, 2), {}, "", "Error: Invalid bit depth: 9\n", 0});
    // Depths with no layout at all are refused at once.
    r.push_back({"depth3", withheader(40, 30, 3, 3), {}, "", "Error: Invalid bit depth: 3\n", 0});
    r.push_back({"depth0", withheader(40, 30, 0, 0), {}, "", "Error: Invalid bit depth: 0\n", 0});
    r.push_back({"greydepth12", withheader(40, 30, 12, 0), {}, "", "Error: Invalid bit depth: 12\n", 0});
    r.push_back({"rgbdepth4", withheader(40, 30, 4, 2), {}, "", "Error: Invalid bit depth: 4\n", 0});
    // Row stores that cannot be made.
    r.push_back(
        {"rowtoolong", withheader(30000, 2, 8, 2), {}, "", "Error: Can't alloc memory for 90000 bytes * 2 rows.\n", 0});
    r.push_back({"widthzero", withheader(0, 5, 8, 2), {}, "", "Error: Can't alloc memory for 0 bytes * 5 rows.\n", 0});
    r.push_back(
        {"tootall", withheader(4, 70000, 8, 3), {}, "", "Error: Can't alloc memory for 4 bytes * 70000 rows.\n", 0});
    r.push_back({"noxms", good, {}, "xms=1000", "Error: Can't alloc memory for 120 bytes * 30 rows.\n", 0});
    {
        // 16-bit grey: the image store fits, the second store of the reduction does not.
        const Image im = makeimage(1000, 1000, 0, 16, 3);
        WriteOptions o;
        o.level = 1;
        r.push_back({"reducegrey16", writepng(im, o), {}, "xms=2500000", "Error: Can't alloc memory.\n", 0});
    }
    // The decode status: the I/O result of the first block read ...
    {
        const Image big = makeimage(100, 100, 2, 8, 2);
        const Bytes file = writepng(big);
        const struct {
            int code;
            const char* line;
        } io[] = {{3, "Path not found"},    {15, "Invalid drive"},  {101, "Disk full"},
                  {152, "Drive not ready"}, {100, "I/O error 100"}, {8, "Insufficient memory"}};
        for (auto [code, line] : io)
            r.push_back(
                {"readerror", file, {}, "readerror=" + std::to_string(code) + "@1000", std::string(line) + "\n", 1});
    }
    // ... memory for the inflate ...
    {
        const std::string nowindow =
            "heap=" + std::to_string(stilltest::longlivedbuffers() + 1024 + 1000 + 8193 + 12000);
        const std::string nooutbuf = "heap=" + std::to_string(stilltest::longlivedbuffers() + 1024 + 1000 + 4000);
        r.push_back({"nowindow", good, {"/Z1024"}, nowindow, "Insufficient memory\n", 1});
        r.push_back({"nooutbuf", good, {"/Z1024"}, nooutbuf, "Insufficient memory\n", 1});
    }
    // ... and malformed or missing compressed data.
    {
        auto chunks = picturechunks();
        const size_t at = find(chunks, "IDAT");
        chunks[at].data = {0x78, 0x01, 0x07, 0x00}; // block type 3
        r.push_back({"blocktype3", writechunks(chunks), {}, "", "Bad ZIP file format\n", 1});
        chunks[at].data = {0x78, 0x01, 0x01, 0x05, 0x00, 0x05, 0x00, 1, 2, 3, 4, 5};
        r.push_back({"storedlength", writechunks(chunks), {}, "", "Bad ZIP file format\n", 1});
        auto cut = picturechunks();
        const size_t idat = find(cut, "IDAT");
        cut[idat].data.resize(cut[idat].data.size() / 2); // the chunks are whole, the data ends early
        r.push_back({"truncated", writechunks(cut), {}, "", "Bad ZIP file format\n", 1});
        auto none = picturechunks();
        none[find(none, "IDAT")].data.clear();
        r.push_back({"emptyidat", writechunks(none), {}, "", "Bad ZIP file format\n", 1});
    }
    // A file cut inside an IDAT chunk: the rest reads as zeros (after the
    // four bytes of the container's trailer), and so does its CRC.
    {
        auto chunks = picturechunks();
        const Bytes full = writechunks(chunks);
        const size_t idat = find(chunks, "IDAT");
        const size_t start = chunkstart(chunks, idat);
        const size_t keep = chunks[idat].data.size() / 2;
        const Bytes file(full.begin(), full.begin() + static_cast<long>(start + 8 + keep));
        Bytes data(chunks[idat].data.begin(), chunks[idat].data.begin() + static_cast<long>(keep));
        data.insert(data.end(), {0x40, 0, 0, 0}); // the trailer: the payload offset 64
        data.resize(chunks[idat].data.size(), 0);
        r.push_back({"cutinidat", file, {}, "", crclines("IDAT", 0, crcofbytes("IDAT", data)), 0});
        // The same with a chunk far longer than the file: the zeros are not read one by one.
        Bytes longer = file;
        const Bytes length = be32(20000000);
        std::copy(length.begin(), length.end(), longer.begin() + static_cast<long>(start));
        data.resize(20000000, 0);
        r.push_back({"cutinlongidat", longer, {}, "", crclines("IDAT", 0, crcofbytes("IDAT", data)), 0});
    }
    return r;
}

TEST(PngReports, EveryMessage)
{
    for (const Report& c : reports()) {
        const ViewerRun run = runviewer(c.payload, c.switches, c.machine, "\n");
        EXPECT_EQ(run.output, c.output) << c.name;
        EXPECT_EQ(run.exitcode, c.exitcode) << c.name;
        EXPECT_EQ(run.card.biosmode, 3) << c.name << ": the report is on the text screen";
    }
}

// A wrong CRC in a chunk before the image data ends the run before any row
// store exists.
TEST(PngReports, CrcMismatchBeforeTheRowStore)
{
    const ViewerRun run = runviewer(withchunk(chunk("tEXt", {'a', 0, 'b'}, true)), {}, "", "\n");
    EXPECT_EQ(run.exitcode, 0);
    EXPECT_EQ(run.storesalive, 0u);
}

// A private chunk is reported and skipped, and the picture is shown.
TEST(PngReports, PrivateChunkIsSkipped)
{
    const ViewerRun run = runviewer(withchunk(chunk("prVt", Bytes(50000, 3))), {"/T"}, "", "\n");
    EXPECT_EQ(run.exitcode, 0);
    EXPECT_EQ(run.output.rfind("Unrecognized private chunk: prVt\ntimer=", 0), 0u) << run.output;
    EXPECT_FALSE(run.frames.empty());
}

// The CRC of a chunk's type and data followed by `zeros` zero bytes, by zlib.
uint32_t crcwithzeros(const std::string& type, const Bytes& data, uint64_t zeros)
{
    uLong crc = crcofbytes(type, data);
    const Bytes block(1 << 20, 0);
    const uLong blockcrc = crc32(0, block.data(), static_cast<uInt>(block.size()));
    for (; zeros >= block.size(); zeros -= block.size()) crc = crc32_combine(crc, blockcrc, z_off_t(block.size()));
    if (zeros > 0) crc = crc32(crc, block.data(), static_cast<uInt>(zeros));
    return static_cast<uint32_t>(crc);
}

// A damaged file whose last chunk claims gigabytes: the zeros past the end of
// the file are not read one by one, the CRC report comes at once.
TEST(PngReports, HugeCutChunkEndsQuickly)
{
    for (const char* type : {"IDAT", "tEXt"}) {
        auto chunks = picturechunks();
        if (std::string(type) == "tEXt") chunks.insert(chunks.begin() + 1, chunk("tEXt", Bytes(5000, 'x')));
        const Bytes full = writechunks(chunks);
        const size_t at = find(chunks, type);
        const size_t start = chunkstart(chunks, at);
        Bytes file(full.begin(), full.begin() + static_cast<long>(start + 8 + 100));
        const uint32_t length = 0x7FFFFFF0u;
        const Bytes lengthfield = be32(length);
        std::copy(lengthfield.begin(), lengthfield.end(), file.begin() + static_cast<long>(start));
        // What is read: the 100 bytes, the container's trailer, then zeros.
        Bytes head(chunks[at].data.begin(), chunks[at].data.begin() + 100);
        head.insert(head.end(), {0x40, 0, 0, 0});
        const ViewerRun run = runviewer(file, {}, "", "\n");
        EXPECT_EQ(run.output, crclines(type, 0, crcwithzeros(type, head, length - head.size()))) << type;
        EXPECT_EQ(run.exitcode, 0);
    }
}

// The picture on the screen: colours in the right order, gamma applied; a
// palette picture's DAC holds the corrected palette.  (How alpha is shown is
// the display's business; the row store tests cover it.)
TEST(PngScreen, TrueColourAndPalette)
{
    const auto g255 = gammamodel(255, 0.45, 2.2);
    const auto g63 = gammamodel(63, 0.45, 2.2);
    for (int type : {2, 3}) {
        const Image im = makeimage(40, 30, type, 8, 77);
        for (bool interlace : {false, true}) {
            WriteOptions o;
            o.interlace = interlace;
            const ViewerRun run = runviewer(writepng(im, o), {"/T"}, "", "\n");
            ASSERT_EQ(run.exitcode, 0);
            ASSERT_FALSE(run.frames.empty());
            const pc::Image& shot = run.frames.back();
            const uint32_t x0 = shot.width / 2u - 20, y0 = shot.height / 2u - 15;
            for (uint32_t y = 0; y < 30; ++y)
                for (uint32_t x = 0; x < 40; ++x) {
                    const uint8_t* px = &shot.rgb[(static_cast<size_t>(y0 + y) * shot.width + x0 + x) * 3];
                    for (uint32_t c = 0; c < 3; ++c) {
                        int want;
                        if (type == 3) {
                            const int d = g63[im.palette[im.samples[y * 40 + x] * 3 + c] >> 2];
                            want = (d << 2) | (d >> 4);
                        } else {
                            want = g255[im.samples[(y * 40 + x) * 3 + c]];
                        }
                        ASSERT_EQ(px[c], want) << "type " << type << " at " << x << "," << y << " channel " << c;
                    }
                }
        }
    }
}

} // namespace
