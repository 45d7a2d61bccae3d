// The window on Windows: a Win32 window of its own that shows the card's
// visible screen, drawn with GDI (StretchDIBits from a 32-bit copy of the
// screen) by whole multiples and centred on black, and that turns the keys
// typed into it into BIOS key words (vkeys.h).  Closing it presses Esc, and
// so does q; f and F11 toggle full screen; dragging with the left button or
// turning the wheel pans (frontend.h: PointerKeys).
#define UNICODE
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "platform/frontend.h"
#include "platform/win32/text.h"
#include "platform/win32/vkeys.h"

namespace pc {

namespace {

constexpr wchar_t classname[] = L"selfshow";

LRESULT CALLBACK windowproc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

KeyModifiers modifiers()
{
    KeyModifiers m;
    m.shift = GetKeyState(VK_SHIFT) & 0x8000;
    m.ctrl = GetKeyState(VK_CONTROL) & 0x8000;
    m.alt = GetKeyState(VK_MENU) & 0x8000;
    m.capslock = GetKeyState(VK_CAPITAL) & 1;
    m.numlock = GetKeyState(VK_NUMLOCK) & 1;
    return m;
}

class Win32Window final : public Frontend {
public:
    explicit Win32Window(const Settings& settings) : settings_(settings) {}
    ~Win32Window() override
    {
        if (window_) DestroyWindow(window_);
    }

    bool create(std::string& reason)
    {
        DWORD style = settings_.fullscreen ? WS_POPUP : WS_OVERLAPPEDWINDOW;
        window_ = CreateWindowExW(0, classname, L"selfshow", style, CW_USEDEFAULT, CW_USEDEFAULT, 640, 400, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), this);
        if (!window_) reason = "cannot open a window (" + host::systemmessage(GetLastError()) + ")";
        return window_ != nullptr;
    }

    void show(const Image& screen, uint32_t firstrow, uint32_t endrow, const std::string& title) override
    {
        if (closed_ != Closed::no || screen.width == 0 || screen.height == 0) return;
        if (title != title_) {
            title_ = title;
            SetWindowTextW(window_, host::wide(title).c_str());
        }
        if (screen.width != width_ || screen.height != height_) {
            width_ = screen.width;
            height_ = screen.height;
            pixels_.assign(static_cast<size_t>(width_) * height_ * 4, 0);
            fitwindow(!visible_);
            firstrow = 0;
            endrow = screen.height;
        }
        endrow = std::min<uint32_t>(endrow, screen.height);
        for (uint32_t y = firstrow; y < endrow; ++y) {
            const uint8_t* from = screen.rgb.data() + static_cast<size_t>(y) * width_ * 3;
            uint8_t* to = pixels_.data() + static_cast<size_t>(y) * width_ * 4;
            for (uint32_t x = 0; x < width_; ++x, from += 3, to += 4) {
                to[0] = from[2];
                to[1] = from[1];
                to[2] = from[0];
            }
        }
        if (!visible_) {
            visible_ = true;
            ShowWindow(window_, settings_.fullscreen ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
            SetForegroundWindow(window_);
        }
        InvalidateRect(window_, nullptr, FALSE);
        UpdateWindow(window_);
    }

    void poll() override
    {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    }

    void takekeys(std::vector<uint16_t>& keys, size_t room) override
    {
        keys.insert(keys.end(), keys_.begin(), keys_.end());
        pointer_.take(keys, room > keys_.size() ? room - keys_.size() : 0);
        keys_.clear();
    }

    Closed closed() const override { return closed_; }

    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam)
    {
        switch (message) {
        case WM_CLOSE: close(Closed::window); return 0;
        case WM_ERASEBKGND: return 1; // paint draws every pixel
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(window_, &paint);
            render(dc);
            EndPaint(window_, &paint);
            return 0;
        }
        case WM_SIZE: InvalidateRect(window_, nullptr, FALSE); return 0;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN: {
            uint32_t vk = static_cast<uint32_t>(wparam);
            if (message == WM_SYSKEYDOWN && vk == VK_F4) break; // Alt+F4 closes, as everywhere
            char plain = static_cast<char>(MapVirtualKeyW(vk, MAPVK_VK_TO_CHAR) & 0x7F);
            uint16_t key = virtualkeyword(vk, plain, modifiers());
            WindowKey action = vk == VK_F11 ? WindowKey::fullscreen : typedkey(key, keys_);
            if (action == WindowKey::quit) close(Closed::quit);
            if (action == WindowKey::fullscreen) togglefullscreen();
            if (key != 0 || action != WindowKey::none || message == WM_KEYDOWN) return 0;
            break;
        }
        case WM_LBUTTONDOWN:
            dragging_ = true;
            dragfrom_ = MAKEPOINTS(lparam);
            SetCapture(window_);
            return 0;
        case WM_LBUTTONUP: ReleaseCapture(); return 0;
        case WM_CAPTURECHANGED: dragging_ = false; return 0;
        case WM_MOUSEMOVE:
            if (dragging_ && (wparam & MK_LBUTTON)) {
                POINTS at = MAKEPOINTS(lparam);
                pointer_.drag(acrossscreen(at.x - dragfrom_.x), downscreen(at.y - dragfrom_.y));
                dragfrom_ = at;
            }
            return 0;
        case WM_MOUSEWHEEL:
        case WM_MOUSEHWHEEL: {
            // WHEEL_DELTA a notch, away from the user and to the right.
            double turn = GET_WHEEL_DELTA_WPARAM(wparam) * wheelnotch / WHEEL_DELTA;
            bool shift = (GET_KEYSTATE_WPARAM(wparam) & MK_SHIFT) != 0;
            if (message == WM_MOUSEWHEEL)
                pointer_.wheel(0, downscreen(-turn), shift);
            else
                pointer_.wheel(acrossscreen(turn), 0, shift);
            return 0;
        }
        default: break;
        }
        return DefWindowProcW(window_, message, wparam, lparam);
    }

    HWND window_ = nullptr;

private:
    void logicalsize(int& w, int& h) const { shownsize(settings_, width_, height_, w, h); }

    // The window's size for the screen: scale= or the largest whole
    // multiple that fits the desktop, centred on it when `place` (or the
    // whole monitor).
    void fitwindow(bool place)
    {
        if (width_ == 0) return;
        if (settings_.fullscreen) {
            MONITORINFO monitor{};
            monitor.cbSize = sizeof monitor;
            GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor);
            const RECT& r = monitor.rcMonitor;
            SetWindowPos(window_, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top,
                         SWP_NOACTIVATE | SWP_FRAMECHANGED);
            return;
        }
        int lw, lh;
        logicalsize(lw, lh);
        // The frame around the inside, and the desktop less the task bar.
        DWORD style = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE));
        RECT frame{0, 0, 0, 0};
        AdjustWindowRectEx(&frame, style, FALSE, 0);
        int fw = frame.right - frame.left, fh = frame.bottom - frame.top;
        RECT desk{0, 0, 0, 0};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &desk, 0);
        int dw = desk.right - desk.left, dh = desk.bottom - desk.top;
        int scale = static_cast<int>(settings_.scale);
        if (scale == 0) scale = dw > fw && dh > fh ? std::max(1, std::min((dw - fw) / lw, (dh - fh) / lh)) : 1;
        int w = lw * scale + fw, h = lh * scale + fh;
        UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED;
        if (!place) flags |= SWP_NOMOVE;
        SetWindowPos(window_, nullptr, desk.left + std::max(0, (dw - w) / 2), desk.top + std::max(0, (dh - h) / 2), w,
                     h, flags);
    }

    Placement placement() const
    {
        RECT inside;
        GetClientRect(window_, &inside);
        int lw, lh;
        logicalsize(lw, lh);
        return placescreen(settings_, lw, lh, inside.right, inside.bottom);
    }
    double acrossscreen(double pixels) const { return screenpixels(pixels, placement().w, width_); }
    double downscreen(double pixels) const { return screenpixels(pixels, placement().h, height_); }

    // Into full screen (a frameless window over the whole monitor) or back
    // to the window as it was.
    void togglefullscreen()
    {
        settings_.fullscreen = !settings_.fullscreen;
        if (settings_.fullscreen) {
            windowed_.length = sizeof windowed_;
            GetWindowPlacement(window_, &windowed_);
            SetWindowLongPtrW(window_, GWL_STYLE, WS_POPUP | WS_VISIBLE);
            fitwindow(true);
        } else {
            SetWindowLongPtrW(window_, GWL_STYLE, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
            if (windowed_.length != 0) {
                SetWindowPlacement(window_, &windowed_);
                SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                             SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
            } else {
                // It started in full screen, maximised.
                ShowWindow(window_, SW_RESTORE);
                fitwindow(true);
            }
        }
        InvalidateRect(window_, nullptr, FALSE);
    }

    void close(Closed how)
    {
        if (closed_ != Closed::no) return;
        closed_ = how;
        ShowWindow(window_, SW_HIDE);
    }

    void render(HDC dc)
    {
        RECT inside;
        GetClientRect(window_, &inside);
        int ow = inside.right, oh = inside.bottom;
        Placement to = placement();
        if (pixels_.empty() || to.w == 0) {
            FillRect(dc, &inside, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            return;
        }
        int x = to.x, y = to.y, dw = to.w, dh = to.h;
        HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        RECT bands[4] = {{0, 0, ow, y}, {0, y + dh, ow, oh}, {0, y, x, y + dh}, {x + dw, y, ow, y + dh}};
        for (const RECT& band : bands)
            if (band.right > band.left && band.bottom > band.top) FillRect(dc, &band, black);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width_;
        info.bmiHeader.biHeight = -static_cast<LONG>(height_); // top row first
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        bool whole = dw % width_ == 0 && dh % height_ == 0;
        SetStretchBltMode(dc, whole ? COLORONCOLOR : HALFTONE);
        if (!whole) SetBrushOrgEx(dc, 0, 0, nullptr);
        StretchDIBits(dc, x, y, dw, dh, 0, 0, width_, height_, pixels_.data(), &info, DIB_RGB_COLORS, SRCCOPY);
    }

    Settings settings_;
    uint16_t width_ = 0, height_ = 0;
    std::vector<uint8_t> pixels_; // the screen as 32-bit blue, green, red, unused
    std::string title_;
    bool visible_ = false, dragging_ = false;
    POINTS dragfrom_{};
    Closed closed_ = Closed::no;
    WINDOWPLACEMENT windowed_{}; // before full screen
    std::vector<uint16_t> keys_;
    PointerKeys pointer_;
};

LRESULT CALLBACK windowproc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        auto* self = static_cast<Win32Window*>(create->lpCreateParams);
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return DefWindowProcW(window, message, wparam, lparam);
    return self->handle(message, wparam, lparam);
}

bool registerclass(std::string& reason)
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = windowproc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    wc.lpszClassName = classname;
    if (RegisterClassExW(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS) return true;
    reason = "cannot open a window (" + host::systemmessage(GetLastError()) + ")";
    return false;
}

} // namespace

std::unique_ptr<Frontend> openwindow(const Settings& settings, std::string& reason)
{
    // Pixels of the screen are pixels of the display, not stretched by the
    // system's scaling of programs that do not say so.
    SetProcessDPIAware();
    if (!registerclass(reason)) return nullptr;
    auto window = std::make_unique<Win32Window>(settings);
    if (!window->create(reason)) return nullptr;
    return window;
}

} // namespace pc
