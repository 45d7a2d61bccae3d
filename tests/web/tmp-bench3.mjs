import { browser, ended } from "./browser.mjs";
const b = await browser();
for (const q of ["?/S0+/L1", "?/S0+/L1&machine=clock%3Dvirtual", "?/S0+/L1&machine=display%3Dheadless"]) {
 const r = [];
 for (let i = 0; i < 5; i++) {
  const p = await b.newPage();
  await p.goto("file:///tmp/wf/flc640.html" + q);
  const s = await ended(p, 120000);
  const m = await p.evaluate(() => Object.fromEntries(performance.getEntriesByType("mark").map(m => [m.name, m.startTime])));
  r.push((m["selfshow-ended"] - m["selfshow-running"]));
  await p.close();
 }
 r.sort((a,b)=>a-b); console.log(q, r.map(x=>x.toFixed(1)).join(" "), "median", r[2].toFixed(1));
}
await b.close();
