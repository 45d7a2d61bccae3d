// The clock, the keyboard with its key script, the screen unit's delay, the
// BIOS event wait and the processor type.
//
// On the virtual clock time moves only when the program waits: a delay
// advances it by its length, and a poll that finds nothing new (the same
// fruitless poll twice with nothing else done in between) advances it to the
// next moment that could change the answer: the end of the running event
// interval or the time of the next scripted key.
#include "platform/keys.h"
#include "platform/machine_impl.h"

namespace pc {

namespace {

constexpr size_t typeahead = 15; // keys the BIOS buffer holds
constexpr uint64_t never = ~0ull;
// The virtual clock may run this long without a presentation or a key read
// before the machine decides that the program waits for something that will
// not come (longer than the longest frame delay a program can ask for).
constexpr uint64_t idlelimitus = 3ull * 3600 * 1000000;
// Polls at one moment that the machine lets go by before it takes the
// program for spinning even though it does other things between them.
constexpr uint32_t spinpolls = 100000;
// Blocking key reads answered with Esc after the script ran out, without a
// presentation in between, before the machine ends the run.
constexpr uint32_t maxexhaustedreads = 1000;

} // namespace

uint64_t Machine::Impl::now() const
{
    if (!realclock) return nowus;
    return host::microseconds() - realstartus;
}

void Machine::Impl::advanceto(uint64_t t)
{
    if (t != never) {
        if (realclock) {
            // In a window the wait is cut into refresh periods, so that the
            // screen and the window's events are looked after meanwhile.
            for (uint64_t n = now(); t > n; n = now()) {
                uint64_t step = t - n;
                if (frontend) {
                    refreshwindow(false);
                    uint64_t at = host::microseconds();
                    step = std::min<uint64_t>(step, nextrefreshus > at ? nextrefreshus - at : 1);
                }
                host::sleep(step);
            }
        } else if (t > nowus) {
            nowus = t;
        }
    }
    if (running && headless && now() - lastprogress > idlelimitus)
        throw detail::StopSignal{
            "selfshow: the program waited 3 hours without showing anything or reading a key; run ended"};
    sync();
}

void Machine::Impl::sync()
{
    if (eventrunning && now() >= eventend) {
        eventrunning = false;
        if (eventflag) *eventflag |= 0x80;
    }
}

void Machine::Impl::pumpkeys()
{
    if (frontend) {
        refreshwindow(false);
        // keys typed into the window; the BIOS buffer drops what does not fit
        std::vector<uint16_t> typed;
        frontend->takekeys(typed, typeahead - std::min(typeahead, keybuffer.size()));
        if (Closed how = frontend->closed(); how != Closed::no && !windowclosed) {
            windowclosed = true;
            userquit = how == Closed::quit;
            typed.push_back(keyEsc);
        }
        for (uint16_t k : typed)
            if (keybuffer.size() < typeahead) keybuffer.push_back(detail::KeyEntry{k, false});
    }
    uint64_t t = now();
    while (scriptpos < script.size() && keybuffer.size() < typeahead) {
        const auto& k = script[scriptpos];
        if (k.timed ? t < static_cast<uint64_t>(k.atms) * 1000 : scriptedunread > 0) break;
        keybuffer.push_back(detail::KeyEntry{k.key, true});
        ++scriptedunread;
        ++scriptpos;
    }
    // The slideshow's Enter, once, when the interval after the first
    // presentation point has passed.
    if (t >= intervalat && keybuffer.size() < typeahead) {
        keybuffer.push_back(detail::KeyEntry{keyEnter, false});
        intervalat = never;
    }
}

void Machine::Impl::arminterval()
{
    if (turn.intervalms == 0 || intervalarmed) return;
    intervalarmed = true;
    intervalat = now() + static_cast<uint64_t>(turn.intervalms) * 1000;
}

uint64_t Machine::Impl::nextmoment() const
{
    uint64_t t = never;
    if (eventrunning) t = eventend;
    if (scriptpos < script.size() && script[scriptpos].timed)
        t = std::min(t, std::max(static_cast<uint64_t>(script[scriptpos].atms) * 1000, now()));
    return std::min(t, intervalat);
}

uint16_t Machine::Impl::takekey()
{
    auto k = keybuffer.front();
    keybuffer.pop_front();
    if (k.scripted) --scriptedunread;
    progress();
    // Backspace, which the viewer ignores, goes back to the payload before
    // (Turn::backspace): the run ends as on Esc.
    if (k.key == keyBackspace && turn.backspace) {
        backasked = true;
        return keyEsc;
    }
    return k.key;
}

bool keypressed()
{
    auto& m = current();
    m.sync();
    m.pumpkeys();
    if (!m.keybuffer.empty()) {
        m.samepolls = 0;
        return true;
    }
    uint64_t t = m.now();
    if (t != m.spinat) {
        m.spinat = t;
        m.samepolls = 0;
    }
    // The same fruitless poll again, with nothing done since: the program is
    // spinning on it.  (After a wait the next poll counts as a first one, so
    // a poll that only drains the keyboard after a wait does not wait again.)
    bool again = m.pollserial == m.serial && (m.realclock || m.pollnow == t);
    if (again || ++m.samepolls > spinpolls) {
        m.samepolls = 0;
        uint64_t next = m.nextmoment();
        if (m.realclock)
            next = std::min(next, t + 1000); // a short sleep
        else if (next == never)
            next = t + 10000; // nothing will come: let time pass
        m.advanceto(next);
        m.pumpkeys();
        m.pollserial = never;
    } else {
        m.pollserial = m.serial;
        m.pollnow = t;
    }
    return !m.keybuffer.empty();
}

uint16_t readkey()
{
    auto& m = current();
    m.touch();
    while (true) {
        m.sync();
        m.pumpkeys();
        if (!m.keybuffer.empty()) return m.takekey();
        if (m.scriptpos < m.script.size()) {
            // the next scripted key is pressed at a later time: wait for it
            m.advanceto(static_cast<uint64_t>(m.script[m.scriptpos].atms) * 1000);
            continue;
        }
        if (m.intervalat != never && !m.frontend) {
            // the slideshow's Enter comes later: wait for it
            m.advanceto(m.intervalat);
            continue;
        }
        if (m.frontend && !m.windowclosed) {
            // a window: show what there is at once and wait for the user
            m.refreshwindow(true);
            m.frontend->waiting();
            if (!m.realclock) host::sleep(5000); // the user's time
            m.advanceto(m.now() + 5000);
            continue;
        }
        // The key script has run out: a program that waits for a key gets Esc.
        if (m.running && ++m.exhaustedreads > maxexhaustedreads)
            throw detail::StopSignal{
                "selfshow: the program went on waiting for keys after the key script ended; run ended"};
        return keyEsc;
    }
}

uint16_t waitkey() { return readkey(); }

void delay(uint16_t milliseconds)
{
    auto& m = current();
    m.touch();
    m.advanceto(m.now() + static_cast<uint64_t>(milliseconds) * 1000);
}

Cpu cputype()
{
    switch (current().settings.cpu) {
    case Settings::Cpu::i8086: return Cpu::i8086;
    case Settings::Cpu::i286: return Cpu::i286;
    default: return Cpu::i386;
    }
}

uint8_t* biosdata(uint16_t offset)
{
    auto& m = current();
    if (offset < m.bda.size()) return &m.bda[offset];
    return &m.bdaspare;
}

void eventwait(uint32_t microseconds, uint8_t* flag)
{
    auto& m = current();
    m.touch();
    m.sync();
    m.refreshwindow(false);
    // A new interval replaces one still running.
    m.eventrunning = true;
    m.eventend = m.now() + microseconds;
    m.eventflag = flag;
}

} // namespace pc
