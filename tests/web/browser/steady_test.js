// The page's layout is steady: from the first paint to a menu that stands, with a shared table
// (?table=, a stand-in API answering after a delay, as a real server may) and without, on a
// phone upright and sideways (chromium's touch emulation) and at a desktop's size, nothing on
// the page moves. A PerformanceObserver of 'layout-shift' entries, put in the page before it
// loads, adds up every shift (Cumulative Layout Shift without the input exclusion: the test
// gives no input); the sum must be 0. And the places come from the stylesheet alone, for a
// browser that paints before the scripts run: with the page's scripts kept away, the frame and
// the on-screen buttons lie where the scripts put them (within a pixel).
"use strict";
const { Test, sleep } = require("./lib.js");

const TABLE = { id: "T1", title: "Vánoce", rows: [
  { row: "r1", name: "Dvořák", points: 694 }, { row: "r2", name: "Nováková", points: 512 },
  { row: "r3", name: "BRIMEL", points: 77 }] };
const TABLE_DELAY_MS = 700; // the table comes well after the first frame

function api(req, res) {
  setTimeout(() => {
    const found = req.method === "GET" && req.url.startsWith("/api/tables/T1");
    res.writeHead(found ? 200 : 404, { "Content-Type": "application/json" });
    res.end(JSON.stringify(found ? TABLE : { error: "no such table" }));
  }, TABLE_DELAY_MS);
}

// Where the frame and two of the on-screen buttons lie (null: not shown).
const places = (page) => page.evaluate(() => Object.fromEntries(["#screen", ".pad .up", ".pad .gift"].map((sel) => {
  const r = document.querySelector(sel).getBoundingClientRect();
  return [sel, r.width ? [r.x, r.y, r.width, r.height].map((v) => Math.round(v)) : null];
})));
const SCRIPTS = /\/(page|music|tables|start)\.js$/;

const VIEWPORTS = [
  { name: "phone-upright", viewport: { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true } },
  { name: "phone-sideways", viewport: { width: 844, height: 390, deviceScaleFactor: 3, isMobile: true, hasTouch: true, isLandscape: true } },
  { name: "desktop", viewport: { width: 1366, height: 768 } },
];

(async () => {
  const t = new Test("steady");
  const placed = new Map(); // the places after the scripts, by viewport
  try {
    await t.open(false, VIEWPORTS[0].viewport, false, { api });
    for (const { name, viewport } of VIEWPORTS) {
      for (const query of ["", "?table=T1"]) {
        const page = await t.browser.newPage();
        await page.setViewport(viewport);
        await page.evaluateOnNewDocument(() => {
          window.testShifts = [];
          new PerformanceObserver((list) => {
            for (const e of list.getEntries())
              window.testShifts.push({ value: e.value, at: e.startTime,
                moved: e.sources.map((s) => (s.node && (s.node.id || s.node.className || s.node.nodeName)) || "?") });
          }).observe({ type: "layout-shift", buffered: true });
        });
        await page.goto(t.url + query, { waitUntil: "load" });
        await page.waitForFunction("nadilkaPage.frames > 0", { timeout: 30000 });
        if (query) await page.waitForFunction(() => document.querySelectorAll("#tables tbody tr").length === 3, { timeout: 10000 });
        await sleep(1500); // the service worker's start, the music's (none without a gesture), late fonts
        if (!query) placed.set(name, await places(page));
        const shifts = await page.evaluate(() => window.testShifts);
        const sum = shifts.reduce((a, s) => a + s.value, 0);
        t.check(sum === 0, `${name}${query}: layout shift ${sum.toFixed(4)}` +
          (shifts.length ? ` (${shifts.map((s) => `${s.value.toFixed(4)} at ${s.at.toFixed(0)} ms: ${s.moved.join(", ")}`).join("; ")})` : ""));
        await page.screenshot({ path: `${require("path").join(process.argv[6], "steady-" + name + (query ? "-table" : ""))}.png` });
        await page.close();
      }
    }
    for (const { name, viewport } of VIEWPORTS) {
      const context = await t.browser.createBrowserContext(); // no service worker
      const page = await context.newPage();
      await page.setViewport(viewport);
      await page.setRequestInterception(true);
      page.on("request", (r) => (SCRIPTS.test(new URL(r.url()).pathname) ? r.abort() : r.continue()));
      await page.goto(t.url, { waitUntil: "load" });
      const bare = await places(page), scripted = placed.get(name);
      const near = Object.keys(scripted).every((k) => (bare[k] === null) === (scripted[k] === null) &&
        (bare[k] === null || bare[k].every((v, i) => Math.abs(v - scripted[k][i]) <= 1)));
      t.check(near, `${name}: the stylesheet alone places the frame and the buttons as the scripts do: ` +
        `${JSON.stringify(bare)} against ${JSON.stringify(scripted)}`);
      await context.close();
    }
  } catch (e) {
    t.check(false, "the test ran to its end: " + e.stack);
  }
  await t.close();
})();
