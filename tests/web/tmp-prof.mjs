import { browser, ended } from "./browser.mjs";
const b = await browser();
for (const q of ["?/S0+/L1&machine=display%3Dheadless", "?/S0+/L1"]) {
const p = await b.newPage();
const cdp = await p.createCDPSession();
await cdp.send("Profiler.enable");
await cdp.send("Profiler.setSamplingInterval", { interval: 20 });
await cdp.send("Profiler.start");
await p.goto("file:///tmp/wf/flc640p.html" + q);
await ended(p, 120000);
const { profile } = await cdp.send("Profiler.stop");
const self = new Map(); const byId = new Map(profile.nodes.map(n => [n.id, n]));
const dt = profile.timeDeltas; const counts = new Map();
profile.samples.forEach((id, i) => counts.set(id, (counts.get(id) || 0) + (dt[i] || 0)));
for (const [id, t] of counts) { const n = byId.get(id); const name = n.callFrame.functionName || "(anon)"; self.set(name, (self.get(name) || 0) + t); }
const total = [...self.values()].reduce((a, b) => a + b, 0);
console.log(q, "total ms", (total/1000).toFixed(1));
console.log([...self.entries()].sort((a, b) => b[1] - a[1]).slice(0, 22).map(([n, t]) => `${(t/1000).toFixed(1).padStart(7)} ${n}`).join("\n"));
await p.close();
}
await b.close();
