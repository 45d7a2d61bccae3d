import { browser, ended } from "./browser.mjs";
const b = await browser();
for (const q of ["?/S0+/L1", "?/S0+/L1&machine=display%3Dheadless", "?/S0+/L1&machine=clock%3Dvirtual"]) {
 for (let i = 0; i < 4; i++) {
  const p = await b.newPage();
  await p.goto("file:///tmp/wf/flc640.html" + q);
  const s = await ended(p, 120000);
  const m = await p.evaluate(() => Object.fromEntries(performance.getEntriesByType("mark").map(m => [m.name, m.startTime])));
  console.log(q, s.exitCode, (m["selfshow-ended"] - m["selfshow-running"]).toFixed(1));
  await p.close();
 }
}
await b.close();
