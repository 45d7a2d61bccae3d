// The viewer in a browser, tested as a user meets it: pages packed by
// selfshow-pack --target web and the player page, opened from file:// in
// headless Chromium, against the native headless runs of the same payloads.
// Run by scripts/webtest.sh (after scripts/web.sh and the native build).
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { pathToFileURL } from "node:url";

import {
  address, browser, build, consoletext, differ, ended, fixtures, headless, pack, program, runnative, screen, settled, state,
  tempdir,
} from "./browser.mjs";

const dir = fixtures();
const preparefixtures = path.join(build, "tests", "prepare-fixtures");
const cases = JSON.parse(fs.readFileSync(path.join(dir, "cases.json"), "utf8"));
const pages = tempdir("pages");
let chromium;

before(async () => {
  chromium = await browser();
});
after(async () => {
  if (chromium) await chromium.close();
  fs.rmSync(dir, { recursive: true, force: true });
  fs.rmSync(pages, { recursive: true, force: true });
});

// A page of its own for a test, with what went wrong on it kept.
async function open(url, prepare) {
  const page = await chromium.newPage();
  page.failures = [];
  page.on("pageerror", (e) => page.failures.push(e.message));
  if (prepare) await prepare(page);
  await page.goto(url);
  return page;
}

function packed(file, options) {
  return pack(path.join(dir, file), path.join(pages, file + ".html"), options);
}

// The pictures that are panned are packed and run at full size: fitted to
// the screen, as they would be by default, they would not pan.
const fullsize = ["--full-size"];

function keyscript(key, n) {
  return n > 0 ? `keys=${Array(n).fill(key).join(",")}` : "";
}

// Opens the packed page of `payload` with the switches and machine settings
// in its address and checks it frame by frame against the native headless
// run (`steps` Space presses in the step mode), then ends it with Esc.
// `force`: the payload shows only with its switches (the packer must be
// forced to pack it).
async function showsasnative(payload, switches, machine, steps, mode, force = false) {
  const native = headless(payload, switches, `${machine} ${keyscript("space", steps)}`);
  assert.equal(native.frames.length, steps + 1, "native captures");
  const packed = pack(payload, path.join(pages, path.basename(payload) + ".html"), { force });
  const page = await open(address(packed.url, switches, machine));
  try {
    for (let k = 0; k <= steps; k++) {
      const s = await settled(page);
      assert.equal(s.state, "running", `frame ${k}: the program has ended`);
      if (mode) assert.equal(s.mode, mode);
      assert.equal(differ(await screen(page), native.frames[k]), "", `frame ${k} (${s.mode})`);
      if (k < steps) await page.keyboard.press("Space");
    }
    await page.keyboard.press("Escape");
    const s = await ended(page);
    assert.equal(Number(s.exitCode), native.code);
    assert.deepEqual(page.failures, []);
  } finally {
    await page.close();
  }
}

describe("a packed page shows what the native headless run shows", { concurrency: 4 }, () => {
  for (const c of cases) {
    test(`${c.file}: ${c.what} in ${c.mode}`, () =>
      showsasnative(path.join(dir, c.file), c.switches, c.machine, c.steps, c.mode, c.force));
  }
});

// Pictures in the formats the packer converts (with the format libraries,
// which the page does not need), made by the preparation tests' fixtures; the
// 6000x4000 photo fitted to the 1280x1024 screen, whole (as the native run,
// which the preparation tests compare with ImageMagick's resize).
describe("a page of a payload the packer converts shows what the native run shows", { concurrency: 2 }, () => {
  const converted = [
    { file: "jpeg-baseline.jpg", switches: [], steps: 0 },
    { file: "gif-anim.gif", switches: ["/S44444"], steps: 3 },
    { file: "photo-6000x4000.jpg", switches: [], steps: 0 },
  ];
  for (const c of converted) {
    test(c.file, () => showsasnative(path.join(preparefixtures, c.file), c.switches, "", c.steps));
  }
});

test("keys typed on the page pan a large picture as scripted keys do, and Esc ends it", async () => {
  const keys = [["right", "ArrowRight"], ["right", "ArrowRight"], ["right", "ArrowRight"], ["down", "ArrowDown"],
                ["down", "ArrowDown"], ["left", "ArrowLeft"], ["end", "End"], ["up", "ArrowUp"], ["pgdn", "PageDown"]];
  const machine = "modes=640x480x24";
  const native = headless(path.join(dir, "pan.png"), [], `${machine} keys=${keys.map((k) => k[0]).join(",")}`,
    fullsize);
  const page = await open(address(packed("pan.png", { options: fullsize }).url, [], machine), async (p) => {
    // Whether the page kept the keys for the program (and from scrolling).
    await p.evaluateOnNewDocument(() => {
      window.kept = [];
      window.addEventListener("keydown", (e) => window.kept.push(e.defaultPrevented));
    });
  });
  try {
    await settled(page);
    for (const [, key] of keys) await page.keyboard.press(key);
    await settled(page);
    assert.equal(differ(await screen(page), native.frames.at(-1)), "");
    assert.deepEqual(await page.evaluate(() => window.kept), keys.map(() => true));
    await page.keyboard.press("Escape");
    assert.equal((await ended(page)).exitCode, "0");
  } finally {
    await page.close();
  }
});

// What the end of a run shows: the last picture kept (dimmed, with "Show
// again") and the console (when the run wrote anything).
async function endshows(page) {
  return page.$eval("#selfshow", (e) => ({
    kept: e.classList.contains("kept"),
    text: e.classList.contains("text"),
    again: getComputedStyle(e.querySelector(".again")).display !== "none",
  }));
}

test("Space stops an animation that plays until a key, and its picture stays", async () => {
  const page = await open(packed("paced.flc").url);
  try {
    await page.waitForFunction(() => document.getElementById("selfshow").dataset.mode, { timeout: 20000 });
    assert.equal((await state(page)).state, "running");
    await page.keyboard.press("Space");
    const s = await ended(page);
    assert.equal(s.exitCode, "0");
    assert.deepEqual(await endshows(page), { kept: true, text: false, again: true });
  } finally {
    await page.close();
  }
});

test("a packed page opened from file:// requests nothing beyond itself", async () => {
  const { url } = packed("vesa8.png");
  const requests = [];
  const page = await open(url, async (p) => {
    await p.setRequestInterception(true);
    p.on("request", (r) => {
      requests.push(r.url());
      r.continue();
    });
  });
  try {
    await settled(page);
    await page.keyboard.press("Escape");
    await ended(page);
    assert.deepEqual(requests, [url]);
  } finally {
    await page.close();
  }
});

describe("reports show as text on the page, with the exit code", () => {
  const reports = [
    { what: "a damaged payload", file: "damaged.png", machine: "", force: true },
    { what: "the timer line of /T, then Enter", file: "13h.png", switches: ["/T"], machine: "" },
  ];
  for (const r of reports) {
    test(r.what, async () => {
      const switches = r.switches || [];
      const native = headless(path.join(dir, r.file), switches, r.machine);
      const page = await open(address(packed(r.file, { force: r.force }).url, switches, r.machine));
      try {
        if (switches.includes("/T")) {
          await page.waitForFunction(() => document.getElementById("selfshow").dataset.reading === "1",
                                     { timeout: 20000 });
          assert.match(await consoletext(page), /^timer=\d+\n$/);
          await page.keyboard.press("Enter");
        }
        const s = await ended(page);
        assert.equal(Number(s.exitCode), native.code);
        // The console shows the Enter typed for /T as DOS echoes it: a new line.
        const echo = switches.includes("/T") ? "\n" : "";
        const shown = (await consoletext(page)).replace(/timer=\d+/, "timer=");
        assert.equal(shown, native.out.replace(/timer=\d+/, "timer=") + echo);
        // The report over the picture it drew, when it drew one.
        const drew = switches.includes("/T");
        assert.deepEqual(await endshows(page), { kept: drew, text: true, again: drew });
        if (drew) assert.equal(differ(await screen(page), native.frames[0]), "", "the picture it drew");
      } finally {
        await page.close();
      }
    });
  }

  test("a bad machine setting in the address", async () => {
    const page = await open(packed("13h.png").url + "?machine=scale%3D1+bogus%3D2");
    try {
      const s = await ended(page);
      assert.equal(s.exitCode, "2");
      assert.match(await consoletext(page), /bogus/);
    } finally {
      await page.close();
    }
  });
});

test("the machine's scale and aspect settings size the canvas", async () => {
  const sizes = [
    { machine: "scale=3", width: "960px", height: "600px", rendering: "pixelated" },
    { machine: "scale=2 aspect=1", width: "640px", height: "480px", rendering: "auto" },
  ];
  const { url } = packed("13h.png");
  for (const size of sizes) {
    const page = await open(address(url, [], size.machine));
    try {
      await settled(page);
      const style = await page.$eval("#selfshow canvas", (c) => [c.style.width, c.style.height, c.style.imageRendering]);
      assert.deepEqual(style, [size.width, size.height, size.rendering], size.machine);
    } finally {
      await page.close();
    }
  }
});

// ------------------------------------------------------------ touch and mouse
const phone = { width: 390, height: 844, hasTouch: true, isMobile: true };

function onphone(url) {
  return open(url, (p) => p.setViewport(phone));
}

// How the page lies in its viewport: the document's scroll size (the
// viewport's when nothing scrolls), the canvas's box, and the stage's.
async function layout(page) {
  return page.evaluate(() => {
    const box = (e) => {
      const r = e.getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height };
    };
    const canvas = document.querySelector("#selfshow canvas");
    return {
      scroll: [document.documentElement.scrollWidth, document.documentElement.scrollHeight],
      viewport: [innerWidth, innerHeight],
      canvas: { ...box(canvas), pixels: [canvas.width, canvas.height], rendering: canvas.style.imageRendering },
      stage: box(document.querySelector("#selfshow .stage")),
    };
  });
}

// The page scrolls nowhere, and the canvas is as large as the stage holds.
function assertfits(l, what) {
  assert.deepEqual(l.scroll, l.viewport, `${what}: the page scrolls`);
  const c = l.canvas, s = l.stage;
  assert.ok(c.x >= s.x && c.y >= s.y && c.x + c.width <= s.x + s.width + 0.01 && c.y + c.height <= s.y + s.height + 0.01,
            `${what}: the canvas ${JSON.stringify(c)} is not inside the stage ${JSON.stringify(s)}`);
  assert.ok(c.width >= s.width - 1 || c.height >= s.height - 1, `${what}: the canvas could be larger`);
}

// Presses of an arrow key for a move of `css` pixels of the page over a
// canvas shown `shown` pixels wide for `pixels` pixels of the screen.
function presses(css, shown, pixels) {
  return Math.floor((Math.abs(css) * pixels) / shown / 4);
}

function keylist(counts) {
  return Object.entries(counts).flatMap(([key, n]) => Array(n).fill(key)).join(",");
}

describe("touch and mouse on a packed page", { concurrency: 3 }, () => {
  const pan = path.join(dir, "pan.png");
  const machine = "modes=640x480x24";

  test("on a phone: it fits either way round, a swipe pans as the arrow keys do, the bar's Esc ends it, " +
       "the picture stays and Show again shows it from the start", async () => {
    const page = await onphone(address(packed("pan.png", { options: fullsize }).url, [], machine));
    try {
      await settled(page);
      assertfits(await layout(page), "390x844");
      await page.setViewport({ ...phone, width: 844, height: 390 });
      await page.waitForFunction(() => document.querySelector("#selfshow canvas").getBoundingClientRect().width > 400);
      const l = await layout(page);
      assertfits(l, "844x390");
      assert.equal(l.canvas.rendering, "auto", "scaled down smoothly");

      // A finger from the middle 100 pixels left and 60 up: the picture
      // follows it, the screen shows more of the right and the bottom.
      const c = l.canvas;
      const x = c.x + c.width / 2, y = c.y + c.height / 2;
      await page.touchscreen.touchStart(x, y);
      for (let i = 1; i <= 8; i++) await page.touchscreen.touchMove(x - (100 * i) / 8, y - (60 * i) / 8);
      await page.touchscreen.touchEnd();
      await settled(page);
      const keys = keylist({ right: presses(100, c.width, 640), down: presses(60, c.height, 480) });
      const panned = headless(pan, [], `${machine} keys=${keys}`, fullsize).frames.at(-1);
      assert.equal(differ(await screen(page), panned), "", keys);

      await page.tap("#selfshow .bar button[aria-label^=Esc]");
      assert.equal((await ended(page)).exitCode, "0");
      assert.deepEqual(await endshows(page), { kept: true, text: false, again: true });
      assert.equal(differ(await screen(page), panned), "", "the last picture stays");
      assertfits(await layout(page), "at the end");

      await page.tap("#selfshow .again");
      await page.waitForFunction(() => document.getElementById("selfshow").dataset.state === "running");
      await settled(page);
      assert.equal(differ(await screen(page), headless(pan, [], machine, fullsize).frames[0]), "", "shown again");
      assert.deepEqual(page.failures, []);
    } finally {
      await page.close();
    }
  });

  test("a tap steps an animation in the step mode, and shows or hides the bar of a still", async () => {
    const anim = cases.find((c) => c.file === "vesa8.flc");
    const native = headless(path.join(dir, anim.file), anim.switches, `${anim.machine} keys=space`);
    const page = await onphone(address(packed(anim.file, { force: anim.force }).url, anim.switches, anim.machine));
    const bar = () => page.$eval("#selfshow .bar", (e) => getComputedStyle(e).display !== "none");
    try {
      await settled(page);
      assert.ok(await bar(), "the bar is there from the start on a touch screen");
      assert.equal(differ(await screen(page), native.frames[0]), "");
      await page.tap("#selfshow canvas");
      await settled(page);
      assert.equal(differ(await screen(page), native.frames[1]), "", "the tap stepped");
      assert.ok(await bar(), "the tap only stepped");
      await page.keyboard.press("Escape");
      await ended(page);
    } finally {
      await page.close();
    }
    const still = await onphone(packed("13h.png").url);
    try {
      await settled(still);
      await still.tap("#selfshow canvas");
      await still.waitForFunction(() => !document.getElementById("selfshow").classList.contains("withbar"));
      await still.tap("#selfshow canvas");
      await still.waitForFunction(() => document.getElementById("selfshow").classList.contains("withbar"));
      assert.equal((await state(still)).state, "running", "a tap does not end a still");
    } finally {
      await still.close();
    }
  });

  test("on a desktop: a 1280x1024 screen fits 1280x800; the wheel and a drag pan as the arrow keys do; q ends it",
       async () => {
    const big = await open(packed("large.png").url,
                           (p) => p.setViewport({ width: 1280, height: 800 }));
    try {
      assert.equal((await settled(big)).mode, "1280x1024x24 VESA 11Bh");
      assertfits(await layout(big), "1280x800");
    } finally {
      await big.close();
    }

    const page = await open(address(packed("pan.png", { options: fullsize }).url, [], machine),
                            (p) => p.setViewport({ width: 1280, height: 800 }));
    try {
      await settled(page);
      const c = (await layout(page)).canvas;
      const x = c.x + c.width / 2, y = c.y + c.height / 2;
      await page.mouse.move(x, y);
      await page.mouse.wheel({ deltaY: 100 });
      await page.keyboard.down("Shift");
      await page.mouse.wheel({ deltaY: 60 });
      await page.keyboard.up("Shift");
      await page.mouse.down();
      await page.mouse.move(x - 40, y - 22, { steps: 5 });
      await page.mouse.up();
      await settled(page);
      const keys = keylist({
        down: presses(100, c.height, 480) + presses(22, c.height, 480),
        right: presses(60, c.width, 640) + presses(40, c.width, 640),
      });
      assert.equal(differ(await screen(page), headless(pan, [], `${machine} keys=${keys}`, fullsize).frames.at(-1)), "",
        keys);
      await page.keyboard.press("q");
      assert.equal((await ended(page)).exitCode, "0");
      assert.deepEqual(page.failures, []);
    } finally {
      await page.close();
    }
  });
});

describe("the player page", () => {
  // What the browser decodes itself, taken from the file picker as a user
  // takes it: each screen as the native run (and so the packed page) shows
  // it, stills and animations step by step (/S44444).
  test("takes a JPEG, a GIF and an animated WebP from its file picker, decoded by the browser", async () => {
    const page = await open(pathToFileURL(path.join(build, "web", "index.html")).href);
    try {
      const accepted = await page.$eval("#file", (e) => e.accept);
      for (const kind of [".jpg", ".gif", ".webp", ".avif", "image/jpeg"]) assert.ok(accepted.includes(kind), kind);
      await page.type("#switches", "/S44444");
      for (const { file, steps } of [{ file: "jpeg-baseline.jpg", steps: 0 }, { file: "gif-anim.gif", steps: 3 },
                                     { file: "webp-anim.webp", steps: 2 }]) {
        const native = headless(path.join(preparefixtures, file), ["/S44444"], keyscript("space", steps));
        const input = await page.$("#file");
        await input.uploadFile(path.join(preparefixtures, file));
        await showing(page, file);
        assert.match(await page.evaluate(() => window.selfshowplayer.screen.notes), new RegExp(`converted ${file} \\(`));
        for (let k = 0; k <= steps; k++) {
          assert.equal(differ(await screen(page), native.frames[k]), "", `${file}, screen ${k}`);
          if (k < steps) {
            await page.focus("#selfshow");
            await page.keyboard.press("Space");
            await settled(page);
          }
        }
        await page.keyboard.press("Escape");
        assert.equal((await ended(page)).exitCode, "0");
        // Show again: the frames the browser decoded, from the start.
        await page.click("#selfshow .again");
        await showing(page, file);
        assert.equal(differ(await screen(page), native.frames[0]), "", `${file} shown again`);
        await page.keyboard.press("Escape");
        await ended(page);
      }
      // A picture the browser cannot decode: it says so, and names the packer.
      await (await page.$("#file")).uploadFile(path.join(preparefixtures, "heic.heic"));
      assert.equal((await ended(page)).exitCode, "1");
      assert.match((await consoletext(page)).replace(/\n/g, ""),
                   /^selfshow: cannot show heic.heic: HEIC: this browser cannot decode it \(selfshow-pack converts it/);
      assert.deepEqual(page.failures, []);
    } finally {
      await page.close();
    }
  });

  // Drops a file of the fixtures onto the page as a user would.
  async function drop(page, file, from = dir) {
    const bytes = fs.readFileSync(path.join(from, file)).toString("base64");
    await page.evaluate((name, data) => {
      const raw = atob(data);
      const buffer = new Uint8Array(raw.length);
      for (let i = 0; i < raw.length; i++) buffer[i] = raw.charCodeAt(i);
      const transfer = new DataTransfer();
      transfer.items.add(new File([buffer], name));
      document.body.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true }));
    }, file, bytes);
  }

  async function showing(page, file) {
    await page.waitForFunction((name) => {
      const d = document.getElementById("selfshow").dataset;
      return d.state === "running" && d.waiting === "1" && window.selfshowplayer.screen.name === name;
    }, { timeout: 20000, polling: 5 }, file);
  }

  test("plays one dropped file after another, prepared as selfshow-run prepares them", async () => {
    const page = await open(pathToFileURL(path.join(build, "web", "index.html")).href);
    try {
      // Greyscale with alpha, which only a prepared PNG shows.
      const grey = headless(path.join(dir, "greyalpha.png"), [], "");
      await drop(page, "greyalpha.png");
      await showing(page, "greyalpha.png");
      assert.equal(differ(await screen(page), grey.frames[0]), "");
      await page.keyboard.press("Escape");
      assert.equal((await ended(page)).exitCode, "0");

      // An animation in the step mode, with the switches typed in.
      await page.type("#switches", "/S44444");
      const anim = headless(path.join(dir, "vesa8.flc"), ["/S44444", "/FS"], "keys=space");
      await page.$eval("#switches", (e) => { e.value += " /FS"; });
      await drop(page, "vesa8.flc");
      await showing(page, "vesa8.flc");
      assert.equal(differ(await screen(page), anim.frames[0]), "");
      await page.focus("#selfshow");
      await page.keyboard.press("Space");
      await settled(page);
      assert.equal(differ(await screen(page), anim.frames[1]), "");

      // One dropped while the animation still plays stops it first.
      await page.$eval("#switches", (e) => { e.value = ""; });
      const still = headless(path.join(dir, "planar.tga"), [], "");
      await drop(page, "planar.tga");
      await showing(page, "planar.tga");
      assert.equal(differ(await screen(page), still.frames[0]), "");
      await page.keyboard.press("Escape");
      await ended(page);

      // A BMP, which the page converts as selfshow-run does; a clip, which
      // only the tools convert.
      const bmp = headless(path.join(preparefixtures, "bmp-rle8.bmp"), [], "");
      await drop(page, "bmp-rle8.bmp", preparefixtures);
      await showing(page, "bmp-rle8.bmp");
      assert.equal(differ(await screen(page), bmp.frames[0]), "");
      assert.match(await page.$eval("#selfshow .status", (e) => e.textContent), /converted bmp-rle8.bmp \(BMP/);
      await page.keyboard.press("Escape");
      await ended(page);
      // "Show again" shows the same file from the start.
      await page.click("#selfshow .again");
      await showing(page, "bmp-rle8.bmp");
      assert.equal(differ(await screen(page), bmp.frames[0]), "");
      await page.keyboard.press("Escape");
      await ended(page);
      await drop(page, "clip.mp4", preparefixtures);
      const s = await ended(page);
      assert.equal(s.exitCode, "1");
      assert.match((await consoletext(page)).replace(/\n/g, ""),
                   /^selfshow: cannot show clip.mp4: MP4: not read in the browser's player/);
      // Nothing of the file before stays: neither its mode nor its picture.
      assert.equal(s.mode, undefined);
      assert.deepEqual(await endshows(page), { kept: false, text: true, again: false });
      assert.deepEqual(page.failures, []);
    } finally {
      await page.close();
    }
  });
});

// The screen once it is `want`: the program waits with it complete, or has
// ended (false when it never comes before the deadline).
async function showsat(page, want, timeout = 20000) {
  const deadline = Date.now() + timeout;
  while (Date.now() < deadline) {
    const s = await settled(page, Math.max(1, deadline - Date.now()));
    if (differ(await screen(page), want) === "") return true;
    if (s.state !== "running") return false;
    await page.waitForFunction(() => document.getElementById("selfshow").dataset.waiting !== "1",
                               { timeout: 200, polling: 5 }).catch(() => {});
  }
  return false;
}

describe("an album page", () => {
  test("shows a PNG, a JPEG and an FLC in turn, each as its own native run", async () => {
    const jpeg = path.join(dir, "album-b.jpg");
    assert.equal(runnative("/bin/sh", ["-c", `cjpeg -quality 90 '${path.join(dir, "album-b.ppm")}' > '${jpeg}'`]).code, 0);
    const files = [path.join(dir, "album-a.png"), jpeg, path.join(dir, "album-c.flc")];
    // The FLC stepped through its three frames; the stills ignore /S.
    const switches = ["/S44444"];
    const native = files.map((f) => headless(f, switches, f.endsWith(".flc") ? keyscript("space", 2) : ""));
    const out = path.join(pages, "album.html"); // the web target by its name
    const r = runnative(program("selfshow-pack"), [...files, "-o", out]);
    assert.equal(r.code, 0, r.err);
    assert.match(r.err, /packing for web, as .*album.html ends in .html/);
    const page = await open(address(pathToFileURL(out).href, switches, ""));
    try {
      for (let i = 0; i < files.length; i++) {
        for (let k = 0; k < native[i].frames.length; k++) {
          assert.ok(await showsat(page, native[i].frames[k]), `${path.basename(files[i])}, frame ${k}`);
          await page.keyboard.press(k + 1 < native[i].frames.length ? "Space" : "Escape");
        }
      }
      const s = await ended(page);
      assert.equal(Number(s.exitCode), native[2].code);
      assert.deepEqual(page.failures, []);
    } finally {
      await page.close();
    }
  });
});

describe("an album page's bar", () => {
  test("goes to the picture before and after, and tells which it is", async () => {
    const files = [path.join(dir, "album-a.png"), path.join(dir, "13h.png"), path.join(dir, "album-c.flc")];
    const native = files.slice(0, 2).map((f) => headless(f, [], "")); // (the stills: the FLC plays until a key)
    const out = path.join(pages, "bar.html");
    assert.equal(runnative(program("selfshow-pack"), [...files, "-o", out]).code, 0);
    // On a touch screen, where the bar is there from the start.
    const page = await onphone(pathToFileURL(out).href);
    const button = (label) => `#selfshow .bar [data-group=album] button[aria-label^="${label}"]`;
    const click = (label) => page.tap(button(label));
    try {
      assert.ok(await showsat(page, native[0].frames[0]), "the first");
      assert.equal((await state(page)).album, "1/3");
      assert.equal(await page.$eval(button("Previous"), (b) => b.disabled), true);
      await click("Next");
      assert.ok(await showsat(page, native[1].frames[0]), "the second");
      assert.equal((await state(page)).album, "2/3");
      await click("Previous");
      assert.ok(await showsat(page, native[0].frames[0]), "the first again");
      assert.equal((await state(page)).album, "1/3");
      await click("Next");
      await click("Next");
      await page.waitForFunction(() => document.getElementById("selfshow").dataset.album === "3/3", { timeout: 20000 });
      await click("Next");
      const s = await ended(page);
      assert.equal(s.exitCode, "0");
      assert.deepEqual(page.failures, []);
    } finally {
      await page.close();
    }
  });
});
