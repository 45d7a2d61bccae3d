// Machine settings: what each key accepts and what it refuses.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/machine.h"

namespace {

using pc::Settings;

struct Good {
    const char* text;
    std::function<bool(const Settings&)> holds;
};

TEST(Settings, AcceptsEveryKey)
{
    const Good cases[] = {
        {"display=headless", [](auto& s) { return s.display == Settings::Display::headless; }},
        {"display=window", [](auto& s) { return s.display == Settings::Display::window; }},
        {"display=auto", [](auto& s) { return s.display == Settings::Display::automatic; }},
        {"card=vga", [](auto& s) { return s.card == Settings::Card::vga; }},
        {"card=vbe2", [](auto& s) { return s.card == Settings::Card::vbe2; }},
        {"modes=320x200x8,640x480x32:4096,800x600x15",
         [](auto& s) {
             return s.custommodes && s.modes.size() == 3 && s.modes[0].width == 320 && s.modes[0].pitch == 0 &&
                 s.modes[1].bits == 32 && s.modes[1].pitch == 4096 && s.modes[2].height == 600 && s.modes[2].bits == 15;
         }},
        {"modes=640x480x24:1920", [](auto& s) { return s.modes.size() == 1 && s.modes[0].pitch == 1920; }},
        {"gran=4", [](auto& s) { return s.granularitykb == 4; }},
        {"gran=64", [](auto& s) { return s.granularitykb == 64; }},
        {"vram=2", [](auto& s) { return s.vrammb == 2; }},
        {"heap=1000", [](auto& s) { return s.heapbytes == 1000; }},
        {"heap=64K", [](auto& s) { return s.heapbytes == 65536; }},
        {"xms=0", [](auto& s) { return s.xmsbytes == 0; }},
        {"xms=1M", [](auto& s) { return s.xmsbytes == 1048576; }},
        {"cpu=8086", [](auto& s) { return s.cpu == Settings::Cpu::i8086; }},
        {"cpu=286", [](auto& s) { return s.cpu == Settings::Cpu::i286; }},
        {"keys=esc@500,enter,1C0D,f10,z", [](auto& s) { return s.keys == "esc@500,enter,1C0D,f10,z"; }},
        {"clock=real", [](auto& s) { return s.clock == Settings::Clock::real; }},
        {"clock=virtual", [](auto& s) { return s.clock == Settings::Clock::virtualclock; }},
        {"time=23:59:59", [](auto& s) { return s.startms == 86399000u; }},
        {"time=00:00:00", [](auto& s) { return s.startms == 0u; }},
        {"limit=5", [](auto& s) { return s.limit == 5u; }},
        {"readerror=30@1234",
         [](auto& s) { return s.readerror && s.readerrornumber == 30 && s.readerroroffset == 1234; }},
        {"shots=/tmp/shots", [](auto& s) { return s.shotsdir == "/tmp/shots"; }},
        {"shot=/tmp/last.png", [](auto& s) { return s.shotfile == "/tmp/last.png"; }},
        {"scale=3 fullscreen=1 aspect=1", [](auto& s) { return s.scale == 3 && s.fullscreen && s.aspect; }},
        {"   heap=10    xms=20  ", [](auto& s) { return s.heapbytes == 10 && s.xmsbytes == 20; }},
        {"", [](auto& s) { return s.heapbytes == 512 * 1024 && !s.custommodes; }},
    };
    for (const auto& c : cases) {
        Settings s;
        std::string error;
        EXPECT_TRUE(pc::parsesettings(c.text, s, error)) << c.text << ": " << error;
        EXPECT_TRUE(c.holds(s)) << c.text;
    }
}

TEST(Settings, RefusesBadKeysAndValuesNamingThem)
{
    struct Bad {
        const char* text;
        const char* named; // what the message must name
    };
    const Bad cases[] = {
        {"gran=0", "gran"},
        {"gran=3", "gran"},
        {"gran=128", "gran"},
        {"modes=640x480x8:100", "640x480x8:100"}, // pitch smaller than a row
        {"modes=640x480x8:0", "640x480x8:0"},
        {"modes=640x480", "640x480"},
        {"modes=640x480x12", "640x480x12"},
        {"modes=0x480x8", "0x480x8"},
        {"modes=640x480x8,,320x200x8", "modes"},
        {"modes=", "modes"},
        {"modes=axbxc", "axbxc"},
        {"heap=abc", "heap"},
        {"heap=-1", "heap"},
        {"heap=99999999999", "heap"},
        {"vram=0", "vram"},
        {"xms=lots", "xms"},
        {"cpu=486", "cpu"},
        {"card=ega", "card"},
        {"display=tv", "display"},
        {"clock=fast", "clock"},
        {"keys=escape", "escape"},
        {"keys=esc@", "esc@"},
        {"keys=esc@1x", "esc@1x"},
        {"keys=a,,b", "keys"},
        {"time=24:00:00", "time"},
        {"time=1:2:3", "time"},
        {"limit=-1", "limit"},
        {"limit=", "limit"},
        {"readerror=5", "readerror"},
        {"readerror=0@5", "readerror"},
        {"readerror=5@x", "readerror"},
        {"fullscreen=maybe", "fullscreen"},
        {"shots=", "shots"},
        {"colour=1", "colour"},
        {"heap", "heap"},
        {"=1", "=1"},
    };
    for (const auto& c : cases) {
        Settings s;
        s.heapbytes = 4242;
        std::string error;
        EXPECT_FALSE(pc::parsesettings(std::string("xms=1K ") + c.text, s, error)) << c.text;
        EXPECT_NE(error.find(c.named), std::string::npos) << c.text << " -> " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        // a refused text changes nothing, not even the good keys before it
        EXPECT_EQ(s.heapbytes, 4242u) << c.text;
        EXPECT_NE(s.xmsbytes, 1024u) << c.text;
    }
}

TEST(Settings, LayersKeyByKey)
{
    Settings s;
    std::string error;
    ASSERT_TRUE(pc::parsesettings("heap=1000 card=vga keys=a", s, error));
    ASSERT_TRUE(pc::parsesettings("heap=2000 keys=b", s, error));
    EXPECT_EQ(s.heapbytes, 2000u);
    EXPECT_EQ(s.card, Settings::Card::vga);
    EXPECT_EQ(s.keys, "b");
}

TEST(Settings, DefaultModeList)
{
    auto modes = pc::defaultmodes();
    ASSERT_EQ(modes.size(), 25u);
    EXPECT_EQ(modes[0].width, 640);
    EXPECT_EQ(modes[0].height, 400);
    EXPECT_EQ(modes[0].bits, 8);
    EXPECT_EQ(modes[5].bits, 15);
    EXPECT_EQ(modes[24].width, 1280);
    EXPECT_EQ(modes[24].bits, 32);
}

} // namespace

namespace {

std::string readtext(const std::string& relative)
{
    std::ifstream in(std::string(SELFSHOW_TEST_DIR) + "/../" + relative);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> linesof(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The keys that the README's table of machine settings names ("`KEY=").
std::map<std::string, std::string> readmekeys(const std::string& text)
{
    bool inside = false;
    std::map<std::string, std::string> keys;
    for (const std::string& line : linesof(text)) {
        if (line.rfind("## ", 0) == 0) inside = line == "## Machine settings";
        if (!inside || line.rfind("| `", 0) != 0) continue;
        // the first cell: `K=V`, `K=V` ...
        std::string cell = line.substr(0, line.find(" | "));
        for (size_t open = cell.find('`'); open != std::string::npos;) {
            size_t close = cell.find('`', open + 1);
            if (close == std::string::npos) break;
            std::string quoted = cell.substr(open + 1, close - open - 1);
            if (quoted.find('=') != std::string::npos) keys[quoted.substr(0, quoted.find('='))] = line;
            open = cell.find('`', close + 1);
        }
    }
    return keys;
}

// The keys of the manual page's MACHINE SETTINGS ("*KEY*=..." lines), each
// with its paragraph.
std::map<std::string, std::string> manualkeys(const std::string& text)
{
    bool inside = false;
    std::map<std::string, std::string> keys;
    std::string key;
    for (const std::string& line : linesof(text)) {
        if (line.rfind("# ", 0) == 0) inside = line == "# MACHINE SETTINGS";
        if (!inside) continue;
        if (line.rfind("*", 0) == 0 && line.find("*=") != std::string::npos) {
            key = line.substr(1, line.find("*=") - 1);
            keys[key] = "";
        } else if (!key.empty() && line.rfind("\t", 0) == 0) {
            keys[key] += line.substr(1) + " ";
        } else if (line.empty() || line[0] != '\t') {
            key.clear();
        }
    }
    return keys;
}

// The keys the shell completion offers after --machine.
std::map<std::string, std::string> completionkeys(const std::string& text)
{
    std::map<std::string, std::string> keys;
    for (const std::string& line : linesof(text)) {
        const std::string start = "_selfshow_settings=\"";
        if (line.rfind(start, 0) != 0) continue;
        std::istringstream words(line.substr(start.size(), line.rfind('"') - start.size()));
        for (std::string word; words >> word;) keys[word.substr(0, word.find('='))] = word;
    }
    return keys;
}

// Every place that lists the machine settings lists every key there is;
// the manual page also gives every default.
TEST(Settings, TheDocumentsListEveryKey)
{
    std::set<std::string> known;
    for (const auto& k : pc::settingkeys()) {
        known.insert(std::string(k.key));
        EXPECT_FALSE(k.values.empty() || k.meaning.empty()) << k.key;
    }
    struct Document {
        const char* path;
        std::map<std::string, std::string> (*keys)(const std::string&);
    };
    const Document documents[] = {
        {"README.md", readmekeys},
        {"docs/man/selfshow.1.scd", manualkeys},
        {"src/tools/completion/selfshow.bash", completionkeys},
    };
    for (const Document& d : documents) {
        SCOPED_TRACE(d.path);
        const std::map<std::string, std::string> listed = d.keys(readtext(d.path));
        std::set<std::string> names;
        for (const auto& [key, text] : listed) names.insert(key);
        EXPECT_EQ(names, known);
    }
    const std::map<std::string, std::string> manual = manualkeys(readtext("docs/man/selfshow.1.scd"));
    for (const auto& k : pc::settingkeys()) {
        if (k.fallback.empty() || !manual.count(std::string(k.key))) continue;
        EXPECT_NE(manual.at(std::string(k.key)).find("Default: " + std::string(k.fallback)), std::string::npos)
            << k.key << ": " << manual.at(std::string(k.key));
    }
}

} // namespace
