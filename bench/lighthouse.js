// bench/lighthouse's report: Lighthouse's scores and the figures behind them (the median of the
// phone runs, and the desktop run), then axe-core's findings on the page as a phone and at
// 1366 x 768, once the game's menu is up.
//   node bench/lighthouse.js REPORT_DIR URL NODE_MODULES
"use strict";
const fs = require("fs");
const path = require("path");

const [dir, url, modules] = process.argv.slice(2);
const CATEGORIES = ["performance", "accessibility", "best-practices", "seo"];
const METRICS = [
  ["first-contentful-paint", "FCP", "ms"], ["largest-contentful-paint", "LCP", "ms"],
  ["total-blocking-time", "TBT", "ms"], ["cumulative-layout-shift", "CLS", ""],
  ["speed-index", "SI", "ms"], ["total-byte-weight", "bytes", "B"],
];

const median = (xs) => {
  const s = xs.filter((x) => typeof x === "number").sort((a, b) => a - b);
  return s.length ? s[Math.floor((s.length - 1) / 2)] : NaN;
};

function read(file) {
  try {
    return JSON.parse(fs.readFileSync(path.join(dir, file), "utf8"));
  } catch {
    return null;
  }
}

function summary(name, reports) {
  reports = reports.filter(Boolean);
  if (!reports.length) return console.log(`${name}: no report (did lighthouse run?)`);
  const scores = CATEGORIES.map((c) => `${c} ${Math.round(100 * median(reports.map((r) => r.categories[c] && r.categories[c].score)))}`);
  const metrics = METRICS.map(([id, label, unit]) => {
    const v = median(reports.map((r) => r.audits[id] && r.audits[id].numericValue));
    return `${label} ${id === "cumulative-layout-shift" ? v.toFixed(3) : Math.round(v)}${unit ? " " + unit : ""}`;
  });
  console.log(`${name} (${reports.length} run${reports.length > 1 ? "s" : ""}, median): ${scores.join(", ")}`);
  console.log(`  ${metrics.join(", ")}`);
  // What kept a score from 100 in the last run: the failed audits with a weight.
  const last = reports[reports.length - 1];
  for (const c of CATEGORIES) {
    const failed = (last.categories[c] ? last.categories[c].auditRefs : [])
      .filter((ref) => ref.weight > 0 && last.audits[ref.id] && last.audits[ref.id].score !== null && last.audits[ref.id].score < 0.9)
      .map((ref) => `${ref.id} (${last.audits[ref.id].displayValue || last.audits[ref.id].score})`);
    if (failed.length) console.log(`  ${c} below 0.9: ${failed.join(", ")}`);
  }
}

async function axe() {
  const puppeteer = require(path.resolve(modules, "puppeteer-core"));
  const { AxePuppeteer } = require(path.resolve(modules, "@axe-core/puppeteer"));
  const browser = await puppeteer.launch({ executablePath: process.env.CHROME_PATH || "/usr/bin/chromium", headless: true,
    args: ["--no-sandbox"] });
  try {
    for (const [name, viewport] of [
      ["phone 390 x 844", { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true }],
      ["1366 x 768", { width: 1366, height: 768 }]]) {
      const page = await browser.newPage();
      await page.setViewport(viewport);
      await page.goto(url, { waitUntil: "load" });
      await page.waitForFunction("nadilkaPage.frames > 0", { timeout: 60000 });
      const result = await new AxePuppeteer(page).analyze();
      const found = result.violations.map((v) => `${v.id} (${v.impact}, ${v.nodes.length})`);
      console.log(`axe at ${name}: ${result.violations.length} violation(s)${found.length ? ": " + found.join(", ") : ""}; ` +
        `${result.passes.length} rules passed, ${result.incomplete.length} to check by hand`);
      await page.close();
    }
  } finally {
    await browser.close();
  }
}

(async () => {
  const phones = fs.readdirSync(dir).filter((f) => /^phone-\d+\.json$/.test(f)).map(read);
  summary("Lighthouse as a phone", phones);
  summary("Lighthouse as a desktop", [read("desktop.json")]);
  await axe();
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
