// A payload packed for Windows and run under wine shows exactly what the
// same payload packed for Linux shows: the same captures (as many, each the
// same picture), the same standard output (line ends aside, its own path in
// the reports) and standard error, the same exit code.  Still pictures in
// every kind of mode, animations in every display kind, and the reports of
// bad files, switches and settings.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/animfixtures.h"
#include "support/picture.h"
#include "support/pngfiles.h"
#include "wine.h"

namespace {

using testsupport::Bytes;
using testsupport::ProcessRun;
using testsupport::upper;

struct Case {
    std::string name;
    Bytes payload;
    std::string switches, machine;
};

Bytes png(uint32_t w, uint32_t h, int colortype, bool interlace)
{
    pngtest::WriteOptions o;
    o.interlace = interlace;
    return pngtest::writepng(pngtest::makeimage(w, h, colortype, 8, w ^ h), o);
}

Bytes animation(const animtest::Kind& k, uint16_t magic = 0)
{
    flic::Recipe r = animtest::recipeof(k);
    if (magic) r.magic = magic;
    return flic::animation(animtest::scenes(k.w, k.h, k.bpp, 4), r);
}

std::vector<Case> cases()
{
    std::vector<Case> all = {
        {"Vga13hTarga", stilltest::targa(stilltest::indexed(320, 200, 1), 8), "", ""},
        {"Vesa8Png", png(640, 480, 3, false), "", ""},
        {"Vesa15Targa", stilltest::targa(stilltest::truecolour(600, 400, 2), 16), "", ""},
        {"Vesa16Targa", stilltest::targa(stilltest::truecolour(600, 400, 3), 16), "", "modes=640x480x16"},
        {"Vesa24Png", png(640, 480, 2, false), "", ""},
        {"Vesa32Ppm", stilltest::writeppm(stilltest::truecolour(300, 200, 4), "P6\n300 200\n255\n"), "",
         "modes=640x480x32"},
        {"PlanarTarga", stilltest::targa(stilltest::indexed(400, 300, 5), 8), "/FV", ""},
        {"InterlacedPngWithAlpha", png(333, 211, 6, true), "", ""},
        {"FliIn13h", animation(animtest::vga(), 0xAF11), "/L1", ""},
    };
    for (const animtest::Kind& k : animtest::allkinds()) {
        std::string name = "Flc";
        for (char c : std::string(k.name))
            if (std::isalnum(static_cast<unsigned char>(c))) name += c;
        std::string switches = "/L2";
        for (const auto& s : k.switches) switches += " " + s;
        all.push_back({name, animation(k), switches, k.machine});
    }
    Bytes picture = png(200, 100, 2, false);
    // (Damaged inside: the viewer reads a file cut short on into the trailer,
    // which holds the size of the stub and so differs from target to target.)
    Bytes damaged = picture;
    damaged[damaged.size() / 2] ^= 0x5A; // in the image data, its CRC no longer right
    Bytes scrambled = animation(animtest::vesa8());
    for (size_t i = scrambled.size() / 2; i < scrambled.size() * 3 / 4; i += 7) scrambled[i] ^= 0xA5;
    const std::vector<Case> reports = {
        {"UnableToRead", Bytes(300, 'x'), "", ""},
        {"BadSwitch", picture, "/F", ""},
        {"BadParameter", picture, "/Z12a", ""},
        {"ReadError", picture, "", "readerror=5@100"},
        {"ReadErrorInAnAnimation", animation(animtest::vga()), "/L1 /NOXMS", "readerror=30@600"},
        {"DamagedPng", damaged, "", ""},
        {"DamagedAnimation", scrambled, "/L1", ""},
        {"BadMachineSetting", picture, "", "gran=3"},
        {"TimedReport", picture, "/T", ""},
    };
    all.insert(all.end(), reports.begin(), reports.end());
    return all;
}

// Every occurrence of `from` in `text` as `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class Wine : public ::testing::TestWithParam<Case> {};

TEST_P(Wine, ShowsWhatLinuxShows)
{
    std::string missing = winetest::missing();
    if (!missing.empty()) GTEST_SKIP() << "needs " << missing;
    const Case& c = GetParam();
    std::string dir = testsupport::tempdir();
    std::string lexe = winetest::pack(dir + "/linux", "SHOW.EXE", c.payload, "linux");
    std::string wexe = winetest::pack(dir + "/windows", "SHOW.EXE", c.payload, "windows");
    ASSERT_NE("", lexe);
    ASSERT_NE("", wexe);
    auto machine = [&](const std::string& shots) {
        return "SELFSHOW_MACHINE='display=headless shots=" + shots + " " + c.machine + "' ";
    };
    ProcessRun l = testsupport::runprocess(machine(dir + "/linux/shots") + "timeout 120 " + lexe + " " + c.switches);
    ProcessRun w = testsupport::runprocess(machine(winetest::windowspath(dir + "/windows/shots")) +
                                           winetest::wineenv() + "timeout 120 wine " + wexe + " " + c.switches);

    EXPECT_EQ(l.exitcode, w.exitcode);
    // The reports name the program's own file as each system names it.
    std::string wanted = replaced(l.out, upper(lexe), upper(winetest::windowspath(wexe)));
    EXPECT_EQ(wanted, winetest::unixlines(w.out));
    EXPECT_EQ(l.err, winetest::unixlines(w.err));
    std::vector<pc::Image> lshots = winetest::captures(dir + "/linux/shots");
    std::vector<pc::Image> wshots = winetest::captures(dir + "/windows/shots");
    ASSERT_EQ(lshots.size(), wshots.size());
    for (size_t i = 0; i < lshots.size(); ++i) {
        SCOPED_TRACE("capture " + std::to_string(i));
        EXPECT_NE(0, lshots[i].width);
        EXPECT_EQ(lshots[i].width, wshots[i].width);
        EXPECT_EQ(lshots[i].height, wshots[i].height);
        EXPECT_TRUE(lshots[i].rgb == wshots[i].rgb);
    }
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Payloads, Wine, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& param) { return param.param.name; });

} // namespace
