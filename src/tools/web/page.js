// The page side of the viewer in a browser: the screen (a canvas for the
// graphics modes, an 80x25 console for text mode) fitted to the page, the
// keys typed on the page, the touch and mouse gestures on the screen and its
// bar of buttons, the pauses that let the browser run, and one run of the
// viewer (SelfshowModule, the emscripten build of src/tools/web/main.cpp)
// after another.  The machine reaches this through platform/web/library.js,
// which calls the `page` object every run is given.
"use strict";

var selfshow = (function () {
  // ------------------------------------------------------------ the address
  // "?/L2+/S0&machine=scale%3D1+aspect%3D1": items separated by "&", "+" or
  // "%20" for a space; an item "machine=..." holds machine settings, every
  // other item switches for the viewer.
  function addressoptions(search) {
    var switches = [];
    var machine = [];
    search.replace(/^\?/, "").split("&").forEach(function (item) {
      if (!item) return;
      var text = item.replace(/\+/g, " ");
      try {
        text = decodeURIComponent(text);
      } catch (e) {
        // a stray "%" stays as it is
      }
      if (/^machine=/i.test(text)) machine.push(text.slice(8));
      else text.split(" ").forEach(function (s) { if (s) switches.push(s); });
    });
    return { switches: switches, machine: machine.join(" ") };
  }

  // ------------------------------------------------------------ the console
  // Standard output as the PC's text screen shows it: 80 columns, the last
  // 25 rows; a line feed starts a new row, a carriage return goes back to
  // its start, a backspace one column back.
  function Console(element) {
    this.element = element;
    this.rows = [""];
    this.column = 0;
    this.output = "";
  }
  Console.prototype.newrow = function () {
    this.rows.push("");
    this.column = 0;
    if (this.rows.length > 25) this.rows.shift();
  };
  Console.prototype.write = function (text) {
    this.output += text;
    for (var i = 0; i < text.length; i++) {
      var c = text[i];
      if (c === "\n") this.newrow();
      else if (c === "\r") this.column = 0;
      else if (c === "\b") this.column = Math.max(0, this.column - 1);
      else {
        if (this.column >= 80) this.newrow();
        var row = this.rows[this.rows.length - 1];
        while (row.length < this.column) row += " ";
        this.rows[this.rows.length - 1] = row.slice(0, this.column) + c + row.slice(this.column + 1);
        this.column++;
      }
    }
    this.element.textContent = this.rows.join("\n");
  };

  // The moments of a run, as the page's performance timeline keeps them:
  // selfshow-running, selfshow-shown (the first picture on the canvas),
  // selfshow-ended (bench/web.mjs reads them).
  function mark(name) {
    if (window.performance && performance.mark) performance.mark(name);
  }

  // ------------------------------------------------------------ the screen
  // One container: the stage (the canvas, the console, the bar of buttons
  // and "Show again" over them) and a status line below it.  Its data
  // attributes tell what it does: data-state (idle, loading, running,
  // ended, failed), data-exit-code, data-mode (the mode of the title),
  // data-waiting (the program waits for a key and the screen is complete),
  // data-reading (it reads a line); its classes what it shows: text (the
  // console), kept (the last picture, dimmed, after the end), withbar (the bar
  // of buttons is shown).
  function Screen(container) {
    this.container = container;
    this.stage = container.querySelector(".stage") || container;
    this.canvas = container.querySelector("canvas");
    this.context = this.canvas.getContext("2d");
    this.consoleelement = container.querySelector(".console");
    this.statuselement = container.querySelector(".status");
    this.frame = 0;
    this.settings = { scale: 0, aspect: false, fullscreen: false };
    this.title = "";
    this.bar = new Bar(this);
    this.stage.appendChild(this.bar.element);
    var self = this;
    this.again = document.createElement("button");
    this.again.type = "button";
    this.again.className = "again";
    this.again.textContent = "Show again";
    this.again.addEventListener("click", function () { if (self.onagain) self.onagain(); });
    this.stage.appendChild(this.again);
    // On a touch screen the bar is there from the start; elsewhere it comes
    // with the pointer over the screen.
    if ((window.matchMedia && matchMedia("(pointer: coarse)").matches) || navigator.maxTouchPoints > 0)
      container.classList.add("withbar");
    var refit = function () { self.fit(); };
    window.addEventListener("resize", refit);
    if (window.visualViewport) visualViewport.addEventListener("resize", refit);
    if (window.ResizeObserver) new ResizeObserver(refit).observe(this.stage);
    gestures(this);
    this.reset();
  }
  Screen.prototype.reset = function () {
    this.console = new Console(this.consoleelement);
    this.consoleelement.textContent = "";
    this.notes = "";
    this.keys = [];
    this.motions = [];
    this.stopping = false;
    this.waiting = false;
    this.waitedat = -Infinity;
    this.animation = false;
    this.reading = false;
    this.image = null;
    this.source = null;
    this.drawn = false;
    this.title = "";
    this.dirtyfirst = this.dirtyend = 0;
    this.container.classList.remove("kept");
    this.face(true);
    this.status("");
    this.mark({ waiting: null, reading: null, exitCode: null, keys: null, mode: null });
  };
  // An album's payload `index` (from 1) of `count` shows: the bar's first
  // group goes to the one before (Backspace) and the next (Esc), and says
  // which it is; the container's data-album says it too ("2/5").
  Screen.prototype.album = function (index, count) {
    if (!this.albumgroup && count < 2) return;
    if (!this.albumgroup) {
      var screen = this;
      this.albumgroup = this.bar.group("album", true);
      this.previous = this.bar.add("album", "\u25c0", "Previous (Backspace): the picture before",
                                   function () { screen.press("Backspace", "Backspace"); });
      this.place = document.createElement("span");
      this.place.className = "place";
      this.albumgroup.appendChild(this.place);
      this.next = this.bar.add("album", "\u25b6", "Next (Esc): the next picture",
                               function () { screen.press("Escape", "Escape"); });
    }
    this.albumgroup.hidden = count < 2;
    this.previous.disabled = index <= 1;
    this.next.title = index < count ? "Next (Esc): the next picture" : "Next (Esc): the end";
    this.place.textContent = index + "/" + count;
    this.mark({ album: count > 1 ? index + "/" + count : null });
  };
  // A key pressed for the program as if typed (the bar's buttons, a tap):
  // `code` and `text` as a key event names them.
  Screen.prototype.press = function (code, text) {
    if (running !== this || this.reading && code !== "Enter" && code !== "Backspace") return;
    if (this.keys.length < 64) this.keys.push({ code: code, text: text, modifiers: 0 });
    this.setwaiting(false);
    this.mark({ keys: this.keys.length });
  };
  // A gesture on the screen, in CSS pixels of the page: a drag, or a turn of
  // the wheel.  The machine takes them in pixels of the screen.
  Screen.prototype.motion = function (wheel, dx, dy, shift) {
    if (running !== this || this.text || !this.image) return;
    var box = this.canvas.getBoundingClientRect();
    if (!box.width || !box.height) return;
    dx *= this.image.width / box.width;
    dy *= this.image.height / box.height;
    var last = this.motions[this.motions.length - 1];
    if (last && last.wheel === wheel && last.shift === shift) {
      last.dx += dx;
      last.dy += dy;
    } else {
      this.motions.push({ wheel: wheel, shift: shift, dx: dx, dy: dy });
    }
    this.setwaiting(false);
  };
  // A tap on the screen: the next frame of an animation that steps on a key
  // (it waits for one, or did a moment ago), else the bar shown or hidden.
  Screen.prototype.tap = function () {
    if (running !== this) return;
    if (this.animation && performance.now() - this.waitedat < 300) this.press("Enter", "Enter");
    else this.container.classList.toggle("withbar");
  };
  Screen.prototype.mark = function (values) {
    for (var k in values) {
      if (values[k] === null) delete this.container.dataset[k];
      else this.container.dataset[k] = String(values[k]);
    }
  };
  Screen.prototype.status = function (text) {
    if (this.statuselement) this.statuselement.textContent = text;
  };
  // Text mode shows the console, the graphics modes the canvas.
  Screen.prototype.face = function (text) {
    this.text = text;
    this.container.classList.toggle("text", text);
    this.refit = true;
  };
  // The canvas as large as the stage holds it: by whole multiples where it
  // fits once, else scaled down to fit, smoothly (the machine's scale=N
  // forces N); with aspect=1 the modes of non-square pixels take the 4:3
  // shape of a CRT.  The console's 80 columns and 25 rows likewise, up to
  // their size on a PC's screen.
  Screen.prototype.fit = function () {
    var roomw = this.stage.clientWidth, roomh = this.stage.clientHeight;
    if (roomw <= 0 || roomh <= 0) return;
    if (this.image) {
      var w = this.image.width, h = this.image.height;
      var lw = w, lh = h;
      if (this.settings.aspect) {
        if ((w === 320 && h === 200) || (w === 640 && h === 400)) lh = (w * 3) / 4;
        else if (w === 320 && h === 480) lw = 640;
      }
      var scale = this.settings.scale;
      if (!scale) {
        scale = Math.min(roomw / lw, roomh / lh);
        if (scale >= 1) scale = Math.floor(scale);
      }
      this.canvas.style.width = Math.max(1, Math.floor(lw * scale)) + "px";
      this.canvas.style.height = Math.max(1, Math.floor(lh * scale)) + "px";
      this.canvas.style.imageRendering = lw === w && lh === h && scale >= 1 ? "pixelated" : "auto";
    }
    if (!this.columnwidth) {
      // The console font's width of a column, at 1 px.
      var measure = document.createElement("canvas").getContext("2d");
      measure.font = "100px " + getComputedStyle(this.consoleelement).fontFamily;
      this.columnwidth = measure.measureText("0").width / 100 || 0.6;
    }
    var size = Math.min(16, (roomw - 16) / (80 * this.columnwidth + 0.5), (roomh - 16) / 25.5);
    this.consoleelement.style.fontSize = Math.max(1, Math.floor(size * 10) / 10) + "px";
  };
  // Rows [first, end) of the RGBA screen at `pointer` in the machine's
  // memory (heap() gives its bytes) changed: they are drawn from there at the
  // next animation frame, or at once when it is the `last` screen of a run.
  // Text mode (`text`) is the console's: the canvas keeps the last picture.
  Screen.prototype.show = function (heap, pointer, width, height, first, end, text, title, last) {
    if (title && title !== this.title) {
      this.title = title;
      this.mark({ mode: title.slice(title.lastIndexOf(" - ") + 3) });
      // (the page's title can wait until the browser has time)
      var self = this;
      (window.requestIdleCallback || setTimeout)(function () {
        if (self.ontitle && self.title === title) self.ontitle(title);
      });
    }
    this.setwaiting(false);
    if (text !== this.text) this.face(text);
    if (text) return;
    if (!this.image || this.image.width !== width || this.image.height !== height) {
      this.image = { width: width, height: height };
      this.canvas.width = width;
      this.canvas.height = height;
      first = 0;
      end = height;
      this.dirtyfirst = this.dirtyend = 0;
      this.refit = true;
    }
    this.source = { heap: heap, pointer: pointer };
    if (this.dirtyfirst === this.dirtyend) {
      this.dirtyfirst = first;
      this.dirtyend = end;
    } else {
      this.dirtyfirst = Math.min(this.dirtyfirst, first);
      this.dirtyend = Math.max(this.dirtyend, end);
    }
    if (last) {
      this.forget();
    } else if (!this.frame) {
      var screen = this;
      this.frame = requestAnimationFrame(function () { screen.frame = 0; screen.draw(); });
    }
  };
  Screen.prototype.forget = function () {
    this.draw();
    this.source = null;
  };
  // What changed is drawn, and the canvas's size set when it is new, so that
  // the program's work never waits for the page's layout.
  Screen.prototype.draw = function () {
    if (this.refit) {
      this.refit = false;
      this.fit();
    }
    if (this.source && this.dirtyfirst < this.dirtyend) {
      var w = this.image.width, h = this.image.height;
      var bytes = new Uint8ClampedArray(this.source.heap().buffer, this.source.pointer, w * h * 4);
      this.context.putImageData(new ImageData(bytes, w, h), 0, 0, 0, this.dirtyfirst, w, this.dirtyend - this.dirtyfirst);
      if (!this.text && !this.drawn) {
        this.drawn = true;
        mark("selfshow-shown");
      }
    }
    this.dirtyfirst = this.dirtyend = 0;
  };
  Screen.prototype.setwaiting = function (on) {
    if (on === this.waiting) return;
    this.waiting = on;
    this.mark({ waiting: on ? 1 : null });
  };
  // The run has ended: the last picture stays, dimmed, with "Show again";
  // the console shows what the run wrote, over it, when it wrote anything.
  Screen.prototype.finish = function () {
    this.draw();
    this.setwaiting(false);
    this.container.classList.toggle("kept", this.drawn);
    this.face(!this.drawn || this.console.output !== "");
  };

  // ------------------------------------------------------------ the bar
  // A bar of buttons over the screen that press the viewer's keys: the
  // arrows, Home, End, PgUp, PgDn, the digits, Enter and Esc.  The buttons
  // stand in groups, in the order the groups were made; a page adds its own
  // with add(group, label, title, action), in a group after the keys, or
  // before them when group(name, true) made it first.
  function Bar(screen) {
    this.element = document.createElement("div");
    this.element.className = "bar";
    this.groups = {};
    var keys = [
      ["leave", [["Esc", "Escape", "Escape", "Esc: leave, stop"], ["Enter", "Enter", "Enter", "Enter: leave, next frame"]]],
      ["pan", [["\u2190", "ArrowLeft", "ArrowLeft", "Left"], ["\u2191", "ArrowUp", "ArrowUp", "Up"],
               ["\u2193", "ArrowDown", "ArrowDown", "Down"], ["\u2192", "ArrowRight", "ArrowRight", "Right"],
               ["Home", "Home", "Home", "Home: top left"], ["End", "End", "End", "End: bottom right"]]],
      ["light", [["PgUp", "PageUp", "PageUp", "PgUp: brighter"], ["PgDn", "PageDown", "PageDown", "PgDn: darker"]]],
      ["speed", "1234567890".split("").map(function (d) {
        return [d, "Digit" + d, d, d === "0" ? "0: the starting speed" : d + ": frame delay " + d];
      })],
    ];
    var bar = this;
    keys.forEach(function (group) {
      group[1].forEach(function (key) {
        bar.add(group[0], key[0], key[3], function () { screen.press(key[1], key[2]); });
      });
    });
  }
  // The group of buttons by that name, made (last, or `first`) when new.
  Bar.prototype.group = function (name, first) {
    var group = this.groups[name];
    if (!group) {
      group = this.groups[name] = document.createElement("div");
      group.className = "group";
      group.dataset.group = name;
      if (first) this.element.insertBefore(group, this.element.firstChild);
      else this.element.appendChild(group);
    }
    return group;
  };
  // A button in a group that calls action() when it is pressed; it takes
  // neither the keyboard's focus nor the gestures of the screen.
  Bar.prototype.add = function (group, label, title, action) {
    var button = document.createElement("button");
    button.type = "button";
    button.tabIndex = -1;
    button.textContent = label;
    button.title = title;
    button.setAttribute("aria-label", title);
    button.addEventListener("pointerdown", function (e) { e.preventDefault(); });
    button.addEventListener("click", function (e) {
      e.preventDefault();
      action();
    });
    this.group(group).appendChild(button);
    return button;
  };

  // ------------------------------------------------------------ gestures
  // On the stage, while a run goes on: a drag (a finger, or the mouse with
  // its left button) moves the picture, a tap is the screen's (tap above),
  // the wheel scrolls; a pinch, or a second finger, is nobody's, and the
  // page neither zooms nor scrolls under them (touch-action in page.css).
  var tapslop = 8; // CSS pixels a tap may wander
  function gestures(screen) {
    var stage = screen.stage;
    var down = {};   // the pointers down on the stage, by id
    var drag = null; // the one that drags: where it started and last was
    function ours(e) {
      return !(e.target.closest && e.target.closest("button"));
    }
    stage.addEventListener("pointerdown", function (e) {
      if (!ours(e) || (e.pointerType === "mouse" && e.button !== 0)) return;
      down[e.pointerId] = true;
      if (Object.keys(down).length > 1) {
        if (drag) drag.many = true;
        return;
      }
      drag = { id: e.pointerId, fromx: e.clientX, fromy: e.clientY, x: e.clientX, y: e.clientY, moved: false, many: false };
      if (stage.setPointerCapture) stage.setPointerCapture(e.pointerId);
      e.preventDefault();
    });
    stage.addEventListener("pointermove", function (e) {
      if (!drag || e.pointerId !== drag.id || drag.many) return;
      if (!drag.moved && Math.abs(e.clientX - drag.fromx) < tapslop && Math.abs(e.clientY - drag.fromy) < tapslop) return;
      drag.moved = true;
      screen.motion(false, e.clientX - drag.x, e.clientY - drag.y, false);
      drag.x = e.clientX;
      drag.y = e.clientY;
    });
    function up(e) {
      delete down[e.pointerId];
      if (!drag || e.pointerId !== drag.id) return;
      var ended = drag;
      drag = null;
      if (e.type === "pointerup" && !ended.moved && !ended.many) screen.tap();
    }
    stage.addEventListener("pointerup", up);
    stage.addEventListener("pointercancel", up);
    // A wheel turn in lines or pages is taken as the browser scrolls them;
    // with Ctrl (the browser's zoom, a pinch on a touchpad) it is the
    // browser's.
    stage.addEventListener("wheel", function (e) {
      if (running !== screen || e.ctrlKey) return;
      e.preventDefault();
      var unit = e.deltaMode === 1 ? 16 : e.deltaMode === 2 ? stage.clientHeight : 1;
      screen.motion(true, e.deltaX * unit, e.deltaY * unit, e.shiftKey);
    }, { passive: false });
    // (Safari's own pinch, which touch-action does not stop)
    stage.addEventListener("gesturestart", function (e) { e.preventDefault(); });
  }

  // ------------------------------------------------------------ the keys
  // Keys typed on the page while a run goes on go to the program, and do not
  // scroll the page or act on it; those with Ctrl, Alt or the command key,
  // and F5, F11 and F12, keep the browser's meaning as well.  Keys typed
  // into a field of the page are the field's.
  var running = null; // the screen of the run going on
  document.addEventListener("keydown", function (e) {
    var screen = running;
    if (!screen) return;
    var target = e.target;
    if (target && (target.tagName === "INPUT" || target.tagName === "TEXTAREA" || target.isContentEditable)) return;
    var modifiers = (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0) |
                    (e.getModifierState && e.getModifierState("CapsLock") ? 8 : 0) |
                    (e.getModifierState && e.getModifierState("NumLock") ? 16 : 0);
    if (screen.keys.length < 64) screen.keys.push({ code: e.code || "", text: e.key || "", modifiers: modifiers });
    screen.setwaiting(false);
    screen.mark({ keys: screen.keys.length });
    var browsers = e.ctrlKey || e.altKey || e.metaKey || e.key === "F5" || e.key === "F11" || e.key === "F12";
    if (!browsers) e.preventDefault();
  });

  // ------------------------------------------------------------ pauses
  // A pause ends through a message rather than the timer itself, so that
  // the browser's timers, which grow coarse when they are started from
  // their own callbacks over and over, keep their millisecond.
  var channel = new MessageChannel();
  var resumes = [];
  channel.port1.onmessage = function () {
    var resume = resumes.shift();
    if (resume) resume();
  };
  function soon(resume) {
    resumes.push(resume);
    channel.port2.postMessage(0);
  }

  // What the machine's host side calls, for one run on one screen.
  function pageof(screen) {
    return {
      write: function (stream, text) {
        if (stream === 1) {
          screen.console.write(text);
        } else {
          // The machine's notes, and what the player's preparation changed,
          // in the line below the screen.
          screen.notes += text;
          screen.status(screen.notes.trim().split("\n").pop());
          if (console && console.warn) console.warn(text.replace(/\n$/, ""));
        }
      },
      reading: function (on) {
        screen.reading = on;
        screen.mark({ reading: on ? 1 : null });
        if (on) {
          screen.draw();
          screen.face(true);
        }
      },
      pause: function (ms, wakeUp) {
        if (ms <= 0) soon(wakeUp);
        else setTimeout(function () { soon(wakeUp); }, ms);
      },
      nextkey: function () {
        var key = screen.keys.shift();
        if (key) screen.mark({ keys: screen.keys.length });
        return key;
      },
      nextmotion: function () { return screen.motions.shift(); },
      showing: function (animation) { screen.animation = animation; },
      album: function (index, count) { screen.album(index, count); },
      fullscreen: function () {
        var element = screen.container;
        if (document.fullscreenElement) document.exitFullscreen();
        else if (element.requestFullscreen) element.requestFullscreen().catch(function () {});
      },
      stopped: function () { return screen.stopping; },
      open: function (settings) {
        screen.settings = settings;
        screen.refit = true;
      },
      show: function (heap, pointer, width, height, first, end, text, title, last) {
        screen.show(heap, pointer, width, height, first, end, text, title, last);
      },
      forget: function () { screen.forget(); },
      waiting: function () {
        screen.draw();
        screen.waitedat = performance.now();
        screen.setwaiting(screen.keys.length === 0 && screen.motions.length === 0);
      },
    };
  }

  // ------------------------------------------------------------ a run
  function textblock(module, text) {
    var size = module.lengthBytesUTF8(text) + 1;
    var block = module._malloc(size);
    module.stringToUTF8(text, block, size);
    return block;
  }

  // The viewer's wasm, from the page itself (base64 of its gzip stream, or
  // of the wasm as it is), unpacked and compiled once for all the runs of
  // the page; `wasmbytes` resolves once its compile has started.
  var compiled = null;
  var wasmbytes = null;
  function viewercode() {
    if (!compiled) {
      var element = document.getElementById("selfshow-wasm");
      var bytes = frombase64(element.textContent);
      element.textContent = "";
      wasmbytes = unpacked(bytes, bytes[0] === 0x1f && bytes[1] === 0x8b);
      compiled = wasmbytes.then(function (wasm) { return WebAssembly.compile(wasm); });
    }
    return compiled;
  }

  // The viewer's script, when the page holds it packed (`selfshowscript`, the
  // base64 of its gzip stream), run as a script of the page.
  function viewerscript() {
    if (typeof selfshowscript !== "string") return Promise.resolve();
    return unpacked(frombase64(selfshowscript), true).then(function (bytes) {
      var element = document.createElement("script");
      element.textContent = new TextDecoder().decode(bytes);
      document.head.appendChild(element);
    });
  }

  // Resolves with the bytes, unpacked by the browser when they are gzip.
  function unpacked(bytes, gzip) {
    if (!gzip) return Promise.resolve(bytes);
    var stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream("gzip"));
    return new Response(stream).arrayBuffer().then(function (buffer) { return new Uint8Array(buffer); });
  }

  // Shows `payload` (bytes) on the screen; resolves with the exit code.
  // Every run has a machine of its own: a new instance of the viewer.
  // With options.pixels ({ format, width, height, delays }) the payload is
  // the frames the browser decoded, one after another, for the viewer's
  // preparation to take as a reader's picture.
  function run(screen, payload, name, options) {
    screen.reset();
    screen.name = name;
    screen.mark({ state: "loading" });
    running = screen;
    var page = pageof(screen);
    var instantiate = function (imports, receive) {
      viewercode().then(function (code) {
        return WebAssembly.instantiate(code, imports).then(function (instance) { receive(instance, code); });
      });
      return {};
    };
    return SelfshowModule({ page: page, instantiateWasm: instantiate }).then(function (module) {
      screen.mark({ state: "running" });
      mark("selfshow-running");
      var room = module._selfshow_web_payload(payload.length);
      if (!room && payload.length) throw new Error("the browser's memory cannot hold " + payload.length + " bytes");
      module.HEAPU8.set(payload, room);
      var pixels = options.pixels;
      if (pixels) {
        var delays = module._malloc(4 * pixels.delays.length + 4);
        new Uint32Array(module.HEAPU8.buffer, delays, pixels.delays.length).set(pixels.delays);
        return module.ccall("selfshow_web_runpixels", "number",
                            ["number", "number", "number", "number", "number", "number", "number", "number"],
                            [textblock(module, name), textblock(module, pixels.format), pixels.width, pixels.height,
                             pixels.delays.length, delays, textblock(module, options.switches.join("\n")),
                             textblock(module, options.machine)],
                            { async: true });
      }
      return module.ccall("selfshow_web_run", "number", ["number", "number", "number", "number"],
                          [textblock(module, name), textblock(module, options.switches.join("\n")),
                           textblock(module, options.machine), options.prepare ? 1 : 0],
                          { async: true });
    }).then(function (exitcode) {
      if (running === screen) running = null;
      screen.finish();
      mark("selfshow-ended");
      screen.mark({ state: "ended", exitCode: exitcode, reading: null });
      screen.status(name + " ended with exit code " + exitcode + ".");
      return exitcode;
    }, function (error) {
      if (running === screen) running = null;
      screen.console.write("selfshow: the viewer failed: " + error + "\n");
      screen.finish();
      screen.mark({ state: "failed", exitCode: 255 });
      screen.status(name + " failed: " + error);
      return 255;
    });
  }

  // Base64 to bytes in one pass over the text, without a copy of it; white
  // space is passed over.
  var base64values = null;
  function frombase64(text) {
    if (Uint8Array.fromBase64) return Uint8Array.fromBase64(text);
    if (!base64values) {
      base64values = new Int8Array(128).fill(-1);
      var alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
      for (var k = 0; k < 64; k++) base64values[alphabet.charCodeAt(k)] = k;
    }
    var out = new Uint8Array(Math.floor(text.length * 3 / 4));
    var n = 0, bits = 0, count = 0;
    for (var i = 0; i < text.length; i++) {
      var c = text.charCodeAt(i);
      var v = c < 128 ? base64values[c] : -1;
      if (v < 0) continue; // white space, and the "=" at the end
      bits = (bits << 6) | v;
      count += 6;
      if (count >= 8) {
        count -= 8;
        out[n++] = (bits >> count) & 0xff;
      }
    }
    return out.subarray(0, n);
  }

  function ownname() {
    var name = location.pathname.split("/").pop();
    try {
      name = decodeURIComponent(name);
    } catch (e) {
      // as it is
    }
    return name || "selfshow.html";
  }

  // ------------------------------------------------- the browser's decoders
  // The pictures the player has the browser itself decode, by their first
  // bytes (the viewer's preparation in the page has no JPEG, GIF, WebP or
  // HEIF reader of its own).
  function browserformat(bytes) {
    function at(offset, text) {
      for (var i = 0; i < text.length; i++) if (bytes[offset + i] !== text.charCodeAt(i)) return false;
      return true;
    }
    if (bytes[0] === 0xff && bytes[1] === 0xd8 && bytes[2] === 0xff) return { name: "JPEG", type: "image/jpeg" };
    if (at(0, "GIF87a") || at(0, "GIF89a")) return { name: "GIF", type: "image/gif" };
    if (at(0, "RIFF") && at(8, "WEBP")) return { name: "WebP", type: "image/webp" };
    if (at(4, "ftyp") && (at(8, "avif") || at(8, "avis"))) return { name: "AVIF", type: "image/avif" };
    if (at(4, "ftyp") && ["heic", "heix", "hevc", "hevx", "mif1", "msf1"].some(function (b) { return at(8, b); }))
      return { name: "HEIC", type: "image/heic" };
    return null;
  }

  // The frames of a picture as the browser shows them (composed, turned as
  // its EXIF orientation says, in the colours it gives), as 8-bit RGBA,
  // with their delays in milliseconds: animations frame by frame with
  // ImageDecoder where the browser has it, a still through
  // createImageBitmap.  Rejects with why when the browser cannot decode it.
  var maxpixels = 1 << 27; // the preparation's bound on the pixels of all frames
  function decodepixels(bytes, format) {
    var canvas = document.createElement("canvas");
    var context = canvas.getContext("2d", { willReadFrequently: true });
    function pixelsof(image, width, height) {
      canvas.width = width;
      canvas.height = height;
      context.clearRect(0, 0, width, height);
      context.drawImage(image, 0, 0);
      return new Uint8Array(context.getImageData(0, 0, width, height).data.buffer);
    }
    function still() {
      return createImageBitmap(new Blob([bytes], { type: format.type }),
                               { premultiplyAlpha: "none", imageOrientation: "from-image" }).then(function (bitmap) {
        var frame = pixelsof(bitmap, bitmap.width, bitmap.height);
        var picture = { width: bitmap.width, height: bitmap.height, frames: [frame], delays: [0] };
        bitmap.close();
        return picture;
      });
    }
    function animation(decoder) {
      var track = decoder.tracks.selectedTrack;
      var picture = { width: 0, height: 0, frames: [], delays: [] };
      function next(index) {
        if (index >= track.frameCount) return picture;
        return decoder.decode({ frameIndex: index }).then(function (result) {
          var image = result.image;
          picture.width = image.displayWidth;
          picture.height = image.displayHeight;
          // Beyond the bound the preparation refuses it by its count alone.
          if (picture.width * picture.height * track.frameCount <= maxpixels)
            picture.frames.push(pixelsof(image, picture.width, picture.height));
          picture.delays.push(Math.round((image.duration || 0) / 1000));
          image.close();
          return next(index + 1);
        });
      }
      return next(0);
    }
    var supported = window.ImageDecoder ? ImageDecoder.isTypeSupported(format.type) : Promise.resolve(false);
    return supported.then(function (yes) {
      if (!yes) return still();
      var decoder = new ImageDecoder({ data: bytes, type: format.type, premultiplyAlpha: "none" });
      return decoder.tracks.ready.then(function () { return decoder.completed; }).then(function () {
        var track = decoder.tracks.selectedTrack;
        if (!track || !track.animated || track.frameCount < 2) {
          decoder.close();
          return still();
        }
        return animation(decoder).then(function (picture) {
          decoder.close();
          return picture;
        });
      });
    });
  }

  // The frames one after another, as the viewer's preparation takes them.
  function joined(frames) {
    var size = frames.reduce(function (n, f) { return n + f.length; }, 0);
    var out = new Uint8Array(size);
    for (var k = 0, at = 0; k < frames.length; at += frames[k].length, k++) out.set(frames[k], at);
    return out;
  }

  // What a run says when the browser cannot decode a picture, in the words
  // of the tools' refusals.
  function undecodable(screen, name, format) {
    screen.reset();
    screen.name = name;
    screen.console.write("selfshow: cannot show " + name + ": " + format.name + ": this browser cannot decode it " +
                         "(selfshow-pack converts it: selfshow-pack " + name + " --target web -o page.html)\n");
    screen.face(true);
    screen.mark({ state: "ended", exitCode: 1 });
    screen.status(name + " ended with exit code 1.");
    return 1;
  }

  // ------------------------------------------------------------ the pages
  // A packed page: the payload inline, the switches and machine settings
  // from the page's address.
  // The wasm is unpacked and its compile started first; the browser compiles
  // it while the payload ("gz:" and base64 when the packer compressed it) is
  // decoded.
  function viewer(container, payloadelement) {
    var screen = new Screen(container);
    screen.ontitle = function (title) { document.title = title; };
    var options = addressoptions(location.search);
    options.prepare = false; // the packer has prepared it
    viewercode();
    var payload = wasmbytes.then(function () {
      var text = payloadelement.textContent;
      payloadelement.textContent = "";
      var gzip = text.slice(0, 3) === "gz:";
      return unpacked(frombase64(gzip ? text.slice(3) : text), gzip);
    });
    return Promise.all([payload, viewerscript()]).then(function (ready) {
      screen.onagain = function () { return run(screen, ready[0], ownname(), options); };
      return run(screen, ready[0], ownname(), options);
    });
  }

  // The player: a file opened or dropped is shown as selfshow-run shows it;
  // one dropped while another plays stops that first.  "Show again" shows
  // the last one again, with the switches and settings it had.
  function player(container, controls) {
    var screen = new Screen(container);
    var address = addressoptions(location.search);
    if (address.switches.length) controls.switches.value = address.switches.join(" ");
    if (address.machine) controls.machine.value = address.machine;
    var current = Promise.resolve();
    var busy = false;
    var last = null; // { bytes, name, options } of the file shown last
    // Shows what `showing` resolves with, after the one that plays.
    function show(showing) {
      if (busy) screen.stopping = true;
      current = current.then(function () {
        return showing;
      }).then(function (item) {
        busy = true;
        last = item;
        controls.stop.disabled = false;
        container.classList.remove("empty");
        container.focus();
        return runitem(item);
      }).then(function () {
        busy = false;
        controls.stop.disabled = true;
        controls.file.value = "";
      });
      return current;
    }
    // A file's bytes shown, or the pixels the browser decodes of them where
    // the browser is to decode them (kept with the item for Show again).
    function runitem(item) {
      var format = browserformat(item.bytes);
      if (!format) return run(screen, item.bytes, item.name, item.options);
      item.decoded = item.decoded || decodepixels(item.bytes, format);
      return item.decoded.then(function (picture) {
        var options = Object.assign({}, item.options, {
          pixels: { format: format.name, width: picture.width, height: picture.height, delays: picture.delays },
        });
        return run(screen, joined(picture.frames), item.name, options);
      }, function () {
        return undecodable(screen, item.name, format);
      });
    }
    function play(file) {
      var options = addressoptions("?" + encodeURIComponent(controls.switches.value) + "&machine=" +
                                   encodeURIComponent(controls.machine.value));
      options.prepare = true;
      return show(file.arrayBuffer().then(function (buffer) {
        return { bytes: new Uint8Array(buffer), name: file.name, options: options };
      }));
    }
    screen.onagain = function () { if (last) show(last); };
    controls.file.addEventListener("change", function () {
      if (controls.file.files.length) play(controls.file.files[0]);
    });
    controls.stop.addEventListener("click", function () { screen.stopping = true; });
    controls.stop.disabled = true;
    ["dragenter", "dragover"].forEach(function (type) {
      document.addEventListener(type, function (e) {
        e.preventDefault();
        container.classList.add("over");
      });
    });
    document.addEventListener("dragleave", function () { container.classList.remove("over"); });
    document.addEventListener("drop", function (e) {
      e.preventDefault();
      container.classList.remove("over");
      if (e.dataTransfer && e.dataTransfer.files.length) play(e.dataTransfer.files[0]);
    });
    screen.mark({ state: "idle" });
    return { play: play, screen: screen };
  }

  return { viewer: viewer, player: player, addressoptions: addressoptions };
})();
