// The virtual clock, the key script, the event wait, the retrace and the
// guards that keep a headless run from going on forever.
#include "runon.h"

namespace {

using platformtest::runon;

constexpr uint16_t esc = 0x011B;

// The frame wait of the animation player: until the event flag is set or a
// key is pressed.
bool waitforflag(uint8_t* flag)
{
    while (!(*flag & 0x80))
        if (pc::keypressed()) return true;
    return false;
}

void waitretrace()
{
    while (pc::portin(0x3DA) & 0x08) {}
    while (!(pc::portin(0x3DA) & 0x08)) {}
}

TEST(KeyScript, TimedBareAndExhausted)
{
    std::vector<uint16_t> keys;
    std::vector<uint32_t> times;
    bool firstpoll = true, laterpoll = true;
    auto o = runon("keys=a,b@500,enter,1234", [&] {
        auto take = [&](uint16_t k) {
            keys.push_back(k);
            times.push_back(static_cast<uint32_t>(pc::gettime().second * 1000 + pc::gettime().hundredths * 10));
        };
        EXPECT_TRUE(pc::keypressed()); // a: pressed at the start
        take(pc::readkey());
        firstpoll = pc::keypressed(); // b comes at 500: one look finds nothing ...
        while (!pc::keypressed()) {}  // ... polling waits for it
        take(pc::readkey());
        take(pc::readkey()); // enter: as soon as b was read
        take(pc::waitkey()); // 1234
        laterpoll = pc::keypressed() || pc::keypressed() || pc::keypressed();
        take(pc::waitkey()); // the script is used up: Esc
        take(pc::readkey());
    });
    EXPECT_EQ(o.exitcode, 0);
    EXPECT_FALSE(firstpoll);
    EXPECT_FALSE(laterpoll);
    EXPECT_EQ(keys, (std::vector<uint16_t>{0x1E61, 0x3062, 0x1C0D, 0x1234, esc, esc}));
    EXPECT_EQ(times[0], 0u);
    EXPECT_EQ(times[1], 500u);
    EXPECT_EQ(times[2], 500u);
}

TEST(KeyScript, BlockingReadWaitsForATimedKey)
{
    uint16_t k = 0;
    auto o = runon("keys=space@300", [&] { k = pc::readkey(); });
    EXPECT_EQ(k, 0x3920);
    EXPECT_EQ(o.clockms, 300u);
}

TEST(KeyScript, NamesAndWords)
{
    std::vector<uint16_t> keys;
    runon("keys=esc,enter,space,home,end,left,right,up,down,pgup,pgdn,0,1,9,a,q,z,m,f1,f10,ABCD", [&] {
        for (int i = 0; i < 21; ++i) keys.push_back(pc::readkey());
    });
    EXPECT_EQ(keys, (std::vector<uint16_t>{0x011B, 0x1C0D, 0x3920, 0x4700, 0x4F00, 0x4B00, 0x4D00,
                                           0x4800, 0x5000, 0x4900, 0x5100, 0x0B30, 0x0231, 0x0A39,
                                           0x1E61, 0x1071, 0x2C7A, 0x326D, 0x3B00, 0x4400, 0xABCD}));
}

TEST(VirtualClock, DelayAndTimeOfDay)
{
    pc::TimeOfDay start{}, later{};
    auto o = runon("time=10:00:00", [&] {
        start = pc::gettime();
        pc::delay(1234);
        pc::delay(5);
        later = pc::gettime();
    });
    EXPECT_EQ(start.hour, 10);
    EXPECT_EQ(start.minute, 0);
    EXPECT_EQ(start.second, 0);
    EXPECT_EQ(start.hundredths, 0);
    EXPECT_EQ(later.second, 1);
    EXPECT_EQ(later.hundredths, 23);
    EXPECT_EQ(o.clockms, 1239u);

    pc::TimeOfDay midnight{};
    runon("time=23:59:59", [&] {
        pc::delay(1500);
        midnight = pc::gettime();
    });
    EXPECT_EQ(midnight.hour, 0);
    EXPECT_EQ(midnight.second, 0);
    EXPECT_EQ(midnight.hundredths, 50);
}

TEST(VirtualClock, EventWaitAndPolls)
{
    uint8_t flagaftertest = 0, flag2 = 0;
    bool keyended = true;
    uint32_t waited = 0, afterdrain = 0, afterreplaced = 0;
    auto o = runon("keys=esc@5000", [&] {
        uint8_t* flag = pc::biosdata(0xF0);
        // The clock test: 1 microsecond, then 1 millisecond of delay.
        *flag = 0;
        pc::eventwait(1, flag);
        pc::delay(1);
        flagaftertest = *flag;
        // A frame interval: the poll loop ends when it has elapsed.
        *flag = 0;
        pc::eventwait(100000, flag);
        keyended = waitforflag(flag);
        waited = static_cast<uint32_t>(pc::gettime().second * 1000 + pc::gettime().hundredths * 10);
        // Draining the keyboard after the wait does not wait for the key at 5000.
        while (pc::keypressed()) pc::readkey();
        afterdrain = static_cast<uint32_t>(pc::gettime().second * 1000 + pc::gettime().hundredths * 10);
        // A new interval replaces one still running.
        *flag = 0;
        pc::eventwait(50000, flag);
        pc::eventwait(10000, &flag2);
        waitforflag(&flag2);
        afterreplaced = static_cast<uint32_t>(pc::gettime().second * 1000 + pc::gettime().hundredths * 10);
        pc::delay(100);
        EXPECT_EQ(*flag, 0) << "the replaced interval must not end";
        // With nothing running, a poll loop waits for the key.
        EXPECT_EQ(pc::waitkey(), esc);
    });
    EXPECT_EQ(flagaftertest, 0x80);
    EXPECT_FALSE(keyended);
    EXPECT_EQ(waited, 100u);
    EXPECT_EQ(afterdrain, 100u);
    EXPECT_EQ(afterreplaced, 110u);
    EXPECT_EQ(flag2, 0x80);
    EXPECT_EQ(o.clockms, 5000u);
}

// The frame loop of an AF12h animation at speed 100, ten frames, one pass:
// per frame the clock test of arming (1 ms) and the frame wait (100 ms).
TEST(VirtualClock, AnimationTimingModel)
{
    int32_t timer = 0;
    auto ms = [] {
        auto t = pc::gettime();
        return ((t.hour * 60 + t.minute) * 60 + t.second) * 1000 + t.hundredths * 10;
    };
    auto clocktest = [](uint8_t* flag) {
        *flag = 0;
        if (pc::cputype() != pc::Cpu::i8086) pc::eventwait(1, flag);
        pc::delay(1);
        return *flag == 0x80;
    };
    auto o = runon("", [&] {
        uint8_t* flag = pc::biosdata(0xF0);
        ASSERT_TRUE(clocktest(flag)); // once at set-up
        int32_t start = ms();
        for (int frame = 0; frame < 10; ++frame) {
            *flag = 0x80;
            ASSERT_TRUE(clocktest(flag)); // arm
            *flag = 0;
            pc::eventwait(100000, flag); // start wait
            pc::videofill(0, static_cast<uint8_t>(frame), 64000);
            pc::present();
            waitforflag(flag);
            while (pc::keypressed()) pc::readkey();
        }
        timer = ms() - start;
    });
    EXPECT_EQ(timer, 1010);
    EXPECT_EQ(o.presentations, 10u);
}

TEST(VirtualClock, NoEventWaitOnAnEarlyProcessor)
{
    pc::Cpu cpu = pc::Cpu::i386;
    runon("cpu=8086", [&] { cpu = pc::cputype(); });
    EXPECT_EQ(cpu, pc::Cpu::i8086);
    runon("", [&] { cpu = pc::cputype(); });
    EXPECT_EQ(cpu, pc::Cpu::i386);
}

TEST(VirtualClock, RetraceWaitEndsAtTheStartOfARetrace)
{
    std::vector<uint32_t> at;
    runon("", [&] {
        for (int i = 0; i < 10; ++i) {
            waitretrace();
            at.push_back(static_cast<uint32_t>(pc::gettime().second * 1000 + pc::gettime().hundredths * 10));
        }
        // Every read of a retrace that does not change sees the next edge.
        uint8_t a = pc::portin(0x3DA), b = pc::portin(0x3DA), c = pc::portin(0x3DA);
        EXPECT_NE(a & 8, b & 8);
        EXPECT_NE(b & 8, c & 8);
    });
    // Retraces start every 1/70 s: 14.29 ms, 28.57 ms, ..., 142.86 ms.
    ASSERT_EQ(at.size(), 10u);
    EXPECT_EQ(at[0], 10u);
    EXPECT_EQ(at[1], 20u);
    EXPECT_EQ(at[6], 100u);
    EXPECT_EQ(at[9], 140u);
}

TEST(Guards, PresentationLimitPressesEscThenEnds)
{
    int presented = 0;
    auto polite = runon("limit=10", [&] {
        while (true) {
            pc::present();
            ++presented;
            if (pc::keypressed() && pc::readkey() == esc) break;
        }
    });
    EXPECT_EQ(presented, 10);
    EXPECT_EQ(polite.exitcode, 0);
    EXPECT_EQ(polite.notes, "");

    auto deaf = runon("limit=20", [] {
        while (true) pc::present();
    });
    EXPECT_EQ(deaf.exitcode, 0);
    EXPECT_EQ(deaf.presentations, 23u); // 20, then 20/10 more, then the end
    EXPECT_NE(deaf.notes.find("limit=20"), std::string::npos);
    EXPECT_EQ(deaf.notes.find('\n'), deaf.notes.size() - 1);
}

TEST(Guards, WaitsThatCouldSpinForever)
{
    // A poll loop for a key that will never come.
    auto polling = runon("", [] {
        while (!pc::keypressed()) {}
    });
    EXPECT_EQ(polling.exitcode, 0);
    EXPECT_FALSE(polling.notes.empty());

    // A loop that ignores the Esc it is given.
    auto ignoring = runon("", [] {
        while (true) pc::waitkey();
    });
    EXPECT_EQ(ignoring.exitcode, 0);
    EXPECT_FALSE(ignoring.notes.empty());

    // A loop that waits for the time of day to change.
    auto timing = runon("", [] {
        auto t = pc::gettime();
        while (pc::gettime().hundredths == t.hundredths) {}
    });
    EXPECT_EQ(timing.exitcode, 0);
    EXPECT_EQ(timing.notes, "");

    // A poll loop that draws between its polls.
    auto drawing = runon("keys=esc@50", [] {
        while (!pc::keypressed()) pc::videofill(0, 1, 10);
    });
    EXPECT_EQ(drawing.exitcode, 0);
    EXPECT_EQ(drawing.clockms, 50u);
}

} // namespace
