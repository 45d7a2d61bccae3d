// Captures written as PNG files, read back with libpng.
#include <cstdio>
#include <filesystem>

#include "runon.h"
#include "support/run.h"

namespace {

using platformtest::TestMachine;
namespace fs = std::filesystem;

std::string freshdir()
{
    char name[] = "/tmp/selfshow-png-XXXXXX";
    return mkdtemp(name);
}

TEST(Png, WritesWhatItIsGiven)
{
    pc::Image img;
    img.width = 37;
    img.height = 5;
    for (int i = 0; i < 37 * 5 * 3; ++i) img.rgb.push_back(static_cast<uint8_t>(i * 13));
    std::string dir = freshdir();
    ASSERT_TRUE(pc::writepng(dir + "/a.png", img));
    pc::Image back;
    ASSERT_TRUE(testsupport::decodepng(dir + "/a.png", back));
    EXPECT_EQ(back.width, 37);
    EXPECT_EQ(back.height, 5);
    EXPECT_EQ(back.rgb, img.rgb);

    EXPECT_FALSE(pc::writepng(dir + "/no/such/folder/b.png", img));
    pc::Image bad = img;
    bad.rgb.pop_back();
    EXPECT_FALSE(pc::writepng(dir + "/c.png", bad));
    fs::remove_all(dir);
}

TEST(Png, WritesEverySizeAndContent)
{
    // The smallest, a single column, and a large screen of noise that does
    // not compress.
    struct Case {
        uint16_t width, height;
        bool noise;
    };
    const Case cases[] = {{1, 1, false}, {1, 300, true}, {640, 1, true}, {1280, 1024, true}, {1280, 1024, false}};
    std::string dir = freshdir();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        pc::Image img;
        img.width = c.width;
        img.height = c.height;
        uint32_t seed = 7;
        for (size_t i = 0; i < static_cast<size_t>(c.width) * c.height * 3; ++i) {
            seed = seed * 1103515245u + 12345u;
            img.rgb.push_back(static_cast<uint8_t>(c.noise ? seed >> 24 : i / 3 % c.width));
        }
        ASSERT_TRUE(pc::writepng(dir + "/x.png", img));
        pc::Image back;
        ASSERT_TRUE(testsupport::decodepng(dir + "/x.png", back));
        EXPECT_EQ(back.width, c.width);
        EXPECT_EQ(back.height, c.height);
        EXPECT_TRUE(back.rgb == img.rgb);
    }
    fs::remove_all(dir);
}

TEST(Png, ShotsAndTheLastShot)
{
    std::string dir = freshdir();
    TestMachine m("shots=" + dir + "/all shot=" + dir + "/last.png");
    std::vector<pc::Image> sunk;
    m.machine.onpresent([&](const pc::Image& img) { sunk.push_back(img); });
    auto program = [] {
        pc::setbiosmode(0x13);
        for (uint8_t colour : {uint8_t{1}, uint8_t{2}, uint8_t{3}}) {
            pc::videofill(0, colour, 64000);
            pc::present();
        }
    };
    m.run(program);
    ASSERT_EQ(sunk.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "/%06d.png", i);
        pc::Image back;
        ASSERT_TRUE(testsupport::decodepng(dir + "/all" + name, back)) << name;
        EXPECT_EQ(back.width, 320);
        EXPECT_EQ(back.height, 200);
        EXPECT_EQ(back.rgb, sunk[static_cast<size_t>(i)].rgb);
    }
    EXPECT_FALSE(fs::exists(dir + "/all/000003.png"));
    pc::Image last;
    ASSERT_TRUE(testsupport::decodepng(dir + "/last.png", last));
    EXPECT_EQ(last.rgb, sunk[2].rgb);
    // A second run numbers its captures from 0 again.
    fs::remove_all(dir + "/all");
    m.run(program);
    EXPECT_TRUE(fs::exists(dir + "/all/000002.png"));
    EXPECT_FALSE(fs::exists(dir + "/all/000003.png"));
    fs::remove_all(dir);
}

} // namespace
