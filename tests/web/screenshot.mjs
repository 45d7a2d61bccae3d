// The picture of the README (docs/web.png): a packed page in headless
// Chromium, as a user who opened it sees it.
//   node tests/web/screenshot.mjs PAGE.html OUT.png
import path from "node:path";
import { pathToFileURL } from "node:url";

import { browser, settled } from "./browser.mjs";

const [page, out] = process.argv.slice(2);
const chromium = await browser();
try {
  const tab = await chromium.newPage();
  await tab.setViewport({ width: 700, height: 500 });
  await tab.goto(pathToFileURL(path.resolve(page)).href + "?machine=scale%3D1");
  await settled(tab);
  await tab.screenshot({ path: out });
} finally {
  await chromium.close();
}
