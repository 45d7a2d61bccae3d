// The page side of the viewer in a browser: the screen (a canvas for the
// graphics modes, an 80x25 console for text mode), the keys typed on the
// page, the pauses that let the browser run, and one run of the viewer
// (SelfshowModule, the emscripten build of src/tools/web/main.cpp) after
// another.  The machine reaches this through platform/web/library.js, which
// calls the `page` object every run is given.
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
  // One container: the canvas, the console and a status line.  Its data
  // attributes tell what it does: data-state (idle, loading, running,
  // ended, failed), data-exit-code, data-waiting (the program waits for a
  // key and the screen is complete), data-reading (it reads a line).
  function Screen(container) {
    this.container = container;
    this.canvas = container.querySelector("canvas");
    this.context = this.canvas.getContext("2d");
    this.consoleelement = container.querySelector(".console");
    this.statuselement = container.querySelector(".status");
    this.frame = 0;
    this.settings = { scale: 0, aspect: false, fullscreen: false };
    this.title = "";
    var self = this;
    window.addEventListener("resize", function () { self.fit(); });
    this.reset();
  }
  Screen.prototype.reset = function () {
    this.console = new Console(this.consoleelement);
    this.consoleelement.textContent = "";
    this.notes = "";
    this.keys = [];
    this.stopping = false;
    this.waiting = false;
    this.reading = false;
    this.image = null;
    this.source = null;
    this.drawn = false;
    this.dirtyfirst = this.dirtyend = 0;
    this.face(true);
    this.status("");
    this.mark({ waiting: null, reading: null, exitCode: null, keys: null });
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
  // The canvas scaled by whole multiples: the machine's scale=N, else the
  // largest that fits the window; with aspect=1 the modes of non-square
  // pixels take the 4:3 shape of a CRT.
  Screen.prototype.fit = function () {
    if (!this.image) return;
    var w = this.image.width, h = this.image.height;
    var lw = w, lh = h;
    if (this.settings.aspect) {
      if ((w === 320 && h === 200) || (w === 640 && h === 400)) lh = (w * 3) / 4;
      else if (w === 320 && h === 480) lw = 640;
    }
    var scale = this.settings.scale;
    if (!scale) {
      var top = this.canvas.getBoundingClientRect().top + window.scrollY;
      var roomw = document.documentElement.clientWidth - 16;
      var roomh = window.innerHeight - Math.max(0, top) - 40;
      scale = Math.max(1, Math.min(Math.floor(roomw / lw), Math.floor(roomh / lh)));
    }
    this.canvas.style.width = lw * scale + "px";
    this.canvas.style.height = lh * scale + "px";
    this.canvas.style.imageRendering = lw === w && lh === h ? "pixelated" : "auto";
  };
  // Rows [first, end) of the RGBA screen at `pointer` in the machine's
  // memory (heap() gives its bytes) changed: they are drawn from there at the
  // next animation frame, or at once when it is the `last` screen of a run.
  Screen.prototype.show = function (heap, pointer, width, height, first, end, text, title, last) {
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
    if (text !== this.text) this.face(text);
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
        screen.setwaiting(screen.keys.length === 0);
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

  // The viewer's wasm, from the page itself (base64), compiled once for all
  // the runs of the page.
  var compiled = null;
  function viewercode() {
    if (!compiled) {
      var element = document.getElementById("selfshow-wasm");
      compiled = WebAssembly.compile(frombase64(element.textContent));
      element.textContent = "";
    }
    return compiled;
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
      screen.draw();
      mark("selfshow-ended");
      if (running === screen) running = null;
      screen.setwaiting(false);
      screen.mark({ state: "ended", exitCode: exitcode, reading: null });
      screen.status(name + " ended with exit code " + exitcode + ".");
      return exitcode;
    }, function (error) {
      if (running === screen) running = null;
      screen.console.write("selfshow: the viewer failed: " + error + "\n");
      screen.mark({ state: "failed", exitCode: 255 });
      screen.status(name + " failed: " + error);
      return 255;
    });
  }

  function frombase64(text) {
    text = text.replace(/\s+/g, "");
    if (Uint8Array.fromBase64) return Uint8Array.fromBase64(text);
    var bytes = atob(text);
    var out = new Uint8Array(bytes.length);
    for (var i = 0; i < bytes.length; i++) out[i] = bytes.charCodeAt(i);
    return out;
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
  function viewer(container, payloadelement) {
    var screen = new Screen(container);
    screen.ontitle = function (title) { document.title = title; };
    var options = addressoptions(location.search);
    options.prepare = false; // the packer has prepared it
    var payload = frombase64(payloadelement.textContent);
    payloadelement.textContent = "";
    return run(screen, payload, ownname(), options);
  }

  // The player: a file opened or dropped is shown as selfshow-run shows it;
  // one dropped while another plays stops that first.
  function player(container, controls) {
    var screen = new Screen(container);
    var address = addressoptions(location.search);
    if (address.switches.length) controls.switches.value = address.switches.join(" ");
    if (address.machine) controls.machine.value = address.machine;
    var current = Promise.resolve();
    var busy = false;
    function play(file) {
      if (busy) screen.stopping = true;
      var reading = file.arrayBuffer();
      current = current.then(function () {
        return reading;
      }).then(function (buffer) {
        busy = true;
        controls.stop.disabled = false;
        var options = addressoptions("?" + encodeURIComponent(controls.switches.value) + "&machine=" +
                                     encodeURIComponent(controls.machine.value));
        options.prepare = true;
        container.classList.remove("empty");
        container.focus();
        var bytes = new Uint8Array(buffer);
        var format = browserformat(bytes);
        if (!format) return run(screen, bytes, file.name, options);
        return decodepixels(bytes, format).then(function (picture) {
          options.pixels = { format: format.name, width: picture.width, height: picture.height,
                             delays: picture.delays };
          return run(screen, joined(picture.frames), file.name, options);
        }, function () {
          return undecodable(screen, file.name, format);
        });
      }).then(function () {
        busy = false;
        controls.stop.disabled = true;
        controls.file.value = "";
      });
      return current;
    }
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
