// PPM pictures: the restricted header, short data, rows longer than one
// block of the reader, and the refusals.
#include <gtest/gtest.h>

#include "support/picture.h"

using namespace stilltest;

namespace {

struct HeaderCase {
    const char* name;
    std::string header;
    int w, h; // 0: refused with `message`
    const char* message;
};

const char* invalid = "Error: Invalid PPM file.\n";

const HeaderCase headercases[] = {
    {"line_feeds", "P6\n30 20\n255\n", 30, 20, ""},
    {"spaces", "P6 3 2 255 ", 3, 2, ""},
    {"ten_byte_token", "P6\n0000000030 20\n255\n", 30, 20, ""},
    {"two_spaces", "P6\n30  20\n255\n", 30, 20, ""},
    {"blank_first", "P6\n 30 20\n255\n", 30, 20, ""},
    {"hexadecimal", "P6\n$1E 20\n255\n", 30, 20, ""},
    {"small_maximum", "P6\n30 20\n15\n", 30, 20, ""},
    {"long_maximum_token", "P6\n30 20\n1234567890\n", 30, 20, ""},
    {"eleven_byte_token", "P6\n00000000030 20\n255\n", 0, 0, invalid},
    {"two_line_feeds", "P6\n30\n\n20\n255\n", 0, 0, invalid},
    {"carriage_return", "P6\r\n30 20\n255\n", 0, 0, invalid},
    {"comment", "P6\n# made by hand\n30 20\n255\n", 0, 0, invalid},
    {"tab", "P6\n30\t20\n255\n", 0, 0, invalid},
    {"letters", "P6\n3O 20\n255\n", 0, 0, invalid},
    {"negative", "P6\n-30 20\n255\n", 0, 0, invalid},
    {"beyond_16_bits", "P6\n65566 20\n255\n", 0, 0, invalid},
    {"cut_short", "P6\n30 20", 0, 0, invalid},
    {"only_magic", "P6", 0, 0, invalid},
};

class PpmHeader : public testing::TestWithParam<HeaderCase> {};

} // namespace

TEST_P(PpmHeader, ReadOrRefused)
{
    const HeaderCase& c = GetParam();
    Picture p = truecolour(c.w ? c.w : 30, c.h ? c.h : 20, 61);
    // A header cut short is the whole payload: nothing follows it.
    bool cut = c.header.back() != '\n' && c.header.back() != ' ';
    auto run = testsupport::runviewer(cut ? Bytes(c.header.begin(), c.header.end()) : writeppm(p, c.header));
    EXPECT_EQ(run.exitcode, 0);
    if (*c.message) {
        EXPECT_EQ(run.output, c.message);
        EXPECT_TRUE(run.frames.empty());
        EXPECT_EQ(run.card.biosmode, 3);
        return;
    }
    EXPECT_EQ(run.output, "");
    ASSERT_EQ(run.frames.size(), 1u);
    EXPECT_EQ(compare(run.frames[0], expect(p, centred(p, 320, 200, 24))), "");
}

INSTANTIATE_TEST_SUITE_P(Headers, PpmHeader, testing::ValuesIn(headercases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Ppm, SizesThatDoNotFit)
{
    struct Case {
        std::string header;
        std::string pattern;
    } cases[] = {
        {"P6\n0 20\n255\n", "Error: Can't alloc memory.  (approx. 0 bytes required, only # available.)\n"},
        {"P6\n20 0\n255\n", "Error: Can't alloc memory.  (approx. 0 bytes required, only # available.)\n"},
        {"P6\n21845 1\n255\n", "Error: PPM image too wide: rows of 65535 bytes do not fit (at most 65534).\n"},
        {"P6\n65535 1\n255\n", "Error: PPM image too wide: rows of 196605 bytes do not fit (at most 65534).\n"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.header);
        Bytes f(c.header.begin(), c.header.end());
        f.resize(f.size() + 300, 0x55);
        expectrefused(f, c.pattern);
    }
}

// Rows longer than one 32 KB block of the reader take as many block reads
// as they need; the widest row that fits a record is shown too.
TEST(Ppm, RowsLongerThanABlock)
{
    for (int w : {10923, 11000, 21844}) {
        SCOPED_TRACE(w);
        Picture p = truecolour(w, 3, static_cast<uint32_t>(w));
        auto run = testsupport::runviewer(writeppm(p, "P6\n" + std::to_string(w) + " 3\n255\n"), {}, "keys=end");
        EXPECT_EQ(run.exitcode, 0);
        ASSERT_EQ(run.frames.size(), 2u);
        View v = centred(p, 1280, 1024, 24);
        EXPECT_EQ(compare(run.frames[0], expect(p, v)), "");
        v.panx = w - 1280;
        EXPECT_EQ(compare(run.frames[1], expect(p, v)), "");
    }
}

// Data shorter than the header says: the rows that are there are shown, the
// rows never read stay black.
TEST(Ppm, ShortData)
{
    Picture p = truecolour(300, 200, 17);
    Bytes f = writeppm(p, "P6\n300 200\n255\n");
    size_t header = 15;
    for (size_t rows : {size_t{10}, size_t{120}}) { // inside the first block, and beyond it
        SCOPED_TRACE(rows);
        Bytes cut(f.begin(), f.begin() + static_cast<long>(header + rows * 900));
        auto run = testsupport::runviewer(cut);
        EXPECT_EQ(run.exitcode, 0);
        ASSERT_EQ(run.frames.size(), 1u);
        View v = centred(p, 320, 200, 24);
        const auto& img = run.frames[0];
        for (int y = 0; y < 200; ++y) {
            if (y == static_cast<int>(rows)) continue; // the row the data ends in
            for (int x = 0; x < 300; ++x) {
                auto want = y < static_cast<int>(rows) ? shown(p, v, x, y) : std::array<uint8_t, 3>{0, 0, 0};
                const uint8_t* got =
                    &img.rgb[(static_cast<size_t>(v.y0 + y) * 320 + static_cast<size_t>(v.x0 + x)) * 3];
                ASSERT_TRUE(got[0] == want[0] && got[1] == want[1] && got[2] == want[2]) << x << "," << y;
            }
        }
    }
}

// A payload that starts with "P6" is a PPM picture even when it would also
// pass as a Targa header: a bad PPM header is not tried as Targa.
TEST(Ppm, BadHeaderIsNotTriedAsTarga)
{
    Bytes f = tgaheader(0, 0, 2, 0, 0, 0, 4, 4, 24, 0);
    f[0] = 'P';
    f[1] = '6';
    f.resize(18 + 48, 0);
    auto run = testsupport::runviewer(f);
    EXPECT_EQ(run.output, invalid);
}
