import { browser, ended } from "./browser.mjs";
const b = await browser();
const q = process.argv[2];
const p = await b.newPage();
await p.goto("file:///tmp/wf/flc640p.html?/S0+/L1&machine=display%3Dheadless");
await ended(p);
const cdp = await p.createCDPSession();
await cdp.send("Profiler.enable");
await cdp.send("Profiler.setSamplingInterval", { interval: 20 });
await cdp.send("Tracing.start", {categories: "devtools.timeline,v8,blink"}).catch(()=>{});
await cdp.send("Profiler.start");
await p.goto("file:///tmp/wf/flc640p.html" + q);
await ended(p, 120000);
const { profile } = await cdp.send("Profiler.stop");
const m = await p.evaluate(() => Object.fromEntries(performance.getEntriesByType("mark").map(m => [m.name, m.startTime])));
console.log("run ms", (m["selfshow-ended"] - m["selfshow-running"]).toFixed(1), JSON.stringify(m));
// samples within the run window only
const byId = new Map(profile.nodes.map(n => [n.id, n]));
const self = new Map(); let t = profile.startTime;
const t0 = m["selfshow-running"], t1 = m["selfshow-ended"];
// profile times are in microseconds, monotonic; align using last sample ~ ended
const times = []; for (const d of profile.timeDeltas) { t += d; times.push(t); }
const end = times[times.length - 1];
profile.samples.forEach((id, i) => { const rel = (times[i] - end) / 1000 + t1; if (rel < t0 || rel > t1 + 1) return; const n = byId.get(id); const name = n.callFrame.functionName || "(anon)"; self.set(name, (self.get(name) || 0) + (profile.timeDeltas[i+1] || 0)); });
console.log([...self.entries()].sort((a, b) => b[1] - a[1]).slice(0, 25).map(([n, t]) => `${(t/1000).toFixed(1).padStart(7)} ${n}`).join("\n"));
await b.close();
