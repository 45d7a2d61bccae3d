// The emulated PC from the outside: its settings, how a program is started on
// it, and what can be observed of it.  Used by the tools and the tests; the
// viewer itself sees only pc.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

struct VideoMode {
    uint16_t width, height, bits, pitch; // pitch 0: width * bytes per pixel
};

struct Settings {
    enum class Display { automatic, window, headless } display = Display::automatic;
    enum class Card { vbe2, vga } card = Card::vbe2;
    std::vector<VideoMode> modes; // numbered from 100h in order
    bool custommodes = false;
    uint16_t granularitykb = 64;
    uint32_t vrammb = 8;
    uint32_t heapbytes = 512 * 1024;
    uint64_t xmsbytes = 512ull * 1024 * 1024; // a 10000x10000 RGB or RGBA picture fits
    enum class Cpu { i8086, i286, i386 } cpu = Cpu::i386;
    std::string keys; // the key script, as given
    enum class Clock { automatic, virtualclock, real } clock = Clock::automatic;
    uint32_t startms = 12u * 3600u * 1000u; // time=HH:MM:SS
    uint32_t limit = 100000;
    bool readerror = false;
    uint16_t readerrornumber = 0;
    uint32_t readerroroffset = 0;
    std::string shotsdir; // shots=DIR
    std::string shotfile; // shot=FILE
    uint32_t scale = 0;   // window: 0 = largest that fits
    bool fullscreen = false;
    bool aspect = false;
    uint32_t threads = 0; // threads=: 0 for 2 where the host has two cores, else 1 or 2
    bool simd = true;     // simd=0: the core's inner loops use plain x86-64 only
    // interval=: a slideshow's seconds per still, in milliseconds (0: none;
    // not given: the packed file's own).
    std::optional<uint32_t> intervalms;
};

// Parses "K=V K=V ..." into settings, key by key over what is there already.
// Returns false with a one-line message naming the key or value at fault;
// a text refused changes nothing.
bool parsesettings(std::string_view text, Settings& settings, std::string& error);

// Applies SELFSHOW_MACHINE (if set) to the settings; false with a message
// that starts "SELFSHOW_MACHINE: ".
bool environmentsettings(Settings& settings, std::string& error);

// The keys parsesettings knows, with what they take (for help texts and
// the README, which lists the same keys).
struct SettingKey {
    std::string_view key;
    std::string_view values;   // the form of the value: "auto|window|headless", "N" ...
    std::string_view fallback; // the value when it is not given
    std::string_view meaning;
    // Sets the key's value; false for a bad one (with `error` set when it
    // is to say more than the key and the value).
    bool (*parse)(std::string_view value, Settings& settings, std::string& error);
};
std::span<const SettingKey> settingkeys();

// The default VBE 2.0 mode list (100h 640x400x8 ... 124h 1280x1024x32).
std::vector<VideoMode> defaultmodes();

// A captured screen: 8-bit RGB, exactly the visible resolution of the mode.
struct Image {
    uint16_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// Writes an 8-bit RGB PNG; false with the reason on failure ("No space
// left on device").
bool writepng(const std::string& path, const Image& image, std::string& reason);
inline bool writepng(const std::string& path, const Image& image)
{
    std::string reason;
    return writepng(path, image, reason);
}
// The same PNG in memory; empty on failure.
std::vector<uint8_t> encodepng(const Image& image);

// What a finished run leaves to look at.
struct CardState {
    uint16_t biosmode = 3;          // the last BIOS mode set (3: text)
    uint16_t vesamode = 0;          // the VESA mode set after it, 0: none
    bool planar = false;            // the unchained 256-colour layout
    uint16_t width = 0, height = 0; // visible resolution (0 in text mode)
    uint16_t bits = 0;              // bits per pixel (0 in text mode)
};

// What a run left behind, read when it has ended.
struct RunEnd {
    int exitcode = -1;
    std::string output;       // standard output, when captured
    std::string notes;        // the machine's own lines
    uint32_t heapused = 0;    // heap bytes still taken at the end
    uint32_t storesalive = 0; // record stores not released
    uint32_t clockms = 0;     // the clock when it ended
    uint32_t presentations = 0;
    CardState presented;   // the card at the last presentation point
    bool headless = false; // the run had no window
    // Extended memory that a store refused for want of it would have
    // needed, with the stores then held (the largest such); 0: none refused.
    uint64_t xmsneeded = 0;
    // The user ended the window by asking to quit (q), not only by closing
    // it: a caller that shows more than one program would stop here.
    bool quit = false;
    bool outofmemory = false; // the host's memory ran out (the run ended with run-time error 203)
    bool back = false;        // Backspace ended the run (Turn::backspace)
    bool closed = false;      // the user closed the window
};

// How a run follows the one before it on the same machine, as the runs of
// an album do (tools/common/album.h).  Every run starts on a clean machine
// all the same; these carry over what a person at the PC would see go on.
struct Turn {
    // The run goes on from the last one: the clock, the key script, the keys
    // typed ahead and the numbering of the captures of shots=DIR (each run
    // starts them afresh otherwise).
    bool goeson = false;
    // The window stays open after the run, for the next one (closewindow()).
    bool keepwindow = false;
    // Backspace ends the run as Esc does, and RunEnd::back tells it.
    bool backspace = false;
    // Enter is pressed this long after the run's first presentation point
    // (0: never): a still of a slideshow.
    uint32_t intervalms = 0;
};

// One emulated PC.  pc:: calls act on the machine whose run() is in progress
// on the calling thread; made outside any run, they act on an idle machine of
// default settings (and a halt or run-time failure there is not caught).
class Machine {
public:
    // params[0] is the program's own path as the program sees it.
    Machine(Settings settings, std::vector<std::string> params);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // The program's own file: a real file or bytes in memory, optionally
    // followed by a 4-byte trailer of 0 (how a bare payload is presented).
    void ownfile(const std::string& hostpath, bool appendzerotrailer);
    void ownfile(std::vector<uint8_t> bytes, bool appendzerotrailer = false);
    // Bytes the machine does not copy: `keep` holds them for as long as
    // the machine needs them.
    void ownfile(std::span<const uint8_t> bytes, std::shared_ptr<const void> keep, bool appendzerotrailer);
    // Presents the own file as a packed file of one payload, as an album's
    // payloads are presented (album.h): its first `stubsize` bytes, the
    // `size` bytes at `at`, and a trailer holding `stubsize`.  A new
    // ownfile() presents the file as it is again.
    void ownpayload(uint32_t stubsize, uint64_t at, uint32_t size);
    // The path the program takes for its own (params[0]) from the next run on.
    void ownname(const std::string& path);

    // Standard input and output.  By default the host's are used; tests give
    // the input text and collect the output instead.
    void input(std::string text);
    void captureoutput(bool capture);
    const std::string& output() const;
    const std::string& notes() const; // the machine's own lines (also on stderr)
    void quiet(bool noteson_stderr_off);

    // Called at every presentation point with the visible screen.  Text mode
    // shows as a black 640x400 screen.
    void onpresent(std::function<void(const Image&)> sink);
    // Called from that sink: ends the run when the sink returns, as the
    // presentation limit ends one (the program unwound, exit code 0), with
    // `note` among the machine's lines unless it is empty.
    void endrun(std::string note);
    Image screenshot() const; // the visible screen now (also after a run)

    // Runs the program to its end and returns its exit code (0-255).  Every
    // run starts on a clean machine; when it ends, however it ends, the heap
    // blocks, stores and files it left are given back (heapused() and
    // storesalive() still tell what they were).
    int run(const std::function<void()>& program);
    // How the runs from now on follow the one before (Turn), and the end of
    // a window kept open for a next run that does not come.
    void turn(const Turn& turn);
    void closewindow();

    CardState card() const;
    uint32_t heapused() const;    // bytes of live heap blocks
    uint32_t storesalive() const; // record stores not released
    uint32_t presentations() const;
    uint32_t clockms() const; // milliseconds since start, virtual or real
    uint64_t clockus() const; // the same in microseconds
    RunEnd lastrun() const;   // all of the above for the last run, with its exit code

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace pc
