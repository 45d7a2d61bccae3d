// A packed executable is handed to other people: it starts with nothing but
// the C library (libstdc++ and libgcc are linked in), and without SDL2 or
// without a display it shows its picture headless after a one-line note.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "support/picture.h"
#include "support/run.h"

namespace {

using testsupport::binary;
using testsupport::runprocess;

// The libraries the dynamic loader must find for the file to start.
std::vector<std::string> needed(const std::string& path)
{
    auto r = runprocess("LC_ALL=C readelf -d " + path);
    std::vector<std::string> libraries;
    std::istringstream lines(r.out);
    std::string l;
    while (std::getline(lines, l)) {
        // " 0x... (NEEDED)  Shared library: [libc.so.6]"
        size_t open = l.find('['), close = l.rfind(']');
        if (l.find("(NEEDED)") != std::string::npos && open != std::string::npos && close > open)
            libraries.push_back(l.substr(open + 1, close - open - 1));
    }
    return libraries;
}

struct Packed : ::testing::Test {
    std::string dir, exe, shot;
    void SetUp() override
    {
        dir = testsupport::tempdir();
        stilltest::TgaOptions o;
        testsupport::writefile(dir + "/picture.tga", stilltest::writetga(stilltest::truecolour(80, 60, 51), o));
        exe = dir + "/picture";
        shot = dir + "/shot.png";
        auto r = runprocess(binary("selfshow-pack") + " " + dir + "/picture.tga -o " + exe);
        ASSERT_EQ(0, r.exitcode) << r.err;
    }
};

TEST_F(Packed, NeedsOnlyTheCLibrary)
{
    if (runprocess("command -v readelf").exitcode != 0) GTEST_SKIP() << "needs readelf";
    const std::set<std::string> runtime = {"libc.so.6", "libm.so.6", "ld-linux-x86-64.so.2"};
    for (const std::string& file : {binary("selfshow"), testsupport::stub("selfshow"), exe}) {
        SCOPED_TRACE(file);
        std::vector<std::string> libraries = needed(file);
        EXPECT_FALSE(libraries.empty());
        for (const auto& l : libraries) {
            // (a sanitizer build also needs the sanitizers' run-time)
            bool sanitizer = l.rfind("libasan.", 0) == 0 || l.rfind("libubsan.", 0) == 0;
            EXPECT_TRUE(runtime.count(l) || sanitizer) << l << " is needed to start";
        }
    }
}

TEST_F(Packed, NeedsGlibc234AtMost)
{
    // The newest version of the C library that a symbol it takes from there
    // asks for ("... (GLIBC_2.34) dlopen").
    if (runprocess("command -v objdump").exitcode != 0) GTEST_SKIP() << "needs objdump";
    for (const std::string& file : {testsupport::stub("selfshow"), exe}) {
        SCOPED_TRACE(file);
        auto r = runprocess("LC_ALL=C objdump -T " + file);
        ASSERT_EQ(0, r.exitcode) << r.err;
        std::istringstream lines(r.out);
        std::string l, which;
        int newest = 0;
        while (std::getline(lines, l)) {
            size_t at = l.find("(GLIBC_2.");
            if (at != std::string::npos && std::atoi(l.c_str() + at + 9) > newest) {
                newest = std::atoi(l.c_str() + at + 9);
                which = l;
            }
        }
        EXPECT_LE(newest, 34) << which;
        EXPECT_GT(newest, 0) << "no versioned symbol of the C library";
    }
}

TEST_F(Packed, StartsWithoutSdlOrADisplay)
{
    struct Case {
        const char* name;
        std::string environment;
        std::string start, end; // of the one line on standard error
    };
#ifdef SELFSHOW_HAVE_WINDOW
    const Case cases[] = {
        {"SDL2 not to be found", "DISPLAY=:9999 SELFSHOW_SDL=" + dir + "/libSDL2-2.0.so.0",
         "selfshow: cannot load SDL2 (" + dir + "/libSDL2-2.0.so.0: ", "); running headless\n"},
        {"no display", "SDL_VIDEODRIVER=x11", "selfshow: no display for a window (", "); running headless\n"},
    };
#else
    const Case cases[] = {
        {"no window in this build", "DISPLAY=:9999", "selfshow: no window support in this build; running headless\n",
         ""},
    };
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(shot.c_str());
        auto r = runprocess("env -u DISPLAY -u WAYLAND_DISPLAY " + c.environment +
                            " SELFSHOW_MACHINE='display=window keys=esc shot=" + shot + "' timeout 60 " + exe);
        EXPECT_EQ(0, r.exitcode) << r.err;
        EXPECT_EQ(0u, r.err.find(c.start)) << r.err;
        EXPECT_TRUE(r.err.size() >= c.start.size() + c.end.size() &&
                    r.err.compare(r.err.size() - c.end.size(), c.end.size(), c.end) == 0)
            << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "more than one line: " << r.err;
        EXPECT_EQ("", r.out);
        // Headless, it went on to show the picture.
        auto bytes = testsupport::readfile(shot);
        EXPECT_GT(bytes.size(), 8u);
    }
}

} // namespace
