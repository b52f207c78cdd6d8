// The site under the Content Security Policy the tables server sends with its pages: loading,
// the first frame, a game started, the shared table shown and a game entered (a stand-in API),
// the service worker registered, and the credits page, without one violation. The listener is
// shown to work by a violation of the test's own at the end.
"use strict";
const { Test, centre } = require("./lib.js");

// As nadilka-server sends it for HTML.
const CSP = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; img-src 'self' data:; " +
  "connect-src 'self'; media-src 'self' blob:; worker-src 'self'; manifest-src 'self'; frame-ancestors 'none'; " +
  "base-uri 'none'; form-action 'self'";

const TABLE = { id: "T1", title: "Vánoce", rows: [{ row: "r1", name: "Dvořák", points: 694 }] };

function api(req, res, body) {
  const json = (status, value) => {
    res.writeHead(status, { "Content-Type": "application/json" });
    res.end(JSON.stringify(value));
  };
  if (req.method === "GET" && req.url.startsWith("/api/tables/T1")) return json(200, TABLE);
  if (req.method === "POST" && req.url === "/api/tables/T1/scores") {
    const claim = JSON.parse(body);
    return json(201, { row: "r2", points: claim.points, rank: 2 });
  }
  return json(404, { error: "no such table" });
}

(async () => {
  const t = new Test("csp");
  try {
    await t.open(false, { width: 1024, height: 700 }, false, { api, htmlHeaders: { "Content-Security-Policy": CSP } });
    const refused = []; // the console's own word for a blocked load, should an event be missed
    t.page.on("console", (m) => {
      if (/Content Security Policy|Refused to/i.test(m.text())) refused.push(m.text());
    });
    await t.page.evaluateOnNewDocument(() => {
      window.cspViolations = [];
      document.addEventListener("securitypolicyviolation", (e) =>
        window.cspViolations.push(`${e.violatedDirective} ${e.blockedURI} ${e.sourceFile}:${e.lineNumber}`));
    });
    const violations = () => t.page.evaluate(() => window.cspViolations);

    const response = await t.page.goto(t.url + "?table=T1", { waitUntil: "load" });
    t.check(response.headers()["content-security-policy"] === CSP, "the page came with the policy");
    await t.page.waitForFunction("nadilkaPage.frames > 0", { timeout: 30000 });
    await t.until(() => t.menuShown(), 15000, "no menu under the policy");
    const styled = await t.page.evaluate(() => ({
      table: getComputedStyle(document.getElementById("tables")).width,
      credits: getComputedStyle(document.querySelector("header a.credits")).color,
    }));
    t.check(styled.table === "240px" && styled.credits === "rgb(154, 152, 150)",
      `the stylesheet styles the page: ${JSON.stringify(styled)}`);
    await t.until(async () => (await t.page.$$("#tables tbody tr")).length === 1, 10000, "the table was not shown");

    await t.click(centre("Image1"));
    await t.until(() => t.gameShown(), 15000, "no game started under the policy");
    t.check(await t.gameShown(), "a game starts");

    // A game that ran to its end, entered in the table.
    await t.page.evaluate(() => nadilkaPage.gameResult(694, "BRIMEL", new Uint8Array([1, 2, 3])));
    await t.page.click("#tables .offer button[type=submit]");
    await t.page.waitForFunction(() => /^Zapsáno/.test(document.querySelector("#tables .message").textContent),
      { timeout: 10000 }).catch(() => {});
    const said = await t.page.$eval("#tables .message", (e) => e.textContent);
    t.check(said === "Zapsáno: BRIMEL, 694 bodů, 2. místo.", `the game was entered: "${said}"`);

    const worker = await t.page.waitForFunction(async () => {
      const registration = await navigator.serviceWorker.getRegistration();
      return !!(registration && registration.active);
    }, { timeout: 30000, polling: 500 }).then(() => true, () => false);
    t.check(worker, "the service worker is registered and active");
    await t.shot("game");
    t.check((await violations()).length === 0 && refused.length === 0,
      `no violation on the game's page: ${JSON.stringify([await violations(), refused])}`);

    await t.page.goto(t.url + "credits.html", { waitUntil: "load" });
    const background = await t.page.evaluate(() => getComputedStyle(document.documentElement).backgroundColor);
    t.check(background === "rgb(0, 0, 0)", `the credits page is styled (${background})`);
    t.check((await violations()).length === 0 && refused.length === 0,
      `no violation on the credits page: ${JSON.stringify([await violations(), refused])}`);

    // The listener hears a violation when there is one.
    await t.page.evaluate(() => document.body.setAttribute("style", "color: red"));
    await t.until(async () => (await violations()).length > 0, 5000, "an inline style went unnoticed");
  } catch (e) {
    t.check(false, "unexpected: " + (e.stack || e));
  }
  await t.close();
})();
