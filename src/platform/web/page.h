// The page the machine runs in: what the browser side (page.js, reached
// through library.js) does for the host side and the canvas.  Built with
// emscripten only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/keys.h"
#include "platform/machine.h"

namespace pc::web {

// A key typed on the page, as the browser's key event names it.
struct TypedKey {
    std::string code; // the key's place on the keyboard: "KeyA", "ArrowLeft", "Numpad4" ...
    std::string text; // what it types: "a", "4", "ArrowLeft", "Enter" ...
    KeyModifiers modifiers;
};
// The next key typed on the page (or pressed on its bar of buttons) and not
// yet taken; false when there is none.
bool nextkey(TypedKey& key);

// A pointer gesture on the page's screen, in pixels of the screen: a drag
// (right and down positive) or a turn of the wheel (towards what is on the
// right and below), as PointerKeys takes them (frontend.h).
struct Motion {
    bool wheel = false, shift = false;
    double dx = 0, dy = 0;
};
// The next gesture not yet taken; false when there is none.
bool nextmotion(Motion& motion);

// What the page shows is an animation (a tap on the screen steps it when it
// waits for a key), or a still picture.
void showing(bool animation);

// The page's screen into full screen, or back.
void togglefullscreen();

// Lets the browser run for `us` microseconds (0: only what is waiting to
// run), then goes on where the program was.
void pause(uint64_t us);
// Lets the browser run when it has not for a while, so that the page stays
// responsive while the program works without waiting.
void breathe();

// The page asks the program to stop (the player's Stop).
bool stopped();

// Shows the screen as it is when the program has ended, in text mode
// (the console) or in graphics.
void showlast(const Image& screen, bool text);

// The console: standard output (1) and the machine's notes (2).
void write(int stream, const std::string& text);
// The program reads a line of standard input from the page's keys.
void reading(bool on);

} // namespace pc::web
