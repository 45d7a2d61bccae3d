// Albums as their users meet them: several payloads (a folder of them) packed
// into one file that shows each as its own packed file would, one after
// another; selfshow-run doing the same without packing; --list and
// --extract telling and taking back what a packed file holds; the target
// that OUT's name asks for.  The runs of an album on the machine (the
// interval, Backspace, the window's closing) are tested in-process.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "platform/frontend.h"
#include "startup/entry.h"
#include "support/animfixtures.h"
#include "support/picture.h"
#include "support/pngfiles.h"
#include "support/run.h"
#include "tools/common/album.h"
#include "tools/common/packed.h"
#include "tools/common/webpage.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

std::string packer(const std::string& args) { return binary("selfshow-pack") + " " + args; }

// The three payloads of the album: a PNG and an FLC that are packed as they
// are, and a JPEG made by cjpeg, which is packed as a PNG.
struct Fixture {
    std::string dir, png, jpeg, flc;
};

Fixture fixture()
{
    Fixture f;
    f.dir = tempdir();
    f.png = f.dir + "/1.png";
    f.jpeg = f.dir + "/2.jpg";
    f.flc = f.dir + "/10.flc";
    writefile(f.png, pngtest::writepng(pngtest::makeimage(64, 48, 2, 8, 3), {}));
    writefile(f.dir + "/source.ppm", stilltest::writeppm(stilltest::truecolour(80, 60, 5), "P6\n80 60\n255\n"));
    EXPECT_EQ(runprocess("cjpeg -quality 90 " + f.dir + "/source.ppm > " + f.jpeg).exitcode, 0);
    fs::remove(f.dir + "/source.ppm");
    writefile(f.flc, flic::animation(animtest::scenes(320, 200, 8, 3), animtest::recipeof(animtest::vga())));
    return f;
}

std::vector<pc::Image> captures(const std::string& dir)
{
    std::vector<std::string> names;
    if (fs::is_directory(dir))
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path());
    std::sort(names.begin(), names.end());
    std::vector<pc::Image> images;
    for (const auto& name : names) {
        pc::Image image;
        EXPECT_TRUE(decodepng(name, image)) << name;
        images.push_back(std::move(image));
    }
    return images;
}

// The captures of a command run headless with shots= into a new folder.
std::vector<pc::Image> shown(const std::string& command, const std::string& shots, int& exitcode)
{
    fs::remove_all(shots);
    ProcessRun r = runprocess("SELFSHOW_MACHINE='display=headless shots=" + shots + "' " + command + " /L1");
    exitcode = r.exitcode;
    EXPECT_EQ(r.out, "");
    return captures(shots);
}

void expectsame(const std::vector<pc::Image>& got, const std::vector<pc::Image>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].width, want[i].width) << "capture " << i;
        EXPECT_TRUE(got[i].rgb == want[i].rgb) << "capture " << i;
    }
}

TEST(Album, ShowsEachPayloadAsItsOwnPackedFileWouldInTurn)
{
    const Fixture f = fixture();
    std::vector<pc::Image> singles;
    int exitcode = -1;
    for (const std::string& payload : {f.png, f.jpeg, f.flc}) {
        ASSERT_EQ(runprocess(packer(payload + " -o " + f.dir + "/single")).exitcode, 0);
        std::vector<pc::Image> one = shown(f.dir + "/single", f.dir + "/shots", exitcode);
        EXPECT_FALSE(one.empty()) << payload;
        singles.insert(singles.end(), one.begin(), one.end());
    }
    // Packed from the files, and from their folder (by the numbers in their
    // names: 1, 2, 10; another file is left out, and said so).
    writefile(f.dir + "/notes.txt", Bytes{'h', 'i'});
    for (const std::string& payloads : {f.png + " " + f.jpeg + " " + f.flc, f.dir}) {
        SCOPED_TRACE(payloads);
        ProcessRun r = runprocess(packer(payloads + " -o " + f.dir + "/album.out"));
        ASSERT_EQ(r.exitcode, 0) << r.err;
        EXPECT_EQ(r.err.find("left out") != std::string::npos, payloads == f.dir) << r.err;
        expectsame(shown(f.dir + "/album.out", f.dir + "/shots", exitcode), singles);
        EXPECT_EQ(exitcode, 0);
    }
    // A packed file packed again is its payloads, for another target too.
    ASSERT_EQ(runprocess(packer(f.dir + "/album.out -o " + f.dir + "/again")).exitcode, 0);
    EXPECT_EQ(readfile(f.dir + "/again"), readfile(f.dir + "/album.out"));
    // --check and --frames take a packed file as what it holds.
    ProcessRun r = runprocess(packer("--check " + f.dir + "/album.out"));
    EXPECT_EQ(r.exitcode, 0) << r.out;
    EXPECT_EQ(r.out,
              f.dir + "/album.out, 1 of 3: shows as 320x200x24\n" + f.dir +
                  "/album.out, 2 of 3: shows as 320x200x24\n" + f.dir + "/album.out, 3 of 3: shows as 320x200x8\n");
    r = runprocess(binary("selfshow-run") + " --frames " + f.dir + "/frames " + f.dir + "/single");
    EXPECT_EQ(r.out, "selfshow-run: wrote 3 frames of 320x200 into " + f.dir + "/frames\n") << r.err;
    // selfshow-run the same, from the files and from the packed album.
    for (const std::string& payloads : {f.png + " " + f.jpeg + " " + f.flc, f.dir + "/album.out"}) {
        SCOPED_TRACE(payloads);
        expectsame(shown(binary("selfshow-run") + " " + payloads, f.dir + "/shots", exitcode), singles);
    }
    fs::remove_all(f.dir);
}

// --list and --extract on the file of each target that this build has a
// stub for: the target, the payloads described, and their bytes given back.
TEST(Album, ListAndExtractGiveBackWhatIsPacked)
{
    const Fixture f = fixture();
    const Bytes targa = stilltest::targa(stilltest::truecolour(30, 20, 7), 24);
    writefile(f.dir + "/3.tga", targa);
    const std::vector<Bytes> payloads = {readfile(f.png), readfile(f.flc), targa};
    const std::string list = ", stub version 0.1.0, an album of 3 payloads, each still for 2.5 s\n"
                             "1: PNG 64x48 24-bit, " +
        tools::sizetext(payloads[0].size()) + "\n2: FLC 320x200 8-bit, 3 frames, " +
        tools::sizetext(payloads[1].size()) + "\n3: Targa 30x20 24-bit, 1.8 KB\n";
    for (const std::string target : {"linux", "windows", "web"}) {
        const std::string stubfile = target == "linux" ? "selfshow"
            : target == "windows"                      ? "selfshow.exe"
                                                       : "selfshow.html";
        if (!fs::exists(stub(stubfile))) continue;
        SCOPED_TRACE(target);
        const std::string out = f.dir + "/album-" + target;
        ProcessRun r = runprocess(
            packer("--target " + target + " --interval 2.5 " + f.png + " " + f.flc + " " + f.dir + "/3.tga -o " + out));
        ASSERT_EQ(r.exitcode, 0) << r.err;
        for (const char* tool : {"selfshow-pack", "selfshow-run"}) {
            r = runprocess(binary(tool) + " --list " + out);
            EXPECT_EQ(r.exitcode, 0) << r.err;
            EXPECT_EQ(r.out, out + ": for " + target + list) << tool;
        }
        r = runprocess(packer("--extract " + out + " " + f.dir + "/back-" + target));
        EXPECT_EQ(r.exitcode, 0) << r.err;
        const std::string back = f.dir + "/back-" + target;
        EXPECT_EQ(r.out, back + "/1.png\n" + back + "/2.flc\n" + back + "/3.tga\n");
        EXPECT_EQ(readfile(back + "/1.png"), payloads[0]);
        EXPECT_EQ(readfile(back + "/2.flc"), payloads[1]);
        EXPECT_EQ(readfile(back + "/3.tga"), payloads[2]);
        // Written again over what is there, nothing is written.
        r = runprocess(packer("--extract " + out + " " + back));
        EXPECT_NE(r.exitcode, 0);
        EXPECT_NE(r.err.find("is there already"), std::string::npos) << r.err;
    }
    // A file of one payload is listed as one; a payload is no packed file.
    ASSERT_EQ(runprocess(packer(f.png + " -o " + f.dir + "/single")).exitcode, 0);
    ProcessRun r = runprocess(packer("--list " + f.dir + "/single " + f.png));
    EXPECT_EQ(r.exitcode, 1);
    EXPECT_EQ(r.out,
              f.dir + "/single: for linux, stub version 0.1.0, one payload\n1: PNG 64x48 24-bit, " +
                  tools::sizetext(payloads[0].size()) + "\n");
    EXPECT_EQ(r.err, "selfshow-pack: " + f.png + " is not a packed file of selfshow (PNG 64x48 24-bit)\n");
    fs::remove_all(f.dir);
}

// Without --target OUT's name chooses, and says so; a --target that does not
// fit the name is warned about and wins.  The stubs are those of an
// installed packer, one for each target.
TEST(Album, TheTargetFollowsTheNameOfOut)
{
    const std::string dir = tempdir();
    fs::create_directories(dir + "/bin");
    fs::create_directories(dir + "/lib/selfshow");
    fs::copy_file(binary("selfshow-pack"), dir + "/bin/selfshow-pack");
    writefile(dir + "/lib/selfshow/selfshow", fakestub("linux", 40, 'L'));
    writefile(dir + "/lib/selfshow/selfshow.exe", fakestub("windows", 40, 'W'));
    const std::string page = "<html><script id=\"selfshow-payload\">@SELFSHOW_PAYLOAD@</script></html>";
    writefile(dir + "/lib/selfshow/selfshow.html", Bytes(page.begin(), page.end()));
    writefile(dir + "/p.tga", stilltest::targa(stilltest::truecolour(8, 6, 1), 24));
    struct Case {
        std::string out, target; // --target, or none
        char made;               // the stub's fill, 'P' for the page
        std::string said;        // on standard error
    };
    const Case cases[] = {
        {"x", "", 'L', ""},
        {"x.exe", "", 'W', "selfshow-pack: packing for windows, as OUT ends in .exe (--target chooses another)\n"},
        {"X.EXE", "", 'W', "selfshow-pack: packing for windows, as OUT ends in .EXE (--target chooses another)\n"},
        {"x.html", "", 'P', "selfshow-pack: packing for web, as OUT ends in .html (--target chooses another)\n"},
        {"x.htm", "", 'P', "selfshow-pack: packing for web, as OUT ends in .htm (--target chooses another)\n"},
        {"x.exe", "windows", 'W', ""},
        {"x.exe", "linux", 'L',
         "selfshow-pack: warning: OUT is packed for linux but its name is that of a file for windows\n"},
        {"x.html", "windows", 'W',
         "selfshow-pack: warning: OUT is packed for windows but its name is that of a file for web\n"},
        {"x", "windows", 'W',
         "selfshow-pack: warning: OUT is packed for windows but its name does not end in .exe as one for it does\n"},
        {"x.png", "web", 'P',
         "selfshow-pack: warning: OUT is packed for web but its name does not end in .html as one for it does\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out + " " + c.target);
        const std::string out = dir + "/" + c.out;
        fs::remove(out);
        ProcessRun r = runprocess(dir + "/bin/selfshow-pack " + (c.target.empty() ? "" : "--target " + c.target + " ") +
                                  dir + "/p.tga -o " + out);
        EXPECT_EQ(r.exitcode, 0) << r.err;
        std::string said = c.said;
        if (size_t at = said.find("OUT"); at != std::string::npos) said.replace(at, 3, out);
        if (size_t at = said.find(", as OUT"); at != std::string::npos) said.replace(at + 5, 3, out);
        EXPECT_EQ(r.err, said);
        const Bytes made = readfile(out);
        ASSERT_FALSE(made.empty());
        EXPECT_EQ(made[0] == '<' ? 'P' : static_cast<char>(made[0]), c.made);
    }
    // A target without its stub says what makes one.
    fs::remove(dir + "/lib/selfshow/selfshow.exe");
    ProcessRun r = runprocess(dir + "/bin/selfshow-pack " + dir + "/p.tga -o " + dir + "/y.exe");
    EXPECT_EQ(r.exitcode, 2);
    EXPECT_NE(r.err.find("no stub for the target windows beside this packer: the build makes it when MinGW-w64 is "
                         "installed: scripts/demo.sh installs it and builds it"),
              std::string::npos)
        << r.err;
    fs::remove_all(dir);
}

// An album table that cannot be read ends the stub, the runner and the
// packer's list with the reason, before anything is shown.
TEST(Album, ADamagedTableEndsWithTheReason)
{
    const Fixture f = fixture();
    ASSERT_EQ(runprocess(packer(f.png + " " + f.flc + " -o " + f.dir + "/album")).exitcode, 0);
    Bytes file = readfile(f.dir + "/album");
    file[file.size() - 4 - pc::album::footersize + 8] = 7; // the version
    writefile(f.dir + "/album", file);
    ::chmod((f.dir + "/album").c_str(), 0755);
    const std::string reason =
        "the album's table is of version 7, this selfshow reads version 1 (a newer selfshow made it)";
    const std::string commands[] = {f.dir + "/album", binary("selfshow-run") + " " + f.dir + "/album",
                                    packer("--list " + f.dir + "/album")};
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        ProcessRun r = runprocess("SELFSHOW_MACHINE=display=headless " + command);
        EXPECT_NE(r.exitcode, 0);
        EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    fs::remove_all(f.dir);
}

// ------------------------------------------------------------ on the machine

// An album of two stills and an animation, shown in-process: which payload
// each run showed, when (on the clock that goes on from run to run), and
// how the album ended.
struct Showing {
    std::vector<size_t> order;
    std::vector<uint32_t> startms;
    int exitcode = -1;
};

Showing showthree(const std::string& settingstext, uint32_t intervalms = 0)
{
    static const std::vector<Bytes> payloads = {
        stilltest::targa(stilltest::truecolour(8, 6, 1), 24), stilltest::targa(stilltest::truecolour(8, 6, 2), 24),
        flic::animation(animtest::scenes(320, 200, 8, 3), animtest::recipeof(animtest::vga()))};
    pc::Settings settings;
    std::string error;
    EXPECT_TRUE(pc::parsesettings("display=headless " + settingstext, settings, error)) << error;
    pc::Machine m(settings, {"/test/album"});
    m.quiet(true);
    m.captureoutput(true);
    Showing s;
    tools::AlbumShow show;
    show.count = payloads.size();
    show.intervalms = tools::slideinterval(settings, intervalms);
    show.present = [&](pc::Machine& machine, size_t index) {
        s.order.push_back(index);
        s.startms.push_back(machine.clockms());
        machine.ownfile(payloads[index], true);
        return index == 2 ? tools::Presented::animation : tools::Presented::still;
    };
    s.exitcode = tools::showalbum(
        m, show, [] { selfshow::viewermain(); }, settings, {}, [](const std::string&) {});
    return s;
}

TEST(AlbumRuns, TheIntervalEndsEachStillOnTheVirtualClock)
{
    // Without keys each still ends at once (Esc), with the interval after
    // it; the file's interval, and interval= over it.
    EXPECT_EQ(showthree("").startms, (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_EQ(showthree("", 2500).startms, (std::vector<uint32_t>{0, 2500, 5000}));
    EXPECT_EQ(showthree("interval=1.25", 2500).startms, (std::vector<uint32_t>{0, 1250, 2500}));
    EXPECT_EQ(showthree("interval=0", 2500).startms, (std::vector<uint32_t>{0, 0, 0}));
    // A key before the interval ends the still then; the animation is not
    // ended by it (it plays its pass: /L is not given, the machine's limit ends it).
    EXPECT_EQ(showthree("keys=space@700 limit=5", 2500).startms, (std::vector<uint32_t>{0, 700, 3200}));
}

TEST(AlbumRuns, BackspaceGoesBackAndTheKeysGoOnFromRunToRun)
{
    struct Case {
        const char* keys;
        std::vector<size_t> order;
    };
    const Case cases[] = {
        {"keys=space,space,esc", {0, 1, 2}},
        {"keys=space,backspace,space,space,esc", {0, 1, 0, 1, 2}},
        {"keys=backspace,space,esc", {0, 1, 2}}, // nothing before the first: the viewer ignores it
        {"keys=space,backspace,backspace,space,space,esc", {0, 1, 0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Showing s = showthree(c.keys);
        EXPECT_EQ(s.order, c.order);
        EXPECT_EQ(s.exitcode, 0);
    }
}

// A window that the user ends (closes, or quits with q) as soon as the
// program waits for a key.
pc::Closed endedby = pc::Closed::window;
class EndedWindow final : public pc::Frontend {
public:
    void show(const pc::Image&, uint32_t, uint32_t, const std::string&) override {}
    void poll() override {}
    void takekeys(std::vector<uint16_t>&, size_t) override {}
    pc::Closed closed() const override { return closed_; }
    void waiting() override { closed_ = endedby; }

private:
    pc::Closed closed_ = pc::Closed::no;
};

TEST(AlbumRuns, TheWindowClosedOrQuitEndsTheAlbum)
{
    pc::replacewindow([](const pc::Settings&, std::string&) -> std::unique_ptr<pc::Frontend> {
        return std::make_unique<EndedWindow>();
    });
    for (pc::Closed how : {pc::Closed::window, pc::Closed::quit}) {
        endedby = how;
        EXPECT_EQ(showthree("display=window clock=virtual").order, (std::vector<size_t>{0}));
    }
    pc::replacewindow(nullptr);
}

} // namespace
