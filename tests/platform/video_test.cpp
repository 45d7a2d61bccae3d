// The video card: the VESA BIOS, windows over video memory, the VGA layouts
// and registers, and what a capture makes of each pixel format.
#include <cstring>

#include "runon.h"

namespace {

using platformtest::runon;
using platformtest::TestMachine;

uint16_t word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

std::vector<uint16_t> modelist(const uint8_t* info, uint32_t& readable)
{
    uint32_t ptr = word(info + 14) | (static_cast<uint32_t>(word(info + 16)) << 16);
    const uint8_t* list = pc::farpointer(ptr, readable);
    std::vector<uint16_t> modes;
    for (uint32_t i = 0; list && i + 1 < readable; i += 2) {
        uint16_t m = word(list + i);
        if (m == 0xFFFF) break;
        modes.push_back(m);
    }
    return modes;
}

TEST(Vbe, ControllerInformation)
{
    uint8_t info[512] = {};
    uint16_t ax = 0;
    uint32_t readable = 0;
    std::vector<uint16_t> modes;
    runon("", [&] {
        ax = pc::vbecall(0x00, {}, info);
        modes = modelist(info, readable);
    });
    EXPECT_EQ(ax, 0x004F);
    EXPECT_EQ(std::memcmp(info, "VESA", 4), 0);
    EXPECT_EQ(word(info + 4), 0x0200);
    EXPECT_EQ(word(info + 18), 128); // 8 MB in 64 KB units
    const std::vector<uint16_t> expected = {0x100, 0x101, 0x103, 0x105, 0x107, 0x10D, 0x10E, 0x10F, 0x110,
                                            0x111, 0x112, 0x113, 0x114, 0x115, 0x116, 0x117, 0x118, 0x119,
                                            0x11A, 0x11B, 0x120, 0x121, 0x122, 0x123, 0x124};
    EXPECT_EQ(modes, expected);
    EXPECT_GE(readable, 52u);

    // A list of 200 custom modes, numbered from 100h.
    std::string many = "modes=";
    for (int i = 0; i < 200; ++i) many += (i ? "," : "") + std::to_string(320 + i) + "x200x8";
    runon(many + " vram=4", [&] {
        pc::vbecall(0x00, {}, info);
        modes = modelist(info, readable);
    });
    ASSERT_EQ(modes.size(), 200u);
    EXPECT_EQ(modes.front(), 0x100);
    EXPECT_EQ(modes.back(), 0x1C7);
    EXPECT_EQ(word(info + 18), 64);

    // Far pointers the BIOS never handed out reach nothing.
    runon("", [&] { EXPECT_EQ(pc::farpointer(0x12345678, readable), nullptr); });
    EXPECT_EQ(readable, 0u);
}

TEST(Vbe, NoVesaBiosOnAPlainVga)
{
    uint8_t info[512] = {};
    uint16_t ax0 = 0, ax1 = 0, ax2 = 0;
    auto o = runon("card=vga", [&] {
        ax0 = pc::vbecall(0x00, {}, info);
        ax1 = pc::vbecall(0x01, {0, 0, 0x101, 0}, info);
        ax2 = pc::vbecall(0x02, {0, 0x101, 0, 0}, info);
    });
    EXPECT_NE(ax0, 0x004F);
    EXPECT_NE(ax1, 0x004F);
    EXPECT_NE(ax2, 0x004F);
    EXPECT_EQ(std::vector<uint8_t>(info, info + 512), std::vector<uint8_t>(512, 0));
    EXPECT_EQ(o.card.biosmode, 3);
    EXPECT_EQ(o.card.vesamode, 0);
}

TEST(Vbe, ModeInformation)
{
    struct Case {
        const char* machine;
        uint16_t mode;
        uint16_t gran, pitch, width, height;
        uint8_t bits;
    };
    const Case cases[] = {
        {"", 0x101, 64, 640, 640, 480, 8},
        {"", 0x10D, 64, 640, 320, 200, 15},
        {"", 0x10E, 64, 640, 320, 200, 16},
        {"", 0x112, 64, 1920, 640, 480, 24},
        {"", 0x124, 64, 5120, 1280, 1024, 32},
        {"gran=4 modes=640x480x16:2048,100x50x24", 0x100, 4, 2048, 640, 480, 16},
        {"gran=4 modes=640x480x16:2048,100x50x24", 0x101, 4, 300, 100, 50, 24},
    };
    for (const auto& c : cases) {
        uint8_t info[512] = {};
        uint16_t ax = 0;
        runon(c.machine, [&] { ax = pc::vbecall(0x01, {0, 0, c.mode, 0}, info); });
        EXPECT_EQ(ax, 0x004F);
        EXPECT_EQ(word(info + 4), c.gran) << c.mode;
        EXPECT_EQ(word(info + 6), 64);
        EXPECT_EQ(word(info + 8), 0xA000);
        EXPECT_EQ(word(info + 16), c.pitch) << c.mode;
        EXPECT_EQ(word(info + 18), c.width);
        EXPECT_EQ(word(info + 20), c.height);
        EXPECT_EQ(info[25], c.bits);
        EXPECT_EQ(info[0] & 0x11, 0x11); // supported graphics mode
        EXPECT_EQ(info[2] & 0x07, 0x07); // window A readable and writable
    }
    uint8_t info[512] = {};
    uint16_t ax = 0;
    runon("", [&] { ax = pc::vbecall(0x01, {0, 0, 0x102, 0}, info); });
    EXPECT_NE(ax, 0x004F); // not listed
}

// Pixel (x, y) of a capture.
std::array<uint8_t, 3> pixel(const pc::Image& img, int x, int y)
{
    const uint8_t* p = img.rgb.data() + (static_cast<size_t>(y) * img.width + x) * 3;
    return {p[0], p[1], p[2]};
}

using RGB = std::array<uint8_t, 3>;

TEST(Window, BanksMapVideoMemory)
{
    for (const char* machine : {"", "gran=4"}) {
        TestMachine m(machine);
        m.run([&] {
            pc::vbecall(0x02, {0, 0x112, 0, 0}, nullptr); // 640x480x24
            uint16_t perbank = std::string(machine).empty() ? 1 : 16;
            pc::vbecall(0x05, {0, 0, 0, perbank}, nullptr); // window at 64 KB
            // pixel (86, 34) is at 34*1920 + 86*3 = 65538
            const uint8_t bgr[3] = {10, 20, 30};
            pc::videowrite(2, bgr, 3);
            pc::videowindow()[65535] = 99; // byte 131071
        });
        auto img = m.machine.screenshot();
        EXPECT_EQ(pixel(img, 86, 34), (RGB{30, 20, 10})) << machine;
        // 131071 = 68*1920 + 511: the blue byte... of pixel 170, offset 1 (green)
        EXPECT_EQ(pixel(img, 170, 68)[1], 99) << machine;
        EXPECT_EQ(m.machine.card().vesamode, 0x112);
        EXPECT_EQ(m.machine.card().width, 640);
    }
}

TEST(Window, WritesBeyondVideoMemoryGoNowhere)
{
    TestMachine m("vram=1");
    m.run([&] {
        pc::vbecall(0x02, {0, 0x118, 0, 0}, nullptr); // 1024x768x24: 2.25 MB, more than the card
        for (uint16_t bank : {static_cast<uint16_t>(15), static_cast<uint16_t>(16), static_cast<uint16_t>(200),
                              static_cast<uint16_t>(0xFFFF)}) {
            pc::vbecall(0x05, {0, 0, 0, bank}, nullptr);
            std::memset(pc::videowindow(), 0x7F, 65536);
            pc::videofill(0, 0x7F, 65536);
            std::vector<uint8_t> row(70000, 0x7F);
            pc::videowrite(0x8000, row.data(), 70000); // wraps inside the window
        }
    });
    auto img = m.machine.screenshot();
    ASSERT_EQ(img.width, 1024);
    ASSERT_EQ(img.height, 768);
    // The last bank of the card (rows 320 to 341 at 3072 bytes a row) is on
    // screen; nothing after the card's end is.
    EXPECT_EQ(pixel(img, 0, 319), (RGB{0, 0, 0}));
    EXPECT_EQ(pixel(img, 0, 320), (RGB{127, 127, 127}));
    EXPECT_EQ(pixel(img, 340, 341), (RGB{127, 127, 127}));
    EXPECT_EQ(pixel(img, 341, 341), (RGB{0, 0, 0}));
    EXPECT_EQ(pixel(img, 512, 400), (RGB{0, 0, 0}));
}

TEST(Vga, BiosModesAndTheirMemory)
{
    struct Case {
        uint8_t mode;
        uint16_t width, height;
    };
    for (auto c : {Case{0x13, 320, 200}, Case{0x0D, 320, 200}, Case{0x11, 640, 480}}) {
        TestMachine m;
        std::vector<uint8_t> afterset;
        auto o = m.run([&] {
            pc::setbiosmode(c.mode);
            std::memset(pc::videowindow(), 0xFF, 65536);
            pc::setbiosmode(c.mode); // clears its memory
            afterset.assign(pc::videowindow(), pc::videowindow() + 65536);
            pc::videowindow()[0] = 0x80; // the first pixel
        });
        EXPECT_EQ(afterset, std::vector<uint8_t>(65536, 0)) << static_cast<int>(c.mode);
        EXPECT_EQ(o.card.biosmode, c.mode);
        EXPECT_EQ(o.card.width, c.width);
        EXPECT_EQ(o.card.height, c.height);
        EXPECT_FALSE(o.card.planar);
        auto img = m.machine.screenshot();
        EXPECT_EQ(img.width, c.width);
        EXPECT_EQ(img.height, c.height);
    }
    // Text mode captures as a black screen.
    TestMachine m;
    auto o = m.run([] { pc::textmode3(); });
    EXPECT_EQ(o.card.width, 0);
    auto img = m.machine.screenshot();
    EXPECT_EQ(img.width, 640);
    EXPECT_EQ(img.height, 400);
    EXPECT_EQ(img.rgb, std::vector<uint8_t>(640 * 400 * 3, 0));
}

// The register programming of the planar 320x480 mode.
void setplanar()
{
    pc::setbiosmode(0x13);
    pc::portoutw(0x3C4, 0x0604);
    pc::portoutw(0x3C4, 0x0F02);
    pc::videofill(0, 0, 43200);
    pc::portoutw(0x3C4, 0x0100);
    pc::portout(0x3C2, 0xE3);
    pc::portoutw(0x3C4, 0x0300);
    pc::portout(0x3D4, 0x11);
    uint8_t v = pc::portin(0x3D5);
    pc::portout(0x3D5, v & 0x7F);
    const uint16_t crtc[] = {0x5F00, 0x4F01, 0x5002, 0x8203, 0x5404, 0x8005, 0x0D06, 0x3E07, 0x4009,
                             0xEA10, 0xAE11, 0xDF12, 0x2813, 0x0014, 0xE715, 0x0616, 0xE317};
    for (uint16_t w : crtc) pc::portoutw(0x3D4, w);
}

TEST(Vga, CrtcGivesThePlanarResolution)
{
    pc::CardState plain, planar;
    uint8_t protectedread = 0;
    TestMachine m;
    m.run([&] {
        pc::setbiosmode(0x13);
        pc::portout(0x3D4, 0x11);
        protectedread = pc::portin(0x3D5);
        pc::portoutw(0x3D4, 0x0001); // write-protected: ignored
    });
    plain = m.machine.card();
    EXPECT_EQ(protectedread, 0x8E);
    EXPECT_EQ(plain.width, 320);
    EXPECT_EQ(plain.height, 200);
    m.run(setplanar);
    planar = m.machine.card();
    EXPECT_TRUE(planar.planar);
    EXPECT_EQ(planar.biosmode, 0x13);
    EXPECT_EQ(planar.width, 320);
    EXPECT_EQ(planar.height, 480);
}

TEST(Vga, PlanarLayoutAndMapMask)
{
    TestMachine m;
    m.run([] {
        setplanar();
        uint8_t dac[768] = {};
        for (int i = 0; i < 256; ++i) dac[i * 3] = static_cast<uint8_t>(i & 63);
        pc::loaddacblock(dac);
        pc::portoutw(0x3C4, 0x0402); // plane 2 only
        const uint8_t seven = 7;
        pc::videowrite(1, &seven, 1); // column 4*1 + 2 = 6 of row 0
        pc::portoutw(0x3C4, 0x0302);  // planes 0 and 1
        pc::videofill(80, 9, 1);      // columns 0 and 1 of row 1
        pc::portoutw(0x3C4, 0x0102);  // plane 0: every eighth source byte
        uint8_t source[64];
        for (int i = 0; i < 64; ++i) source[i] = static_cast<uint8_t>(i);
        pc::videowrite(479 * 80, source, 8, 8); // row 479, columns 0, 4, ..., 28
        pc::portoutw(0x3C4, 0x0F02);
        pc::videofill(0xFFFF, 20, 2); // wraps: the end and the start of each plane
    });
    auto img = m.machine.screenshot();
    ASSERT_EQ(img.width, 320);
    ASSERT_EQ(img.height, 480);
    auto red = [&](int x, int y) { return pixel(img, x, y)[0]; };
    auto expand = [](int v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); };
    EXPECT_EQ(red(6, 0), expand(7));
    EXPECT_EQ(red(5, 0), expand(0));
    EXPECT_EQ(red(7, 0), expand(0));
    EXPECT_EQ(red(0, 1), expand(9));
    EXPECT_EQ(red(1, 1), expand(9));
    EXPECT_EQ(red(2, 1), expand(0));
    for (int k = 0; k < 8; ++k) EXPECT_EQ(red(4 * k, 479), expand(8 * k & 63)) << k;
    EXPECT_EQ(red(0, 0), expand(20)); // plane byte 0 of every plane
    EXPECT_EQ(red(3, 0), expand(20));
}

TEST(Vga, ChainFourSwitchKeepsWhatIsOnScreen)
{
    TestMachine m;
    m.run([] {
        pc::setbiosmode(0x13);
        pc::videowindow()[6] = 5;   // (6, 0)
        pc::videowindow()[330] = 4; // (10, 1)
        pc::portoutw(0x3C4, 0x0604);
    });
    EXPECT_TRUE(m.machine.card().planar);
    auto img = m.machine.screenshot();
    // default palette entries 5 and 4: 2A,00,2A and 2A,00,00
    EXPECT_EQ(pixel(img, 6, 0), (RGB{0xAA, 0x00, 0xAA}));
    EXPECT_EQ(pixel(img, 10, 1), (RGB{0xAA, 0x00, 0x00}));
    EXPECT_EQ(pixel(img, 7, 0), (RGB{0, 0, 0}));
}

TEST(Dac, KeepsSixBitsAndExpands)
{
    TestMachine m;
    uint8_t readback[3] = {};
    m.run([&] {
        pc::setbiosmode(0x13);
        uint8_t dac[768] = {};
        const uint8_t first[] = {63, 1, 32, 0xFF, 0x40, 0x81};
        std::memcpy(dac, first, sizeof first);
        pc::loaddacblock(dac);
        pc::videowindow()[0] = 0;
        pc::videowindow()[1] = 1;
        pc::portout(0x3C7, 1);
        for (auto& b : readback) b = pc::portin(0x3C9);
    });
    auto img = m.machine.screenshot();
    EXPECT_EQ(pixel(img, 0, 0), (RGB{255, 4, 130}));
    EXPECT_EQ(pixel(img, 1, 0), (RGB{255, 0, 4}));
    EXPECT_EQ(readback[0], 63);
    EXPECT_EQ(readback[1], 0);
    EXPECT_EQ(readback[2], 1);
}

TEST(Capture, EveryVesaPixelFormat)
{
    struct Case {
        const char* mode;
        std::vector<uint8_t> bytes; // the first pixels of row 0
        std::vector<RGB> rgb;
    };
    const Case cases[] = {
        {"4x2x15",
         {0xFF, 0x7F, 0x00, 0x7C, 0x01, 0x00, 0xE0, 0x83},
         {{255, 255, 255}, {255, 0, 0}, {0, 0, 8}, {0, 255, 0}}},
        {"4x2x16",
         {0x00, 0xF8, 0xE0, 0x07, 0x20, 0x00, 0x1F, 0x00},
         {{255, 0, 0}, {0, 255, 0}, {0, 4, 0}, {0, 0, 255}}},
        {"4x2x24", {1, 2, 3, 4, 5, 6}, {{3, 2, 1}, {6, 5, 4}}},
        {"4x2x32", {1, 2, 3, 99, 4, 5, 6, 98}, {{3, 2, 1}, {6, 5, 4}}},
        {"4x2x8", {15, 7}, {{255, 255, 255}, {0xAA, 0xAA, 0xAA}}},
    };
    for (const auto& c : cases) {
        TestMachine m(std::string("modes=") + c.mode);
        m.run([&] {
            pc::vbecall(0x02, {0, 0x100, 0, 0}, nullptr);
            pc::videowrite(0, c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
        });
        auto img = m.machine.screenshot();
        ASSERT_EQ(img.width, 4);
        ASSERT_EQ(img.height, 2);
        for (size_t i = 0; i < c.rgb.size(); ++i)
            EXPECT_EQ(pixel(img, static_cast<int>(i), 0), c.rgb[i]) << c.mode << " pixel " << i;
        EXPECT_EQ(pixel(img, 0, 1), (RGB{0, 0, 0}));
    }
    // Rows are BytesPerScanLine apart, from video memory offset 0 whatever the window.
    TestMachine m("modes=4x2x8:16");
    m.run([] {
        pc::vbecall(0x02, {0, 0x100, 0, 0}, nullptr);
        pc::videowindow()[16] = 15;
        pc::vbecall(0x05, {0, 0, 0, 3}, nullptr);
    });
    auto img = m.machine.screenshot();
    EXPECT_EQ(pixel(img, 0, 1), (RGB{255, 255, 255}));
}

TEST(Capture, MonochromeModes)
{
    TestMachine m;
    m.run([] {
        pc::setbiosmode(0x11);
        pc::videowindow()[0] = 0xA0;             // pixels 0 and 2 of row 0
        pc::videowindow()[80 * 479 + 79] = 0x01; // the last pixel of the screen
    });
    auto img = m.machine.screenshot();
    EXPECT_EQ(pixel(img, 0, 0), (RGB{255, 255, 255}));
    EXPECT_EQ(pixel(img, 1, 0), (RGB{0, 0, 0}));
    EXPECT_EQ(pixel(img, 2, 0), (RGB{255, 255, 255}));
    EXPECT_EQ(pixel(img, 639, 479), (RGB{255, 255, 255}));
    EXPECT_EQ(pixel(img, 638, 479), (RGB{0, 0, 0}));
}

TEST(Capture, PresentationsReachTheSink)
{
    TestMachine m;
    std::vector<pc::Image> frames;
    m.machine.onpresent([&](const pc::Image& img) { frames.push_back(img); });
    auto o = m.run([] {
        pc::setbiosmode(0x13);
        pc::present();
        pc::videowindow()[0] = 15;
        pc::present();
    });
    EXPECT_EQ(o.presentations, 2u);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(pixel(frames[0], 0, 0), (RGB{0, 0, 0}));
    EXPECT_EQ(pixel(frames[1], 0, 0), (RGB{255, 255, 255}));
}

} // namespace
