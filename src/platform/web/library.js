// The browser side of the machine's host (platform/web/page.h): thin calls
// into the page object that page.js hands to every run as Module.page.
mergeInto(LibraryManager.library, {
  selfshow_page_write: function (stream, pointer, length) {
    Module["page"]["write"](stream, new TextDecoder().decode(HEAPU8.slice(pointer, pointer + length)));
  },
  selfshow_page_reading: function (on) {
    Module["page"]["reading"](!!on);
  },
  // Asyncify unwinds the program here and takes it up again when the page
  // calls back.
  selfshow_page_pause: function (ms) {
    Asyncify.handleSleep(function (wakeUp) {
      Module["page"]["pause"](ms, wakeUp);
    });
  },
  // The next key event as code, text and a mask of modifiers (1 Shift, 2 Ctrl,
  // 4 Alt, 8 CapsLock, 16 NumLock); -1 when there is none.
  selfshow_page_key: function (code, codesize, text, textsize) {
    var key = Module["page"]["nextkey"]();
    if (!key) return -1;
    stringToUTF8(key.code, code, codesize);
    stringToUTF8(key.text, text, textsize);
    return key.modifiers;
  },
  // The next pointer gesture: its distances in pixels of the screen go to
  // xy[0] and xy[1], and it returns 1 for the wheel (2 with Shift), 0 for a
  // drag; -1 when there is none.
  selfshow_page_motion: function (xy) {
    var motion = Module["page"]["nextmotion"]();
    if (!motion) return -1;
    HEAPF64[xy >> 3] = motion.dx;
    HEAPF64[(xy >> 3) + 1] = motion.dy;
    return (motion.wheel ? 1 : 0) | (motion.shift ? 2 : 0);
  },
  selfshow_page_showing: function (animation) {
    Module["page"]["showing"](!!animation);
  },
  selfshow_page_fullscreen: function () {
    Module["page"]["fullscreen"]();
  },
  selfshow_page_stopped: function () {
    return Module["page"]["stopped"]() ? 1 : 0;
  },
  selfshow_page_timeofday: function () {
    var d = new Date();
    return ((d.getHours() * 60 + d.getMinutes()) * 60 + d.getSeconds()) * 1000 + d.getMilliseconds();
  },
  selfshow_page_open: function (scale, aspect, fullscreen) {
    Module["page"]["open"]({ scale: scale, aspect: !!aspect, fullscreen: !!fullscreen });
  },
  // Rows [first, end) of the RGBA screen at `pixels` have changed.  The page
  // draws them from the machine's memory at its next animation frame, so the
  // block stays as it is until then, or until selfshow_page_forget (`last`:
  // at once, and the block is forgotten).
  selfshow_page_show: function (pixels, width, height, first, end, text, title, last) {
    Module["page"]["show"](function () { return HEAPU8; }, pixels, width, height, first, end, !!text,
                           UTF8ToString(title), !!last);
  },
  // The block of the last show goes away: what it holds is drawn first.
  selfshow_page_forget: function () {
    Module["page"]["forget"]();
  },
  selfshow_page_waiting: function () {
    Module["page"]["waiting"]();
  },
  // An album's payload `index` (from 1) of `count` starts.
  selfshow_page_album: function (index, count) {
    if (Module["page"]["album"]) Module["page"]["album"](index, count);
  },
});
