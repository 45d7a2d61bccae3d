// What the browser tests and the browser benchmark share: headless
// Chromium, the native programs of the build, the PNG captures of a native
// headless run, and the page's screen as a test reads it.
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";
import { fileURLToPath, pathToFileURL } from "node:url";

import puppeteer from "puppeteer-core";

const here = path.dirname(fileURLToPath(import.meta.url));
export const build = path.resolve(here, "../..", process.env.SELFSHOW_BUILD || "build");

export function program(name) {
  return path.join(build, name);
}

export function tempdir(name) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `selfshow-web-${name}-`));
}

// Runs a native program; its output, or an error naming what went wrong.
export function runnative(file, args, options = {}) {
  const r = spawnSync(file, args, { encoding: "latin1", timeout: 120000, ...options });
  // (a program that ends before it reads its input leaves it unread)
  if (r.error && r.error.code !== "EPIPE") throw r.error;
  return { code: r.status, out: r.stdout, err: r.stderr };
}

// The payloads of the tests, written by the fixtures program of the build.
export function fixtures(bench = false) {
  const dir = tempdir("fixtures");
  const r = runnative(path.join(build, "tests", "webfixtures"), bench ? ["--bench", dir] : [dir]);
  if (r.code !== 0) throw new Error(`webfixtures failed: ${r.err}`);
  return dir;
}

// Packs a payload into a page (selfshow-pack --target web); `force` packs
// it as it is (--as-is --force) and
// one that the viewer will not show (to see its report).
export function pack(payload, out, { force = false, options = [] } = {}) {
  const r = runnative(program("selfshow-pack"),
    [...options, payload, "--target", "web", "-o", out, ...(force ? ["--as-is", "--force"] : [])]);
  if (r.code !== 0) throw new Error(`selfshow-pack failed: ${r.err}`);
  return { url: pathToFileURL(out).href, warnings: r.err };
}

// A native headless run of selfshow-run: its captures, one per
// presentation point, its standard output and its exit code.
export function headless(payload, switches, machine, options = []) {
  const shots = tempdir("shots");
  const settings = `display=headless shots=${shots} ${machine}`.trim();
  const r = runnative(program("selfshow-run"), ["--machine", settings, ...options, payload, ...switches],
    { input: "\n" });
  const frames = fs.readdirSync(shots).sort().map((f) => readpng(fs.readFileSync(path.join(shots, f))));
  fs.rmSync(shots, { recursive: true, force: true });
  return { code: r.code, out: r.out, frames };
}

// An 8-bit RGB PNG (what the machine's capture writer writes) as
// { width, height, rgb }.
export function readpng(bytes) {
  let pos = 8;
  let width = 0, height = 0;
  const idat = [];
  while (pos + 8 <= bytes.length) {
    const length = bytes.readUInt32BE(pos);
    const type = bytes.toString("latin1", pos + 4, pos + 8);
    const data = bytes.subarray(pos + 8, pos + 8 + length);
    if (type === "IHDR") {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      if (data[8] !== 8 || data[9] !== 2 || data[12] !== 0) throw new Error("readpng: not 8-bit RGB without interlace");
    } else if (type === "IDAT") {
      idat.push(data);
    }
    pos += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * 3;
  const rgb = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const a = x >= 3 ? rgb[y * stride + x - 3] : 0;
      const b = y > 0 ? rgb[(y - 1) * stride + x] : 0;
      const c = x >= 3 && y > 0 ? rgb[(y - 1) * stride + x - 3] : 0;
      let v = line[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      rgb[y * stride + x] = v & 255;
    }
  }
  return { width, height, rgb };
}

// "" when two screens are the same, else where they first differ.
export function differ(got, want) {
  if (got.width !== want.width || got.height !== want.height)
    return `the screen is ${got.width}x${got.height}, ${want.width}x${want.height} wanted`;
  let count = 0, first = -1;
  for (let i = 0; i < want.rgb.length; i++) {
    if (got.rgb[i] !== want.rgb[i]) {
      if (first < 0) first = i;
      count++;
    }
  }
  if (!count) return "";
  const pixel = Math.floor(first / 3);
  const at = (s) => Array.from(s.rgb.subarray(pixel * 3, pixel * 3 + 3)).join(",");
  return `${count} bytes differ, the first at (${pixel % want.width}, ${Math.floor(pixel / want.width)}): ` +
    `${at(got)} shown, ${at(want)} wanted`;
}

// Headless Chromium: Debian's (or SELFSHOW_CHROMIUM), a new empty profile,
// no network of its own; without its sandbox only when running as root,
// where it does not start otherwise.
export async function browser() {
  const executable = process.env.SELFSHOW_CHROMIUM || findonpath(["chromium", "chromium-browser", "google-chrome"]);
  if (!executable) throw new Error("no chromium on PATH (scripts/packages.sh web installs it)");
  const profile = tempdir("profile");
  const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", `--user-data-dir=${profile}`,
                "--window-size=1024,768"];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  const b = await puppeteer.launch({ executablePath: executable, args, headless: true, defaultViewport: null });
  const close = b.close.bind(b);
  b.close = async () => {
    await close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return b;
}

function findonpath(names) {
  for (const dir of (process.env.PATH || "").split(path.delimiter)) {
    for (const name of names) {
      const file = path.join(dir, name);
      try {
        fs.accessSync(file, fs.constants.X_OK);
        return file;
      } catch {
        // not here
      }
    }
  }
  return null;
}

// ------------------------------------------------------------ the page
// The state of the viewer on a page, from the data attributes of its
// container (src/tools/web/page.js).
export async function state(page) {
  return page.evaluate(() => ({ ...document.getElementById("selfshow").dataset }));
}

// Waits until the program waits for a key with every key taken and the
// screen complete, or has ended.
export async function settled(page, timeout = 20000) {
  await page.waitForFunction(() => {
    const d = document.getElementById("selfshow").dataset;
    return d.waiting === "1" || d.state === "ended" || d.state === "failed";
  }, { timeout, polling: 5 });
  return state(page);
}

export async function ended(page, timeout = 20000) {
  await page.waitForFunction(() => ["ended", "failed"].includes(document.getElementById("selfshow").dataset.state),
                             { timeout, polling: 5 });
  return state(page);
}

// The canvas as its backing store holds it, as { width, height, rgb }.
export async function screen(page) {
  const shown = await page.evaluate(() => {
    const canvas = document.querySelector("#selfshow canvas");
    const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    let text = "";
    for (let i = 0; i < data.length; i += 4) text += String.fromCharCode(data[i], data[i + 1], data[i + 2]);
    return { width: canvas.width, height: canvas.height, rgb: btoa(text) };
  });
  return { width: shown.width, height: shown.height, rgb: Buffer.from(shown.rgb, "base64") };
}

// What the page's console shows, and all that the program wrote.
export async function consoletext(page) {
  return page.evaluate(() => document.querySelector("#selfshow .console").textContent);
}

// The address of a page with switches and machine settings, in the form
// the README gives.
export function address(url, switches, machine) {
  const items = [];
  if (switches.length) items.push(switches.map(encodeURIComponent).join("+"));
  if (machine) items.push("machine=" + machine.split(" ").map(encodeURIComponent).join("+"));
  return items.length ? `${url}?${items.join("&")}` : url;
}
