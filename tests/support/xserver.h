// What the window tests need around a real window: an X server of their
// own (Xvfb), the viewer started in the background, the window found,
// photographed (ImageMagick's import) and typed into (xdotool).  Every wait
// has a deadline.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "support/run.h"

namespace windowtest {

using testsupport::Bytes;

// The programs the tests drive; "" when all are there, else what is missing.
std::string missingtools();

// An Xvfb on a free display, ended with the object.
struct XServer {
    int display = -1;
    pid_t pid = -1;
    std::string error; // why it did not start
    explicit XServer(const std::string& screen = "1600x1200x24");
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    bool up() const { return display >= 0; }
    // "DISPLAY=:N " to put before a command line.
    std::string env() const { return "DISPLAY=:" + std::to_string(display) + " "; }
};

// A command line run in the background with its standard input from a
// text, its output into files; killed with the object when still running.
struct Background {
    pid_t pid = -1;
    std::string dir;
    int status = -1;
    Background(const std::string& commandline, const std::string& input = "");
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;
    // The exit code, or -1 when it has not ended by the deadline.
    int wait(std::chrono::milliseconds timeout);
    bool running();
    std::string out() const;
    std::string err() const;
};

// Runs a short helper command, bounded in time.
testsupport::ProcessRun helper(const XServer& x, const std::string& commandline);

// The id of the visible window whose title contains `name`; "" when none
// comes up before the deadline (or the viewer ends first).
std::string findwindow(const XServer& x, const std::string& name, Background& viewer,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20));
// Types `key` (an xdotool key name) into the window that has the focus and
// looks for the window whose title contains `name` until it is gone: how
// long that took from the key on, or -1 when it was still there after 5 s.
std::chrono::milliseconds closedby(const XServer& x, const std::string& key, const std::string& name);
std::string windowtitle(const XServer& x, const std::string& id);
// Width and height of the window's inside.
bool windowsize(const XServer& x, const std::string& id, int& width, int& height);

// What the window shows now.
bool screenshot(const XServer& x, const std::string& id, pc::Image& image);
// Takes screenshots until one equals `want` or the deadline passes; ""
// when it came, else how the last one differed.
std::string waitforscreen(const XServer& x, const std::string& id, const pc::Image& want,
                          std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Types keys (xdotool key names) into the window.
bool typekeys(const XServer& x, const std::string& id, const std::string& keys);

// Reads a PNG file through ImageMagick; false when it cannot.
bool readpng(const std::string& path, pc::Image& image);
bool readppm(const std::string& bytes, pc::Image& image);
// Every pixel made a block of scale x scale.
pc::Image enlarge(const pc::Image& image, int scale);
// The image in the middle of a black one of width x height.
pc::Image centred(const pc::Image& image, int width, int height);
// "" when equal, else where and how they differ.
std::string differs(const pc::Image& got, const pc::Image& want);

} // namespace windowtest
