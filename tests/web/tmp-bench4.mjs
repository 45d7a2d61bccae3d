import { browser, ended } from "./browser.mjs";
const b = await browser();
for (const l of [1, 2, 4, 8, 16, 32]) {
  const r = [];
  for (let i = 0; i < 3; i++) {
  const p = await b.newPage();
  await p.goto("file:///tmp/wf/flc640.html?/S0+/L" + l + "&machine=display%3Dheadless");
  await ended(p, 120000);
  const m = await p.evaluate(() => Object.fromEntries(performance.getEntriesByType("mark").map(m => [m.name, m.startTime])));
  r.push(m["selfshow-ended"] - m["selfshow-running"]);
  await p.close(); }
  r.sort((a,b)=>a-b); console.log("L" + l, r[1].toFixed(1));
}
await b.close();
