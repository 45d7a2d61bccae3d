// The inside of the emulated PC: the state of one machine and the helpers the
// units share.  Only the platform's own sources include this.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/frontend.h"
#include "platform/host.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace pc::detail {

// How a run is unwound back to Machine::run.
struct HaltSignal {
    int exitcode;
};
struct FailureSignal {
    uint8_t failure;
};
// The machine itself ends the run (presentation limit, a wait that never
// ends, a capture it cannot write), with an exit code of its own.
struct StopSignal {
    std::string note;
    int exitcode = 0;
};

// A key of the key script (a name of namedkey or four hex digits) as its
// BIOS word; 0 when it is neither.
uint16_t scriptkey(std::string_view name);

struct ScriptKey {
    uint16_t key;
    bool timed;
    uint32_t atms;
};
// Parses "esc@500,enter,1C0D"; false with a message naming the item at fault.
bool parsekeyscript(std::string_view text, std::vector<ScriptKey>& keys, std::string& error);

struct ModeDef {
    uint16_t number;
    uint16_t width, height, bits, pitch;
    uint8_t bytespp;
};
std::vector<ModeDef> resolvemodes(const Settings& settings);
uint8_t bytesperpixel(uint16_t bits);

// The own file as a packed file of one payload: the source's first
// `stubsize` bytes, its `payloadsize` bytes at `at`, then `trailer`.  A
// bare payload with its trailer of 0 is the payload after an empty stub.
struct OwnView {
    uint32_t stubsize = 0, payloadsize = 0;
    uint64_t at = 0;
    std::array<uint8_t, 4> trailer{};
    uint64_t size() const { return static_cast<uint64_t>(stubsize) + payloadsize + trailer.size(); }
};

struct OpenFile {
    bool own = false;
    host::File file = host::nofile; // or none for the own file held in memory
    uint64_t hostsize = 0;          // bytes that come from the host file (or memory)
    uint32_t size = 0;              // as DOS reports it
    uint32_t position = 0;
    bool viewed = false; // the own file presented through `view`
    OwnView view;
};

// A store's memory as the host gave it (host::takezeroed), given back with
// the size it was taken with.
struct GiveBack {
    size_t bytes = 0;
    void operator()(uint8_t* memory) const { host::giveback(memory, bytes); }
};

struct StoreRecord {
    uint16_t recordsize = 0;
    uint32_t records = 0;
    uint64_t bytes = 0;
    std::unique_ptr<uint8_t, GiveBack> data;
    StoreErrorProc proc = nullptr;
    bool alive = false;
    // Every byte still 0 as the host gave it: a clear has nothing to do, so
    // that the host's pages are only taken as records are written.
    bool zero = true;
};

HostCpu hostcpuof(const Settings& settings);

struct KeyEntry {
    uint16_t key;
    bool scripted;
};

// The VGA and its VESA BIOS.
struct Card {
    // Configuration.
    bool vbe = true;
    std::vector<ModeDef> modes;
    uint32_t granularity = 65536; // bytes
    uint32_t vramsize = 0;
    // vramsize + 64 KB of slack for the last window; taken when a VESA mode
    // is first set and kept for the machine's later runs.  Only the part
    // below vramused can have been written since it was last all zero: that
    // part is cleared when a mode is set or a run starts.
    std::unique_ptr<uint8_t, decltype(&std::free)> vram{nullptr, &std::free};
    uint64_t vramused = 0;
    void clearvram()
    {
        if (vram) std::memset(vram.get(), 0, vramused);
        vramused = 0;
    }
    // Zero video memory for a VESA mode (bit 15 of the mode number: keep it).
    void preparevram(bool clear)
    {
        if (!vram) {
            vram.reset(static_cast<uint8_t*>(std::calloc(static_cast<size_t>(vramsize) + 65536, 1)));
            if (!vram) throw std::bad_alloc();
            vramused = 0;
        } else if (clear) {
            clearvram();
        }
    }
    std::vector<uint8_t> rom; // C000:0000, what far pointers of the BIOS reach
    uint16_t modelistoffset = 0;
    std::vector<uint8_t> scratch; // 64 KB where writes that reach no memory go

    // The standard VGA memory: the 64 KB linear view of modes 13h, 0Dh and 11h,
    // and the four 64 KB planes of the unchained layout.
    std::vector<uint8_t> linear;
    std::vector<uint8_t> planes;

    // Registers.
    uint8_t seqindex = 0, crtcindex = 0, gcindex = 0, misc = 0;
    std::array<uint8_t, 8> seq{};
    std::array<uint8_t, 32> crtc{};
    std::array<uint8_t, 16> gc{};
    std::array<uint8_t, 768> dac{};
    uint8_t dacwrite = 0, dacread = 0, daccomponent = 0, pelmask = 0xFF;

    // Mode.
    uint16_t biosmode = 3;
    int vesaindex = -1;  // into modes, -1: no VESA mode
    uint32_t winpos = 0; // window A position, granularity units

    // Retrace as the last read of 3DAh showed it.
    bool havestatus = false;
    uint8_t laststatus = 0;

    bool planar() const { return vesaindex < 0 && biosmode == 0x13 && !(seq[4] & 0x08); }

    // What the window has to convert again at its next refresh: a range of
    // video memory (in the standard modes any mark means the whole screen),
    // or everything after a change of mode, palette or registers.  Marked
    // once per call that hands out or writes memory, never per byte.
    uint32_t dirtylo = ~0u, dirtyhi = 0;
    bool dirtyall = true;
    void markwindow()
    {
        uint64_t from = vesaindex >= 0 ? static_cast<uint64_t>(winpos) * granularity : 0;
        if (from >= vramsize) return; // writes that reach no memory
        if (vesaindex >= 0) vramused = std::max(vramused, from + 65536);
        dirtylo = std::min(dirtylo, static_cast<uint32_t>(from));
        dirtyhi = std::max(dirtyhi, static_cast<uint32_t>(from + 65536));
    }
    bool dirty() const { return dirtyall || dirtylo < dirtyhi; }
    void markclean()
    {
        dirtyall = false;
        dirtylo = ~0u;
        dirtyhi = 0;
    }
};

} // namespace pc::detail

namespace pc {

struct Machine::Impl {
    Impl(Settings s, std::vector<std::string> p);

    // ----------------------------------------------------------- configuration
    Settings settings;
    HostCpu cpu; // what the settings let the core use of the host's processor
    std::vector<std::string> params;
    std::string ownhostpath;
    bool ownhost = false, owntrailer = false, ownmemory = false;
    std::span<const uint8_t> ownbytes; // ownmemory: held by ownkeep
    std::shared_ptr<const void> ownkeep;
    bool ownviewed = false; // Machine::ownpayload
    detail::OwnView ownview;
    Turn turn;
    bool hasinput = false;
    std::string inputtext;
    bool capture = false;
    bool quiet = false;
    std::function<void(const Image&)> sink;
    std::vector<detail::ScriptKey> script;
    bool realclock = false;
    bool headless = true;
    std::unique_ptr<Frontend> frontend;

    // ------------------------------------------------------------ run results
    std::string output, notes;
    uint32_t endheapused = 0, endstoresalive = 0;
    int endexitcode = -1;
    bool running = false;

    // -------------------------------------------------------------- process
    ExitProc exitproc = nullptr;

    // ------------------------------------------------------------------ DOS
    std::map<FileHandle, detail::OpenFile> files;
    size_t inputpos = 0;
    bool readerrorarmed = false;

    // ----------------------------------------------------------------- heap
    std::map<void*, uint32_t> blocks;
    uint32_t heapused = 0;

    // ---------------------------------------------------------------- store
    std::map<Store, detail::StoreRecord> stores;
    Store nextstore = 1;
    uint64_t storebytes = 0;
    uint64_t xmsneeded = 0; // RunEnd::xmsneeded
    StoreErrorProc laststoreproc = nullptr;

    // -------------------------------------------------------- clock and keys
    uint64_t nowus = 0;       // virtual clock
    uint64_t endnowus = 0;    // the clock when the last run ended
    uint64_t realstartus = 0; // the host's clock when the run started
    bool eventrunning = false;
    uint64_t eventend = 0;
    uint8_t* eventflag = nullptr;
    std::deque<detail::KeyEntry> keybuffer;
    size_t scriptpos = 0;
    uint32_t scriptedunread = 0;
    uint64_t serial = 0; // counts the calls that change something
    uint64_t pollserial = ~0ull, pollnow = ~0ull;
    uint64_t spinat = ~0ull;
    uint32_t samepolls = 0;
    uint64_t timeserial = ~0ull;
    uint32_t lasttime = ~0u, sametimes = 0;
    uint64_t lastprogress = 0; // last presentation or key read
    uint32_t exhaustedreads = 0;
    bool limitesc = false;
    bool windowclosed = false;
    bool backasked = false;      // Backspace ended the run (Turn::backspace)
    uint64_t intervalat = ~0ull; // when the interval presses Enter
    bool intervalarmed = false;  // the first presentation point has set it
    bool userquit = false;       // RunEnd::quit
    // The window: what it shows, when it is next refreshed, and whether the
    // program has set a mode or waited for a key yet (the window comes up
    // then, so a run that only writes a message opens none).
    Image shown;
    std::string programname;
    uint64_t nextrefreshus = 0; // on the host's clock
    bool windowwanted = false;
    std::array<uint8_t, 256> bda{};
    uint8_t bdaspare = 0;

    // -------------------------------------------------------------- capture
    uint32_t presentations = 0;
    CardState presented; // at the last presentation point
    uint32_t shotnumber = 0;
    bool haslastshot = false;
    Image lastshot;
    bool capturesfailed = false; // shots=DIR cannot be made: the run ends before it starts
    bool outofmemory = false;    // RunEnd::outofmemory
    bool endasked = false;       // Machine::endrun
    std::string endnote;

    detail::Card card;

    // ------------------------------------------------------------- helpers
    // The steps of a run.
    void reset();                                      // a clean machine for a new run
    void openscreen();                                 // the window or headless, the clock, the capture folder
    int execute(const std::function<void()>& program); // the program and its exit procedures
    void finish(int exitcode);                         // what the run left is noted, then given back
    void cleanup();
    void note(const std::string& line);
    void touch() { ++serial; }

    uint64_t now() const;       // microseconds since the start of the run
    void advanceto(uint64_t t); // waits until t
    void sync();                // lets the BIOS act up to now
    void pumpkeys();
    uint64_t nextmoment() const; // when the answer of a key poll may change
    void progress()
    {
        lastprogress = now();
        exhaustedreads = 0;
    }
    uint16_t takekey();
    void arminterval(); // at a presentation point (Turn::intervalms)

    void resetcard();
    void setbiosmode(uint8_t mode);
    uint8_t* window();
    uint8_t retracestatus(uint64_t t) const;
    uint64_t nextedge(uint64_t t) const;

    Image screen() const;
    // Converts rows [first, end) of a VESA mode into img (of the mode's size).
    void vesarows(Image& img, uint32_t first, uint32_t end) const;
    std::string modename() const; // "640x480x24 VESA 112h"
    // Brings the window up to date: at most at the card's refresh rate,
    // or at once when forced (the program waits for a key).
    void refreshwindow(bool force);
    // A window shows the screen complete before its mode is set anew (the
    // last picture of a mode, which the refresh rate may have left out).
    void showbeforemodeset();
    CardState cardstate() const;
    void present();
};

// The machine the pc:: functions act on: the one running, else an idle one.
Machine::Impl& current();

} // namespace pc
