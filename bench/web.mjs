// The browser's figures of BENCHMARKS.md, in headless Chromium: unpaced
// playback of a 640x480 FLC in a packed page against the native headless
// run of the same file, and the time from opening a page that holds a 1 MB
// PNG to the picture on its canvas; and the speed targets of the page: the
// first picture of a packed page of a 4096x4096 PNG and of the FLC against
// Chromium showing the PNG, and the same animation as a GIF, in a page that
// holds only the <img> (both from the page's first byte), and the size of
// the page without a payload.  Run by bench/web.sh, which builds what it
// takes:
//   node bench/web.mjs NATIVE_RUN PACKER STUB NOASYNC_STUB FLC PNG BIGPNG GIF
// Every figure is the median of several runs, each in a fresh page; a page's
// own moments come from its performance marks (src/tools/web/page.js).
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";

import { browser, ended } from "../tests/web/browser.mjs";

const [nativerun, packer, stub, noasyncstub, flc, png, bigpng, gif] = process.argv.slice(2);
const runs = Number(process.env.SELFSHOW_BENCH_RUNS || 9);
const work = fs.mkdtempSync(path.join(os.tmpdir(), "selfshow-webbench-"));

function median(values) {
  const v = [...values].sort((a, b) => a - b);
  return v[Math.floor(v.length / 2)];
}

function packpage(payload, stubpath, name, options = []) {
  const out = path.join(work, name);
  const r = spawnSync(packer, [...options, payload, "--target", "web", "--stub", stubpath, "-o", out],
                      { encoding: "utf8" });
  if (r.status !== 0) throw new Error(`selfshow-pack: ${r.stderr}`);
  return pathToFileURL(out).href;
}

function nativeplayback(clock) {
  const times = [];
  for (let i = 0; i < runs * 2; i++) {
    const start = process.hrtime.bigint();
    const r = spawnSync(nativerun, ["--machine", `display=headless clock=${clock}`, flc, "/S0", "/L1"]);
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
    if (r.status !== 0) throw new Error("the native run failed");
  }
  return median(times);
}

// Opens the page `runs` times; the median of what `measure` takes of each.
async function pages(chromium, url, measure) {
  const values = [];
  for (let i = 0; i < runs; i++) {
    const page = await chromium.newPage();
    await page.goto(url);
    values.push(await measure(page));
    await page.close();
  }
  return median(values);
}

const marks = (page) =>
  page.evaluate(() => Object.fromEntries(performance.getEntriesByType("mark").map((m) => [m.name, m.startTime])));

async function playback(page) {
  const s = await ended(page, 120000);
  if (s.exitCode !== "0") throw new Error(`the page ended with ${s.exitCode}`);
  const m = await marks(page);
  return m["selfshow-ended"] - m["selfshow-running"];
}

async function firstpicture(page) {
  await page.waitForFunction(() => performance.getEntriesByName("selfshow-shown").length > 0,
                             { timeout: 60000, polling: 5 });
  return (await marks(page))["selfshow-shown"];
}

// A page of one <img> showing the file beside it, which marks "shown" when
// the browser has decoded it.
function imgpage(file, name) {
  const out = path.join(work, name);
  fs.copyFileSync(file, path.join(work, path.basename(file)));
  fs.writeFileSync(out, `<!DOCTYPE html><html><body><img id="i" src="${path.basename(file)}"><script>
document.getElementById("i").decode().then(() => performance.mark("shown"));
</script></body></html>`);
  return pathToFileURL(out).href;
}

// From the page's first byte to the mark `name`.
async function fromfirstbyte(page, name) {
  await page.waitForFunction((n) => performance.getEntriesByName(n).length > 0, { timeout: 120000, polling: 5 },
                             name);
  return page.evaluate((n) => performance.getEntriesByName(n)[0].startTime -
                       performance.getEntriesByType("navigation")[0].responseStart, name);
}

const chromium = await browser();
try {
  // The native run on its headless machine's virtual clock, and on the real
  // clock that the page keeps by default, where the palette load of the first
  // frame waits for the emulated screen's vertical retrace as on a PC.
  const native = { virtual: nativeplayback("virtual"), real: nativeplayback("real") };
  const flcpage = packpage(flc, stub, "flc640.html");
  const noasyncpage = packpage(flc, noasyncstub, "flc640-noasync.html");
  const rows = [
    ["the page (real clock, the canvas drawn)", "real", await pages(chromium, `${flcpage}?/S0+/L1`, playback)],
    ["the page with `clock=virtual` (the canvas drawn)", "virtual",
     await pages(chromium, `${flcpage}?/S0+/L1&machine=clock%3Dvirtual`, playback)],
    ["the page with `display=headless` (the viewer's wasm alone)", "virtual",
     await pages(chromium, `${flcpage}?/S0+/L1&machine=display%3Dheadless`, playback)],
    ["the same without Asyncify (a build that cannot wait)", "virtual",
     await pages(chromium, `${noasyncpage}?/S0+/L1&machine=display%3Dheadless`, playback)],
  ];
  const pngpage = packpage(png, stub, "photo1m.html");
  const opened = await pages(chromium, pngpage, firstpicture);

  console.log(`| 640x480 FLC unpaced, \`/S0 /L1\` (${path.basename(flc)}) | clock | ms | / native, same clock |`);
  console.log("|---|---|---:|---:|");
  console.log(`| native headless: \`selfshow-run\` (the whole process) | virtual | ${native.virtual.toFixed(1)} | 1.00x |`);
  console.log(`| native headless with \`clock=real\` | real | ${native.real.toFixed(1)} | 1.00x |`);
  for (const [what, clock, ms] of rows)
    console.log(`| ${what} | ${clock} | ${ms.toFixed(1)} | ${(ms / native[clock]).toFixed(2)}x |`);
  console.log("");
  console.log(`| ${(fs.statSync(png).size / 1e6).toFixed(2)} MB PNG, packed (page of ` +
              `${(fs.statSync(new URL(pngpage)).size / 1e6).toFixed(2)} MB) | ms |`);
  console.log("|---|---:|");
  console.log(`| from opening the page to the picture on the canvas | ${opened.toFixed(1)} |`);

  // The speed targets of the page.
  const targets = [
    [`first picture of a packed page of ${path.basename(bigpng)} vs Chromium showing it as <img> (decode done)`,
     packpage(bigpng, stub, "big.html", ["--full-size"]), imgpage(bigpng, "big-img.html"), "≤ 1.5"],
    [`packed page of ${path.basename(flc)}, first picture vs <img> of the same animation as GIF`,
     packpage(flc, stub, "anim.html"), imgpage(gif, "anim-img.html"), "≤ 2"],
  ];
  console.log("");
  console.log("| page figure | ours ms | <img> ms | ours / <img> | goal |");
  console.log("|---|---:|---:|---:|---:|");
  for (const [what, ours, img, goal] of targets) {
    const a = await pages(chromium, ours, (p) => fromfirstbyte(p, "selfshow-shown"));
    const b = await pages(chromium, img, (p) => fromfirstbyte(p, "shown"));
    console.log(`| ${what} | ${a.toFixed(1)} | ${b.toFixed(1)} | ${(a / b).toFixed(2)} | ${goal} |`);
  }
  const own = fs.statSync(stub).size - "@SELFSHOW_PAYLOAD@".length;
  console.log(`| the page's own size (viewer and wasm, no payload) | ${(own / 1000).toFixed(0)} KB | | | ≤ 250 KB |`);
} finally {
  await chromium.close();
  fs.rmSync(work, { recursive: true, force: true });
}
