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
// which the page does not need), made by the preparation tests' fixtures.
describe("a page of a payload the packer converts shows what the native run shows", { concurrency: 2 }, () => {
  const converted = [
    { file: "jpeg-baseline.jpg", switches: [], steps: 0 },
    { file: "gif-anim.gif", switches: ["/S44444"], steps: 3 },
  ];
  for (const c of converted) {
    test(c.file, () => showsasnative(path.join(preparefixtures, c.file), c.switches, "", c.steps));
  }
});

test("keys typed on the page pan a large picture as scripted keys do, and Esc ends it", async () => {
  const keys = [["right", "ArrowRight"], ["right", "ArrowRight"], ["right", "ArrowRight"], ["down", "ArrowDown"],
                ["down", "ArrowDown"], ["left", "ArrowLeft"], ["end", "End"], ["up", "ArrowUp"], ["pgdn", "PageDown"]];
  const machine = "modes=640x480x24";
  const native = headless(path.join(dir, "pan.png"), [], `${machine} keys=${keys.map((k) => k[0]).join(",")}`);
  const page = await open(address(packed("pan.png").url, [], machine), async (p) => {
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

test("Space stops an animation that plays until a key", async () => {
  const page = await open(packed("paced.flc").url);
  try {
    await page.waitForFunction(() => document.getElementById("selfshow").dataset.mode, { timeout: 20000 });
    assert.equal((await state(page)).state, "running");
    await page.keyboard.press("Space");
    const s = await ended(page);
    assert.equal(s.exitCode, "0");
    assert.ok(await page.$eval("#selfshow", (e) => e.classList.contains("text")), "text mode at the end");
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
        assert.ok(await page.$eval("#selfshow", (e) => e.classList.contains("text")));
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

describe("the player page", () => {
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

      // A BMP, which the page converts as selfshow-run does; a JPEG, which
      // only the tools convert.
      const bmp = headless(path.join(preparefixtures, "bmp-rle8.bmp"), [], "");
      await drop(page, "bmp-rle8.bmp", preparefixtures);
      await showing(page, "bmp-rle8.bmp");
      assert.equal(differ(await screen(page), bmp.frames[0]), "");
      assert.match(await page.$eval("#selfshow .status", (e) => e.textContent), /converted bmp-rle8.bmp \(BMP/);
      await page.keyboard.press("Escape");
      await ended(page);
      await drop(page, "jpeg-baseline.jpg", preparefixtures);
      const s = await ended(page);
      assert.equal(s.exitCode, "1");
      assert.match((await consoletext(page)).replace(/\n/g, ""),
                   /^selfshow: cannot show jpeg-baseline.jpg: JPEG: not read in the browser's player/);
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
