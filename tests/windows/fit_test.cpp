// A photo larger than every screen, packed for Windows with the defaults,
// shows whole under wine: the same capture as the file packed for Linux.
#include <gtest/gtest.h>

#include <filesystem>

#include "wine.h"

namespace {

TEST(WindowsFitting, APhotoPackedWithTheDefaultsShowsAsOnLinux)
{
    const std::string missing = winetest::missing();
    if (!missing.empty()) GTEST_SKIP() << "needs " << missing;
    const std::string dir = testsupport::tempdir();
    const std::string photo = std::string(SELFSHOW_PREPARE_FIXTURES) + "/photo-6000x4000.jpg";
    const std::string line = "selfshow-pack: converted " + photo +
        " (JPEG 6000x4000) to PNG, scaled 6000x4000 to 1280x853 to fit the 1280x1024 screen\n";
    for (const std::string target : {"linux", "windows"}) {
        const auto packed =
            testsupport::runprocess(testsupport::binary("selfshow-pack") + " --target " + target + " " + photo +
                                    " -o " + dir + "/" + target + (target == "windows" ? ".exe" : ""));
        ASSERT_EQ(packed.exitcode, 0) << packed.err;
        EXPECT_EQ(packed.err, line);
    }
    const auto l =
        testsupport::runprocess("SELFSHOW_MACHINE='display=headless shot=" + dir + "/linux.png' " + dir + "/linux");
    const auto w = testsupport::runprocess(
        "SELFSHOW_MACHINE='display=headless shot=" + winetest::windowspath(dir + "/windows.png") + "' " +
        winetest::wineenv() + "timeout 120 wine " + dir + "/windows.exe");
    EXPECT_EQ(l.exitcode, 0);
    EXPECT_EQ(w.exitcode, 0) << w.out << w.err;
    pc::Image lshot, wshot;
    ASSERT_TRUE(testsupport::decodepng(dir + "/linux.png", lshot));
    ASSERT_TRUE(testsupport::decodepng(dir + "/windows.png", wshot));
    EXPECT_EQ(wshot.width, 1280);
    EXPECT_EQ(wshot.height, 1024);
    EXPECT_TRUE(lshot.rgb == wshot.rgb);
    std::filesystem::remove_all(dir);
}

} // namespace
