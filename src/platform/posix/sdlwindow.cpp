// The window: an SDL2 window that shows the card's visible screen and turns
// the keys typed into it into BIOS key words; q closes it, f and F11 toggle
// full screen, and dragging with the left button or turning the wheel pans
// (frontend.h: PointerKeys).
//
// Nothing links against SDL: the library is opened at run time when a
// window is wanted (SELFSHOW_SDL names another file to open instead), and
// every function is looked up in it.  Without it, or without a display, the
// run goes on headless.
#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>

#include "platform/frontend.h"
#include "platform/posix/sdlkeys.h"

namespace pc {

namespace {

// The SDL functions the window uses.
#define SDL_FUNCTIONS(X)                                                                                               \
    X(GetVersion)                                                                                                      \
    X(SetHint)                                                                                                         \
    X(Init)                                                                                                            \
    X(Quit)                                                                                                            \
    X(GetError)                                                                                                        \
    X(GetCurrentVideoDriver)                                                                                           \
    X(CreateWindow)                                                                                                    \
    X(DestroyWindow)                                                                                                   \
    X(SetWindowTitle)                                                                                                  \
    X(SetWindowSize)                                                                                                   \
    X(GetWindowSize)                                                                                                   \
    X(SetWindowFullscreen)                                                                                             \
    X(GetModState)                                                                                                     \
    X(SetWindowPosition)                                                                                               \
    X(ShowWindow)                                                                                                      \
    X(HideWindow)                                                                                                      \
    X(RaiseWindow)                                                                                                     \
    X(GetWindowDisplayIndex)                                                                                           \
    X(GetDisplayUsableBounds)                                                                                          \
    X(GetWindowBordersSize)                                                                                            \
    X(CreateRenderer)                                                                                                  \
    X(DestroyRenderer)                                                                                                 \
    X(GetRendererOutputSize)                                                                                           \
    X(SetRenderDrawColor)                                                                                              \
    X(RenderClear)                                                                                                     \
    X(RenderCopy)                                                                                                      \
    X(RenderPresent)                                                                                                   \
    X(CreateTexture)                                                                                                   \
    X(DestroyTexture)                                                                                                  \
    X(UpdateTexture)                                                                                                   \
    X(PollEvent)                                                                                                       \
    X(StopTextInput)

struct Sdl {
#define SDL_DECLARE(name) decltype(&::SDL_##name) name = nullptr;
    SDL_FUNCTIONS(SDL_DECLARE)
#undef SDL_DECLARE
};

// Opens the library once per process; nullptr with the reason when it
// cannot be had.
const Sdl* loadsdl(std::string& reason)
{
    static Sdl sdl;
    static bool tried = false, loaded = false;
    static std::string why;
    if (!tried) {
        tried = true;
        const char* name = std::getenv("SELFSHOW_SDL");
        if (!name || !*name) name = "libSDL2-2.0.so.0";
        void* library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char* error = ::dlerror();
            why = std::string("cannot load SDL2 (") + (error ? error : name) + ")";
        } else {
            loaded = true;
#define SDL_RESOLVE(fn)                                                                                                \
    sdl.fn = reinterpret_cast<decltype(sdl.fn)>(::dlsym(library, "SDL_" #fn));                                         \
    if (!sdl.fn && loaded) {                                                                                           \
        loaded = false;                                                                                                \
        why = std::string("the SDL2 library ") + name + " has no SDL_" #fn;                                            \
    }
            SDL_FUNCTIONS(SDL_RESOLVE)
#undef SDL_RESOLVE
            if (!loaded) ::dlclose(library);
        }
    }
    if (!loaded) {
        reason = why;
        return nullptr;
    }
    return &sdl;
}

class SdlWindow final : public Frontend {
public:
    SdlWindow(const Sdl& sdl, const Settings& settings, SDL_Window* window, SDL_Renderer* renderer)
        : sdl_(sdl), settings_(settings), window_(window), renderer_(renderer)
    {}

    ~SdlWindow() override
    {
        if (texture_) sdl_.DestroyTexture(texture_);
        sdl_.DestroyRenderer(renderer_);
        sdl_.DestroyWindow(window_);
        sdl_.Quit();
    }

    void show(const Image& screen, uint32_t firstrow, uint32_t endrow, const std::string& title) override
    {
        if (closed_ != Closed::no || screen.width == 0 || screen.height == 0) return;
        if (title != title_) {
            title_ = title;
            sdl_.SetWindowTitle(window_, title.c_str());
        }
        if (screen.width != width_ || screen.height != height_ || !texture_) {
            newtexture(screen.width, screen.height);
            fitwindow();
            firstrow = 0;
            endrow = screen.height;
        }
        endrow = std::min<uint32_t>(endrow, screen.height);
        if (texture_ && firstrow < endrow) {
            SDL_Rect rows{0, static_cast<int>(firstrow), screen.width, static_cast<int>(endrow - firstrow)};
            sdl_.UpdateTexture(texture_, &rows, screen.rgb.data() + static_cast<size_t>(firstrow) * screen.width * 3,
                               screen.width * 3);
        }
        if (!visible_) {
            visible_ = true;
            sdl_.ShowWindow(window_);
            sdl_.RaiseWindow(window_);
        }
        render();
    }

    void poll() override
    {
        SDL_Event event;
        bool again = false;
        while (sdl_.PollEvent(&event)) {
            switch (event.type) {
            case SDL_QUIT: close(Closed::window); break;
            case SDL_WINDOWEVENT:
                switch (event.window.event) {
                case SDL_WINDOWEVENT_CLOSE: close(Closed::window); break;
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_RESTORED: again = true; break;
                default: break;
                }
                break;
            case SDL_KEYDOWN: {
                uint16_t key = sdlkeyword(event.key.keysym.sym, event.key.keysym.mod);
                WindowKey action = event.key.keysym.sym == SDLK_F11 ? WindowKey::fullscreen : typedkey(key, keys_);
                if (action == WindowKey::quit) close(Closed::quit);
                if (action == WindowKey::fullscreen) togglefullscreen();
                break;
            }
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                if (event.button.button == SDL_BUTTON_LEFT) dragging_ = event.type == SDL_MOUSEBUTTONDOWN;
                break;
            case SDL_MOUSEMOTION:
                if (dragging_ && (event.motion.state & SDL_BUTTON_LMASK)) {
                    double dx = event.motion.xrel, dy = event.motion.yrel;
                    toscreen(dx, dy);
                    pointer_.drag(dx, dy);
                }
                break;
            case SDL_MOUSEWHEEL: {
                // SDL counts notches up and to the right.
                double turn = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -wheelnotch : wheelnotch;
                double dx = event.wheel.x * turn, dy = -event.wheel.y * turn;
                toscreen(dx, dy);
                pointer_.wheel(dx, dy, (sdl_.GetModState() & KMOD_SHIFT) != 0);
                break;
            }
            default: break;
            }
        }
        if (again && visible_ && closed_ == Closed::no) render();
    }

    void takekeys(std::vector<uint16_t>& keys, size_t room) override
    {
        keys.insert(keys.end(), keys_.begin(), keys_.end());
        pointer_.take(keys, room > keys_.size() ? room - keys_.size() : 0);
        keys_.clear();
    }

    Closed closed() const override { return closed_; }

private:
    void logicalsize(int& w, int& h) const { shownsize(settings_, width_, height_, w, h); }

    void newtexture(uint16_t width, uint16_t height)
    {
        width_ = width;
        height_ = height;
        int lw, lh;
        logicalsize(lw, lh);
        if (texture_) sdl_.DestroyTexture(texture_);
        bool shaped = lw != width || lh != height;
        sdl_.SetHint(SDL_HINT_RENDER_SCALE_QUALITY, shaped ? "linear" : "nearest");
        texture_ = sdl_.CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, width, height);
    }

    // The window's size for the screen: scale= or the largest whole multiple
    // that fits the desktop (in full screen, the whole screen).
    void fitwindow()
    {
        if (settings_.fullscreen || width_ == 0) return;
        int lw, lh;
        logicalsize(lw, lh);
        int scale = static_cast<int>(settings_.scale);
        int display = std::max(sdl_.GetWindowDisplayIndex(window_), 0);
        SDL_Rect desk{0, 0, 0, 0};
        if (scale == 0) {
            // The largest that fits the desktop with the window's frame.
            scale = 1;
            if (sdl_.GetDisplayUsableBounds(display, &desk) == 0 && desk.w > 0 && desk.h > 0) {
                int top = 0, left = 0, bottom = 0, right = 0;
                if (sdl_.GetWindowBordersSize(window_, &top, &left, &bottom, &right) != 0 || top == 0)
                    top = visible_ ? top : 32; // not known before the window is up
                int w = desk.w - left - right, h = desk.h - top - bottom;
                scale = std::max(1, std::min(w / lw, h / lh));
            }
        }
        sdl_.SetWindowSize(window_, lw * scale, lh * scale);
        if (!visible_)
            sdl_.SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                                   SDL_WINDOWPOS_CENTERED_DISPLAY(display));
    }

    // Where the screen is in the window, in the renderer's pixels.
    Placement placement() const
    {
        int ow = 0, oh = 0;
        sdl_.GetRendererOutputSize(renderer_, &ow, &oh);
        int lw, lh;
        logicalsize(lw, lh);
        return placescreen(settings_, lw, lh, ow, oh);
    }

    // A distance in the window's coordinates (which a high-resolution
    // display counts in points, not pixels) in pixels of the screen.
    void toscreen(double& dx, double& dy) const
    {
        int ow = 0, oh = 0, ww = 0, wh = 0;
        sdl_.GetRendererOutputSize(renderer_, &ow, &oh);
        sdl_.GetWindowSize(window_, &ww, &wh);
        Placement to = placement();
        dx = ww > 0 ? screenpixels(dx * ow / ww, to.w, width_) : 0;
        dy = wh > 0 ? screenpixels(dy * oh / wh, to.h, height_) : 0;
    }

    // Into full screen or back (the size it then gets redraws it).
    void togglefullscreen()
    {
        settings_.fullscreen = !settings_.fullscreen;
        sdl_.SetWindowFullscreen(window_, settings_.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        fitwindow();
    }

    void render()
    {
        sdl_.SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        sdl_.RenderClear(renderer_);
        Placement to = placement();
        if (texture_ && to.w > 0) {
            SDL_Rect rect{to.x, to.y, to.w, to.h};
            sdl_.RenderCopy(renderer_, texture_, nullptr, &rect);
        }
        sdl_.RenderPresent(renderer_);
    }

    void close(Closed how)
    {
        if (closed_ != Closed::no) return;
        closed_ = how;
        sdl_.HideWindow(window_);
    }

    const Sdl& sdl_;
    Settings settings_;
    SDL_Window* window_;
    SDL_Renderer* renderer_;
    SDL_Texture* texture_ = nullptr;
    uint16_t width_ = 0, height_ = 0;
    std::string title_;
    bool visible_ = false, dragging_ = false;
    Closed closed_ = Closed::no;
    std::vector<uint16_t> keys_;
    PointerKeys pointer_;
};

} // namespace

std::unique_ptr<Frontend> openwindow(const Settings& settings, std::string& reason)
{
    const Sdl* sdl = loadsdl(reason);
    if (!sdl) return nullptr;
    SDL_version version{};
    sdl->GetVersion(&version);
    if (version.major != 2 || (version.minor == 0 && version.patch < 5)) {
        reason = "SDL2 " + std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
            std::to_string(version.patch) + " is too old for a window (2.0.5 or later is needed)";
        return nullptr;
    }
    // Ctrl-C in the terminal keeps its usual meaning.
    sdl->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // A picture viewer, not a game: the desktop's compositor stays on.
    sdl->SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // The display the environment names (the SDL_VIDEODRIVER variable,
    // when set, wins over these): X11, Wayland, or the console's own
    // graphics when there is neither.  SDL's drivers that show nothing are
    // no display.
    std::vector<const char*> drivers;
    if (const char* x = std::getenv("DISPLAY"); x && *x) drivers.push_back("x11");
    if (const char* w = std::getenv("WAYLAND_DISPLAY"); w && *w) drivers.push_back("wayland");
    if (drivers.empty()) drivers.push_back("kmsdrm");
    std::string error = "none";
    bool up = false;
    for (const char* driver : drivers) {
        sdl->SetHint(SDL_HINT_VIDEODRIVER, driver);
        if (sdl->Init(SDL_INIT_VIDEO) == 0) {
            const char* name = sdl->GetCurrentVideoDriver();
            std::string current = name ? name : "";
            if (current != "offscreen" && current != "dummy") {
                up = true;
                break;
            }
            error = "SDL video driver " + current + " shows nothing";
        } else {
            error = sdl->GetError();
        }
        sdl->Quit();
    }
    if (!up) {
        reason = "no display for a window (" + error + ")";
        return nullptr;
    }
    Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE;
    if (settings.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_Window* window = sdl->CreateWindow("selfshow", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 400, flags);
    SDL_Renderer* renderer = nullptr;
    if (window) {
        renderer = sdl->CreateRenderer(window, -1, 0);
        if (!renderer) renderer = sdl->CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!renderer) {
        reason = std::string("cannot open a window (") + sdl->GetError() + ")";
        if (window) sdl->DestroyWindow(window);
        sdl->Quit();
        return nullptr;
    }
    sdl->StopTextInput();
    return std::make_unique<SdlWindow>(*sdl, settings, window, renderer);
}

} // namespace pc
