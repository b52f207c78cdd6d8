// The page for those who read it otherwise: zoom allowed, the name field out of reach until the
// name box shows and named when it does, every button's name holding its visible text, real
// links, a description, the empty shared table said as text (a stand-in API), and the polite
// live region telling in Czech what the frame shows: the menu, the information panel, the
// high-score table, a game's start and its clock every ten seconds, the menu again after Escape.
// (The end of a game, its points and a new high score's place: web.browser-whole-game.)
"use strict";
const { Test, sleep, centre } = require("./lib.js");

const EMPTY = { id: "T0", title: "Prázdná", rows: [] };

function api(req, res) {
  const found = req.method === "GET" && req.url.startsWith("/api/tables/T0");
  res.writeHead(found ? 200 : 404, { "Content-Type": "application/json" });
  res.end(JSON.stringify(found ? EMPTY : { error: "no such table" }));
}

(async () => {
  const t = new Test("access");
  try {
    await t.open(false, { width: 1366, height: 768 }, false, { api });
    await t.page.goto(t.url + "?table=T0", { waitUntil: "load" });
    await t.page.waitForFunction("nadilkaPage.frames > 0", { timeout: 30000 });
    await t.until(() => t.menuShown(), 15000, "no menu");
    const said = () => t.page.evaluate(() => nadilkaPage.said.slice());
    const last = async () => (await said()).slice(-1)[0] || "";

    const page = await t.page.evaluate(() => {
      const typing = document.getElementById("typing");
      typing.focus();
      const name = (e) => (e.getAttribute("aria-label") || e.textContent).trim();
      return {
        viewport: document.querySelector('meta[name="viewport"]').content,
        description: (document.querySelector('meta[name="description"]') || {}).content || "",
        live: document.getElementById("said").getAttribute("aria-live"),
        typingFocused: document.activeElement === typing,
        typingHidden: typing.getAttribute("aria-hidden"),
        typingName: typing.getAttribute("aria-label"),
        // A visible text the accessible name does not hold (symbols alone say nothing to read).
        misnamed: [...document.querySelectorAll("button")].filter((b) => /\p{L}/u.test(b.textContent) &&
          !name(b).toLowerCase().includes(b.textContent.trim().toLowerCase())).map((b) => `${b.textContent} / ${name(b)}`),
        noHref: [...document.querySelectorAll("a")].filter((a) => !a.getAttribute("href")).length,
        touchAction: [getComputedStyle(document.getElementById("screen")).touchAction,
          getComputedStyle(document.querySelector(".pad button")).touchAction],
        inline: document.querySelectorAll("script:not([src]), style").length,
      };
    });
    t.check(!/maximum-scale|user-scalable/.test(page.viewport), `pinch zoom allowed: "${page.viewport}"`);
    t.check(page.description.length > 50, `a Czech description: "${page.description}"`);
    t.check(!page.typingFocused && page.typingHidden === null && /Jméno/.test(page.typingName || ""),
      `the name field takes no focus in the menu and has a name (${page.typingName})`);
    t.check(page.misnamed.length === 0, `buttons say what they show (${page.misnamed.join("; ") || "all"})`);
    t.check(page.noHref === 0, "every link has its address");
    t.check(page.touchAction.every((a) => a === "none"), `the frame and the controls do not zoom by a tap (${page.touchAction})`);
    t.check(page.inline === 0, "no inline script or style");

    await t.until(async () => (await t.page.$eval("#tables .table-state", (e) => e.textContent)).startsWith("Zatím prázdná"),
      10000, "the empty table's text did not show");
    const empty = await t.page.evaluate(() => ({ grid: document.querySelector("#tables table").hidden,
      text: document.querySelector("#tables .table-state").textContent }));
    t.check(empty.grid && empty.text.startsWith("Zatím prázdná"), `the empty table is its text alone: ${JSON.stringify(empty)}`);

    const live = await t.page.$eval("#said", (e) => e.textContent);
    t.check(live.startsWith("Nabídka") && (await said()).length === 1, `the live region says the menu: "${live}"`);

    await t.click(centre("Image4"));
    await t.until(async () => (await last()).startsWith("Informace"), 5000, "the information panel was not said");
    await t.click(centre("Image3"));
    await t.until(async () => (await last()).startsWith("Nabídka"), 5000, "the menu was not said again");
    await t.click(centre("Image5"));
    await t.until(async () => (await last()).startsWith("Nejlepší hráči"), 5000, "the high-score table was not said");
    const table = await last();
    t.check(/^Nejlepší hráči: 1\. .+, -?\d+ bod(y|ů)?;( \d\. [^;]+;){5} 7\. [^;]+\.$/.test(table), `the table in words: "${table}"`);
    await t.click(centre("Image6"));
    await t.until(async () => (await last()).startsWith("Nabídka"), 5000, "the menu was not said after the table");

    await t.click(centre("Image1"));
    await t.until(async () => (await last()).startsWith("Hra začala"), 10000, "the game's start was not said");
    const start = await last();
    const seconds = Number(/(\d+) sekund/.exec(start)[1]);
    t.check(seconds > 10, `the start says the clock: "${start}"`);
    const tenth = Math.ceil(seconds / 10) * 10 - 10;
    await t.until(async () => (await last()).startsWith("Zbývá"), 15000, "ten seconds of the clock were not said");
    t.check(new RegExp(`^Zbývá ${tenth} sekund, -?\\d+ bod(y|ů)?\\.$`).test(await last()), `then the clock: "${await last()}"`);
    const typingInGame = await t.page.evaluate(() => document.getElementById("typing").disabled);
    t.check(typingInGame, "the name field stays out of reach during a game");
    await t.page.keyboard.press("Escape");
    await t.until(async () => (await last()).startsWith("Nabídka"), 5000, "the menu was not said after Escape");
    const all = await said();
    t.check(all.length === 8, `one saying per change, none repeated: ${all.length}`);
    await t.shot("access");
  } catch (e) {
    t.check(false, "the test ran to its end: " + e.stack);
  }
  await t.close();
})();
