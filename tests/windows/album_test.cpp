// An album packed for Windows and run under wine shows, in order, what the
// files of its payloads packed alone for Linux show: a PNG, a JPEG (made by
// cjpeg) and an FLC.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/animfixtures.h"
#include "support/picture.h"
#include "support/pngfiles.h"
#include "wine.h"

namespace {

using testsupport::Bytes;
using testsupport::runprocess;

TEST(WineAlbum, ShowsWhatItsPayloadsShowAloneOnLinux)
{
    std::string missing = winetest::missing();
    if (!missing.empty()) GTEST_SKIP() << "needs " << missing;
    const std::string dir = testsupport::tempdir();
    const std::string png = dir + "/a.png", jpeg = dir + "/b.jpg", flc = dir + "/c.flc";
    testsupport::writefile(png, pngtest::writepng(pngtest::makeimage(64, 48, 2, 8, 3), {}));
    testsupport::writefile(dir + "/b.ppm", stilltest::writeppm(stilltest::truecolour(80, 60, 5), "P6\n80 60\n255\n"));
    ASSERT_EQ(runprocess("cjpeg -quality 90 " + dir + "/b.ppm > " + jpeg).exitcode, 0);
    testsupport::writefile(flc, flic::animation(animtest::scenes(320, 200, 8, 3), animtest::recipeof(animtest::vga())));
    const std::string pack = testsupport::binary("selfshow-pack") + " ";

    std::vector<pc::Image> singles;
    for (const std::string& payload : {png, jpeg, flc}) {
        ASSERT_EQ(runprocess(pack + payload + " -o " + dir + "/single").exitcode, 0);
        std::filesystem::remove_all(dir + "/linux");
        runprocess("SELFSHOW_MACHINE='display=headless shots=" + dir + "/linux' " + dir + "/single /L1");
        std::vector<pc::Image> one = winetest::captures(dir + "/linux");
        EXPECT_FALSE(one.empty()) << payload;
        singles.insert(singles.end(), one.begin(), one.end());
    }
    ASSERT_EQ(runprocess(pack + png + " " + jpeg + " " + flc + " -o " + dir + "/ALBUM.EXE").exitcode, 0);
    testsupport::ProcessRun w =
        runprocess("SELFSHOW_MACHINE='display=headless shots=" + winetest::windowspath(dir + "/windows") + "' " +
                   winetest::wineenv() + "timeout 120 wine " + dir + "/ALBUM.EXE /L1");
    EXPECT_EQ(w.exitcode, 0) << w.err;
    const std::vector<pc::Image> shown = winetest::captures(dir + "/windows");
    ASSERT_EQ(shown.size(), singles.size());
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].width, singles[i].width) << "capture " << i;
        EXPECT_TRUE(shown[i].rgb == singles[i].rgb) << "capture " << i;
    }
    std::filesystem::remove_all(dir);
}

} // namespace
