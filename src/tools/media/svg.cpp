// SVG through librsvg, drawn with cairo: at the size its width and height
// give (at 96 dots an inch), or its viewBox's when it gives only that, and
// smaller, its shape kept, where that does not fit the screen it is to be
// shown on; a drawing that gives no size at all fills that screen.  Nothing
// outside the file is loaded (no base is given to resolve references), and
// the drawing is made in a process of its own, bounded in time.
#include "tools/media/media.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tools::media {
using namespace convert;
namespace {

// How long a drawing may take.
constexpr unsigned maxseconds = 60;

std::string said(GError* error, const char* otherwise)
{
    std::string why = error && error->message ? error->message : otherwise;
    if (error) g_error_free(error);
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
    return why;
}

bool draw(View in, Still& out, uint32_t maxwidth, uint32_t maxheight, Report& report)
{
    GError* error = nullptr;
    const Owned<RsvgHandle, g_object_unref> handle(rsvg_handle_new_from_data(in.data(), in.size(), &error));
    if (!handle) return report.fail("damaged: " + said(error, "it cannot be read"));
    rsvg_handle_set_dpi(handle.get(), 96);
    double w = 0, h = 0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &w, &h)) {
        gboolean hasw = false, hash = false, hasviewbox = false;
        RsvgLength lw{}, lh{};
        RsvgRectangle viewbox{};
        rsvg_handle_get_intrinsic_dimensions(handle.get(), &hasw, &lw, &hash, &lh, &hasviewbox, &viewbox);
        if (hasviewbox && viewbox.width > 0 && viewbox.height > 0) {
            w = viewbox.width;
            h = viewbox.height;
        } else {
            w = maxwidth;
            h = maxheight;
        }
    }
    if (!(w > 0 && h > 0 && w < 1e9 && h < 1e9))
        return report.fail("damaged: a size of " + std::to_string(w) + "x" + std::to_string(h));
    const double scale = std::min({1.0, maxwidth / w, maxheight / h});
    const auto width = static_cast<uint32_t>(std::max(1.0, std::round(w * scale)));
    const auto height = static_cast<uint32_t>(std::max(1.0, std::round(h * scale)));
    if (!report.checksize(width, height)) return false;
    if (scale < 1)
        report.notes.push_back("drawn at " + std::to_string(width) + "x" + std::to_string(height) +
                               " to fit the screen (its own size " +
                               std::to_string(static_cast<uint64_t>(std::ceil(w))) + "x" +
                               std::to_string(static_cast<uint64_t>(std::ceil(h))) + ")");
    const Owned<cairo_surface_t, cairo_surface_destroy> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height)));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return report.fail("out of memory");
    const Owned<cairo_t, cairo_destroy> cr(cairo_create(surface.get()));
    const RsvgRectangle viewport{0, 0, static_cast<double>(width), static_cast<double>(height)};
    if (!rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &error))
        return report.fail("damaged: " + said(error, "it cannot be drawn"));
    cairo_surface_flush(surface.get());
    // Cairo's pixels: native 32-bit words of premultiplied ARGB.
    const uint8_t* data = cairo_image_surface_get_data(surface.get());
    const auto stride = static_cast<size_t>(cairo_image_surface_get_stride(surface.get()));
    out.kind = Still::Kind::rgba;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<size_t>(width) * height * 4);
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++) {
            uint32_t v;
            std::memcpy(&v, data + y * stride + 4 * static_cast<size_t>(x), 4);
            uint8_t* o = &out.pixels[(static_cast<size_t>(y) * width + x) * 4];
            o[0] = static_cast<uint8_t>(v >> 16);
            o[1] = static_cast<uint8_t>(v >> 8);
            o[2] = static_cast<uint8_t>(v);
            o[3] = static_cast<uint8_t>(v >> 24);
        }
    unpremultiply(out);
    return true;
}

// What the drawing process hands back through its pipe: this head, the
// error, the notes (one a line) and the pixels.
struct Head {
    uint32_t drawn, width, height, errorbytes, notebytes;
};

bool writeall(int fd, const void* data, size_t n)
{
    const auto* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        const ssize_t k = ::write(fd, p, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

bool readall(int fd, void* data, size_t n)
{
    auto* p = static_cast<uint8_t*>(data);
    while (n > 0) {
        const ssize_t k = ::read(fd, p, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

// The drawing process: draws, says what came of it and ends.
[[noreturn]] void drawer(int fd, View in, uint32_t maxwidth, uint32_t maxheight, uint64_t maxpixels)
{
    // A fault ends this process as the system ends it, whatever handlers the
    // parent had (a fuzzer's, a sanitizer's): the parent says what it was.
    for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGALRM}) std::signal(sig, SIG_DFL);
    ::alarm(maxseconds);
    const Hushed hushed; // GLib's and Pango's warnings of their own
    Still out;
    Report report;
    report.maxpixels = maxpixels;
    const bool drawn = draw(in, out, maxwidth, maxheight, report);
    std::string notes;
    for (const std::string& n : report.notes) notes += n + "\n";
    const Head head{drawn ? 1u : 0u, out.width, out.height, static_cast<uint32_t>(report.error.size()),
                    static_cast<uint32_t>(notes.size())};
    const bool sent = writeall(fd, &head, sizeof head) && writeall(fd, report.error.data(), report.error.size()) &&
        writeall(fd, notes.data(), notes.size()) && (!drawn || writeall(fd, out.pixels.data(), out.pixels.size()));
    ::_exit(sent ? 0 : 1);
}

} // namespace

// librsvg draws in a process of its own: a drawing that makes it fail an
// assertion (it aborts the process), run for ever or take all memory ends
// that process only, and the drawing is refused with what became of it.
bool readsvg(View in, Still& out, uint32_t maxwidth, uint32_t maxheight, Report& report)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return report.fail(std::string("cannot draw it: ") + std::strerror(errno));
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        const int saved = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return report.fail(std::string("cannot draw it: ") + std::strerror(saved));
    }
    if (child == 0) {
        ::close(fds[0]);
        drawer(fds[1], in, maxwidth, maxheight, report.maxpixels);
    }
    ::close(fds[1]);
    Head head{};
    std::string error, notes;
    bool got = readall(fds[0], &head, sizeof head);
    if (got) {
        error.resize(head.errorbytes);
        notes.resize(head.notebytes);
        got = head.errorbytes < 4096 && head.notebytes < 65536 && readall(fds[0], error.data(), error.size()) &&
            readall(fds[0], notes.data(), notes.size());
    }
    const uint64_t pixels = static_cast<uint64_t>(head.width) * head.height;
    const bool drawn = got && head.drawn == 1 && pixels > 0 && pixels <= report.maxpixels;
    if (drawn) {
        out.kind = Still::Kind::rgba;
        out.width = head.width;
        out.height = head.height;
        out.pixels.resize(pixels * 4);
        got = readall(fds[0], out.pixels.data(), out.pixels.size());
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    if (got && !drawn) return report.fail(error);
    for (size_t at = 0; got && at < notes.size();) {
        const size_t end = notes.find('\n', at);
        report.notes.push_back(notes.substr(at, end - at));
        at = end + 1;
    }
    if (got && WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    out.pixels.clear();
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
        return report.fail("too slow to draw: more than " + std::to_string(maxseconds) + " seconds");
    if (WIFSIGNALED(status))
        return report.fail(std::string("damaged: librsvg failed drawing it (") + strsignal(WTERMSIG(status)) + ")");
    return report.fail("damaged: librsvg failed drawing it");
}

} // namespace tools::media
