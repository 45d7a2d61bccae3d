import { browser, ended } from "./browser.mjs";
const b = await browser();
for (let i = 0; i < 3; i++) {
const p = await b.newPage();
await p.goto("file:///tmp/wf/flc640.html?/S0+/L1");
await ended(p, 120000);
console.log(await p.evaluate(() => JSON.stringify(performance.getEntriesByType("mark").map(m => [m.name, Math.round(m.startTime)]))));
await p.close();
}
await b.close();
