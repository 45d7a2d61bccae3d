// The machine: construction, a run from start to end, and what can be
// observed of it afterwards.
#include <cstdio>
#include <new>
#include <stdexcept>

#include "platform/machine_impl.h"

namespace pc {

namespace {

thread_local Machine::Impl* runningmachine = nullptr;
WindowOpener windowopener = nullptr;

// Exit procedures that keep setting themselves again end here.
constexpr int maxexitprocs = 64;

std::string runtimeerrorline(uint8_t failure, uint16_t segment, uint16_t offset)
{
    char line[64];
    std::snprintf(line, sizeof line, "Runtime error %u at %04X:%04X.\n", static_cast<unsigned>(failure),
                  static_cast<unsigned>(segment), static_cast<unsigned>(offset));
    return line;
}

} // namespace

Machine::Impl& current()
{
    if (runningmachine) return *runningmachine;
    // pc:: calls made outside a run act on a machine of default settings.
    thread_local Machine::Impl idle(Settings{}, {""});
    return idle;
}

Machine::Impl::Impl(Settings s, std::vector<std::string> p) : settings(std::move(s)), params(std::move(p))
{
    cpu = detail::hostcpuof(settings);
    std::string error;
    if (!detail::parsekeyscript(settings.keys, script, error)) script.clear();
    card.vbe = settings.card == Settings::Card::vbe2;
    card.modes = detail::resolvemodes(settings);
    uint32_t gran = settings.granularitykb;
    if (gran == 0 || gran > 64 || 64 % gran != 0) gran = 64;
    card.granularity = gran * 1024;
    uint32_t mb = settings.vrammb == 0 ? 1 : std::min<uint32_t>(settings.vrammb, 256);
    card.vramsize = mb << 20;

    // The video BIOS ROM at C000:0000: the OEM texts, then the mode list.
    auto text = [&](const char* t) {
        uint16_t at = static_cast<uint16_t>(card.rom.size());
        for (const char* c = t; *c; ++c) card.rom.push_back(static_cast<uint8_t>(*c));
        card.rom.push_back(0);
        return at;
    };
    text("selfshow emulated VGA"); // offset 0: OEM string
    text("selfshow");              // vendor
    text("VGA with VBE 2.0");      // product
    text("1.0");                   // product revision
    card.rom.resize(0x100, 0);
    card.modelistoffset = 0x100;
    for (const auto& m : card.modes) {
        card.rom.push_back(static_cast<uint8_t>(m.number));
        card.rom.push_back(static_cast<uint8_t>(m.number >> 8));
    }
    card.rom.push_back(0xFF);
    card.rom.push_back(0xFF);
    card.scratch.assign(65536, 0);
    card.linear.assign(65536, 0);
    card.planes.assign(4 * 65536, 0);
    reset();
}

void Machine::Impl::note(const std::string& line)
{
    notes += line;
    notes += '\n';
    if (!quiet) {
        host::flushout();
        host::writeerror(line);
    }
}

void Machine::Impl::reset()
{
    output.clear();
    notes.clear();
    exitproc = nullptr;
    for (auto& [h, f] : files) host::close(f.file);
    files.clear();
    inputpos = 0;
    readerrorarmed = settings.readerror;
    for (auto& [p, size] : blocks) std::free(p);
    blocks.clear();
    heapused = 0;
    stores.clear();
    nextstore = 1;
    storebytes = 0;
    xmsneeded = 0;
    laststoreproc = nullptr;
    // A run that goes on from the last (Turn::goeson) keeps the clock, the
    // key script with the keys typed ahead, and the captures' numbering.
    const bool goeson = turn.goeson;
    if (!goeson) {
        nowus = 0;
        realstartus = host::microseconds();
        keybuffer.clear();
        scriptpos = 0;
        scriptedunread = 0;
        shotnumber = 0;
    }
    endnowus = 0;
    eventrunning = false;
    eventend = 0;
    eventflag = nullptr;
    serial = 0;
    pollserial = pollnow = ~0ull;
    spinat = ~0ull;
    samepolls = 0;
    timeserial = ~0ull;
    lasttime = ~0u;
    sametimes = 0;
    lastprogress = goeson ? now() : 0;
    exhaustedreads = 0;
    limitesc = false;
    windowclosed = false;
    backasked = false;
    intervalat = ~0ull;
    intervalarmed = false;
    userquit = false;
    shown = Image{};
    nextrefreshus = 0;
    windowwanted = false;
    bda.fill(0);
    bdaspare = 0;
    presentations = 0;
    presented = CardState{};
    haslastshot = false;
    lastshot = Image{};
    capturesfailed = false;
    outofmemory = false;
    endasked = false;
    endnote.clear();
    resetcard();
}

void Machine::Impl::cleanup()
{
    for (auto& [h, f] : files) host::close(f.file);
    files.clear();
    for (auto& [p, size] : blocks) std::free(p);
    blocks.clear();
    heapused = 0;
    stores.clear();
    storebytes = 0;
    eventrunning = false;
    eventflag = nullptr;
    exitproc = nullptr;
    host::flushout();
}

// --------------------------------------------------------------- process end

void halt(int exitcode) { throw detail::HaltSignal{exitcode}; }

void runerror(uint8_t failure) { throw detail::FailureSignal{failure}; }

void setexitproc(ExitProc proc) { current().exitproc = proc; }

void replacewindow(WindowOpener opener) { windowopener = opener; }

// ------------------------------------------------------------------- Machine

Machine::Machine(Settings settings, std::vector<std::string> params)
    : impl_(std::make_unique<Impl>(std::move(settings), std::move(params)))
{}

Machine::~Machine() = default;

void Machine::ownfile(const std::string& hostpath, bool appendzerotrailer)
{
    impl_->ownhost = true;
    impl_->ownhostpath = hostpath;
    impl_->owntrailer = appendzerotrailer;
    impl_->ownmemory = false;
    impl_->ownbytes = {};
    impl_->ownkeep.reset();
    impl_->ownviewed = false;
}

void Machine::ownfile(std::vector<uint8_t> bytes, bool appendzerotrailer)
{
    auto held = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    ownfile(*held, held, appendzerotrailer);
}

void Machine::ownfile(std::span<const uint8_t> bytes, std::shared_ptr<const void> keep, bool appendzerotrailer)
{
    impl_->ownhost = false;
    impl_->owntrailer = appendzerotrailer;
    impl_->ownmemory = true;
    impl_->ownbytes = bytes;
    impl_->ownkeep = std::move(keep);
    impl_->ownviewed = false;
}

void Machine::ownpayload(uint32_t stubsize, uint64_t at, uint32_t size)
{
    detail::OwnView& v = impl_->ownview;
    v.stubsize = stubsize;
    v.at = at;
    v.payloadsize = size;
    for (size_t i = 0; i < v.trailer.size(); ++i) v.trailer[i] = static_cast<uint8_t>(stubsize >> (8 * i));
    impl_->ownviewed = true;
}

void Machine::ownname(const std::string& path)
{
    if (impl_->params.empty())
        impl_->params.push_back(path);
    else
        impl_->params[0] = path;
}

void Machine::turn(const Turn& turn) { impl_->turn = turn; }

void Machine::closewindow()
{
    if (!impl_->running) impl_->frontend.reset();
}

void Machine::input(std::string text)
{
    impl_->hasinput = true;
    impl_->inputtext = std::move(text);
}

void Machine::captureoutput(bool capture) { impl_->capture = capture; }
const std::string& Machine::output() const { return impl_->output; }
const std::string& Machine::notes() const { return impl_->notes; }
void Machine::quiet(bool noteson_stderr_off) { impl_->quiet = noteson_stderr_off; }
void Machine::onpresent(std::function<void(const Image&)> sink) { impl_->sink = std::move(sink); }
void Machine::endrun(std::string note)
{
    impl_->endasked = true;
    impl_->endnote = std::move(note);
}
Image Machine::screenshot() const { return impl_->screen(); }
CardState Machine::card() const { return impl_->cardstate(); }
uint32_t Machine::presentations() const { return impl_->presentations; }

uint32_t Machine::heapused() const { return impl_->running ? impl_->heapused : impl_->endheapused; }

uint32_t Machine::storesalive() const
{
    if (!impl_->running) return impl_->endstoresalive;
    uint32_t n = 0;
    for (const auto& [id, s] : impl_->stores) n += s.alive ? 1 : 0;
    return n;
}

uint32_t Machine::clockms() const { return static_cast<uint32_t>(clockus() / 1000); }
uint64_t Machine::clockus() const { return impl_->running ? impl_->now() : impl_->endnowus; }

RunEnd Machine::lastrun() const
{
    RunEnd end{impl_->endexitcode, output(),         notes(),         heapused(),
               storesalive(),      clockms(),        presentations(), impl_->presented,
               impl_->headless,    impl_->xmsneeded, impl_->userquit, impl_->outofmemory};
    end.back = impl_->backasked;
    end.closed = impl_->windowclosed;
    return end;
}

// ---------------------------------------------------------------- a run

namespace {

void failwith(ExitState& state, uint8_t failure)
{
    state.failed = true;
    state.failure = failure;
    state.exitcode = failure;
    state.segment = state.offset = 0;
}

// Runs a piece of the program (its body or an exit procedure) and takes its
// end, however it comes, into the state.
void settle(Machine::Impl& m, ExitState& state, const std::function<void()>& body)
{
    try {
        body();
    } catch (const detail::HaltSignal& h) {
        state.exitcode = h.exitcode;
        state.failed = false;
    } catch (const detail::FailureSignal& f) {
        failwith(state, f.failure);
    } catch (const detail::StopSignal& s) {
        if (!s.note.empty()) m.note(s.note);
        state.exitcode = s.exitcode;
        state.failed = false;
    } catch (const std::bad_alloc&) {
        m.outofmemory = true;
        m.note("selfshow: the host ran out of memory");
        failwith(state, errHeapOverflow);
    } catch (const std::exception& e) {
        m.note(std::string("selfshow: internal failure: ") + e.what());
        failwith(state, 255);
    } catch (...) {
        m.note("selfshow: internal failure");
        failwith(state, 255);
    }
}

} // namespace

void Machine::Impl::openscreen()
{
    // A window where one is wanted and can be had, else headless; the window
    // of the last run when it was kept open for this one.
    if (!turn.keepwindow) frontend.reset();
    bool wantwindow = settings.display == Settings::Display::window ||
        (settings.display == Settings::Display::automatic && host::desktop());
    std::string reason;
    if (wantwindow && !frontend) {
        frontend = windowopener ? windowopener(settings, reason) : openwindow(settings, reason);
        if (!frontend) note("selfshow: " + reason + "; running headless");
    }
    headless = !frontend;
    // The window's title names the program by its file name.
    const std::string& own = params.empty() ? std::string() : params[0];
    size_t slash = own.find_last_of("/\\:");
    programname = slash == std::string::npos ? own : own.substr(slash + 1);
    if (programname.empty()) programname = "selfshow";
    realclock = settings.clock == Settings::Clock::real || (settings.clock == Settings::Clock::automatic && !headless);
    if (!turn.goeson) realstartus = host::microseconds();
    if (!settings.shotsdir.empty() && !host::makefolders(settings.shotsdir, reason)) {
        note("selfshow: cannot make the capture folder " + settings.shotsdir + ": " + reason + "; run ended");
        capturesfailed = true;
    }
}

int Machine::Impl::execute(const std::function<void()>& program)
{
    ExitState state;
    settle(*this, state, program);
    for (int i = 0; i < maxexitprocs && exitproc; ++i) {
        ExitProc proc = exitproc;
        exitproc = nullptr;
        settle(*this, state, [&] { proc(state); });
    }
    int exitcode = state.exitcode;
    if (state.failed) {
        settle(*this, state, [&] { write(runtimeerrorline(state.failure, state.segment, state.offset)); });
        exitcode = state.failure;
    }
    return exitcode;
}

void Machine::Impl::finish(int exitcode)
{
    // What the program left behind, before the machine takes it back.
    endheapused = heapused;
    endstoresalive = 0;
    for (const auto& [id, s] : stores) endstoresalive += s.alive ? 1 : 0;
    endnowus = now();
    std::string reason;
    if (haslastshot && !writepng(settings.shotfile, lastshot, reason)) {
        note("selfshow: cannot write the capture " + settings.shotfile + ": " + reason);
        if (exitcode == 0) exitcode = 1;
    }
    cleanup();
    if (!turn.keepwindow || windowclosed) frontend.reset();
    endexitcode = exitcode & 0xFF;
}

int Machine::run(const std::function<void()>& program)
{
    Impl& m = *impl_;
    if (m.running) throw std::logic_error("pc::Machine::run: the machine is already running");
    m.reset();
    m.openscreen();
    Impl* previous = runningmachine;
    runningmachine = &m;
    m.running = true;
    int exitcode = m.capturesfailed ? 1 : m.execute(program);
    m.finish(exitcode);
    m.running = false;
    runningmachine = previous;
    return m.endexitcode;
}

} // namespace pc
