// The table owner's page against a real nadilka-server: the browser that made a table removes a
// row after a confirmation (and keeps it when the answer is "Ne"), gives the owner's link, which
// a second browser (a context of its own, no storage shared) opens to get the remove buttons, the
// key gone from its address and sent in no request but in the Authorization header; a new key
// leaves that second browser's removal refused with a Czech message and its buttons gone; the
// table deleted says so and forgets its key. A browser without the key sees none of it.
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const { Test, sessionTape } = require("./lib.js");

const words = (n) => `${n} ${Math.abs(n) === 1 ? "bod" : Math.abs(n) >= 2 && Math.abs(n) <= 4 ? "body" : "bodů"}`;

// What the page shows of the table: its rows (name, points, the remove button's name or null),
// the owner's tools, the message.
const looks = (page) => page.evaluate(() => ({
  rows: [...document.querySelectorAll("#tables tbody tr:not(.confirm)")].map((tr) => {
    const b = tr.querySelector("button");
    return [tr.children[1].textContent, Number(tr.children[2].textContent), b ? b.getAttribute("aria-label") : null];
  }),
  confirm: document.querySelectorAll("#tables tbody tr.confirm").length,
  owner: !document.querySelector("#tables .owner").hidden,
  column: !document.querySelector("#tables th.remove").hidden,
  message: document.querySelector("#tables .message").textContent,
  state: document.querySelector("#tables .table-state").textContent,
}));

(async () => {
  const t = new Test("owner");
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "nadilka-owner-"));
  try {
    const games = ["quiet-game", "name-entry"].map((s) => sessionTape(s, folder));
    await t.open(false, { width: 1366, height: 768 }, true);
    await t.load();
    const api = (p, init = {}) => fetch(`${t.url}api/tables/${p}`, init);
    const rowsThere = async (id) => (await (await api(id)).json()).rows;

    // The table made through the page, two games entered on the server.
    await t.page.click("#new-table");
    await t.page.type("#create-table input", "Správa u Nováků");
    await t.page.keyboard.press("Enter");
    await t.page.waitForFunction(() => !document.querySelector("#tables .share").hidden, { timeout: 10000 });
    const id = await t.page.evaluate(() => new URL(location.href).searchParams.get("table"));
    const key = await t.page.evaluate((id) => JSON.parse(localStorage.getItem("nadilka.tableKeys"))[id], id);
    const names = ["Anička", "Bořek"];
    for (const [i, g] of games.entries()) {
      const r = await api(`${id}/scores`, { method: "POST", headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ name: names[i], points: g.points, tape: g.tape }) });
      t.check(r.status === 201, `game ${i} entered on the server (${r.status})`);
    }
    await t.page.evaluate(() => nadilkaTables.refresh());
    await t.until(async () => (await looks(t.page)).rows.length === 2, 10000, "the page did not show the two rows");
    const owned = await looks(t.page);
    const expected = names.map((n, i) => [n, games[i].points, `Odebrat ${n}, ${words(games[i].points)}`])
      .sort((a, b) => b[1] - a[1]);
    t.check(JSON.stringify(owned.rows) === JSON.stringify(expected) && owned.owner && owned.column,
      `the owner's browser has a remove button a row, named by its player and points, and the tools: ${JSON.stringify(owned)}`);

    // A removal asks first; "Ne" keeps the row.
    await t.page.click("#tables tbody tr:first-child button");
    const asked = await t.page.evaluate(() => ({
      text: document.querySelector("#tables tr.confirm").textContent, focus: document.activeElement.textContent,
    }));
    t.check(/^Opravdu odebrat\?/.test(asked.text) && asked.focus === "Ne", `the removal asks first, "Ne" focused: ${JSON.stringify(asked)}`);
    await t.shot("confirm");
    // The minute's refresh redraws the rows: the question and the focus stay.
    await t.page.evaluate(() => nadilkaTables.refresh());
    await t.page.evaluate(() => nadilkaTables.draw());
    const redrawn = await t.page.evaluate(() => ({
      confirm: document.querySelectorAll("#tables tr.confirm").length, focus: document.activeElement.className,
    }));
    t.check(redrawn.confirm === 1 && redrawn.focus === "no", `a redraw keeps the question and its focus: ${JSON.stringify(redrawn)}`);
    await t.page.click("#tables tr.confirm button.no");
    const kept = await looks(t.page);
    t.check(kept.confirm === 0 && kept.rows.length === 2 && (await rowsThere(id)).length === 2, "\"Ne\" keeps the row, here and on the server");

    // The owner's link, shown and copied.
    await t.browser.defaultBrowserContext().overridePermissions(t.url.replace(/\/$/, ""), ["clipboard-read", "clipboard-write", "clipboard-sanitized-write"]);
    await t.page.click("#tables .owner-link");
    await t.page.waitForFunction(() => /^Odkaz pro správce/.test(document.querySelector("#tables .message").textContent), { timeout: 5000 });
    const link = await t.page.$eval("#tables .owner-shown input", (e) => e.value);
    const copied = await t.page.evaluate(() => navigator.clipboard.readText().catch((e) => "unread: " + e));
    t.check(link === `${t.url}?table=${id}#key=${key}` && copied === link, `the owner's link is the table's with the key in the fragment, copied: ${link}, ${copied}`);

    // A second browser: without the key nothing of the owner's; with the link the buttons, and
    // the key off the address and out of every request but the owner's own, in Authorization.
    const other = await t.browser.createBrowserContext();
    const second = await other.newPage();
    await second.setViewport({ width: 1366, height: 768 });
    const requests = [];
    second.on("request", (r) => requests.push({ url: r.url(), method: r.method(), headers: r.headers() }));
    second.on("pageerror", (e) => t.errors.push(e.message));
    await second.goto(`${t.url}?table=${id}`, { waitUntil: "load" });
    await t.until(async () => (await looks(second)).rows.length === 2, 10000, "the second browser did not show the table");
    const stranger = await looks(second);
    t.check(stranger.rows.every((r) => r[2] === null) && !stranger.owner && !stranger.column,
      `without the key no remove button and no tools: ${JSON.stringify(stranger)}`);
    // A load of its own, as a link opened from elsewhere is (not a jump within the page).
    await second.goto("about:blank");
    await second.goto(link, { waitUntil: "load" });
    await t.until(async () => {
      const seen = await looks(second);
      return seen.rows.length === 2 && seen.rows.every((r) => r[2] !== null);
    }, 10000, "the owner's link gave no buttons");
    const adopted = await second.evaluate((id) => ({
      href: location.href, key: JSON.parse(localStorage.getItem("nadilka.tableKeys") || "{}")[id], owner: !document.querySelector("#tables .owner").hidden,
    }), id);
    t.check(adopted.href === `${t.url}?table=${id}` && adopted.key === key && adopted.owner,
      `the owner's link kept the key and left the address without it: ${JSON.stringify(adopted)}`);

    // A new key from the first browser: the old one stops.
    await t.page.click("#tables .new-key");
    const question = await t.page.$eval("#tables .owner-confirm", (e) => e.textContent);
    await t.page.click("#tables .owner-confirm .yes");
    await t.page.waitForFunction(() => /^Klíč správce je nový/.test(document.querySelector("#tables .message").textContent), { timeout: 10000 });
    const newKey = await t.page.evaluate((id) => JSON.parse(localStorage.getItem("nadilka.tableKeys"))[id], id);
    const oldRefused = (await api(`${id}/scores/${(await rowsThere(id))[0].row}`,
      { method: "DELETE", headers: { Authorization: `Bearer ${key}` } })).status;
    t.check(/Vydat nový klíč\?/.test(question) && newKey && newKey !== key && oldRefused === 401,
      `a new key replaced the stored one and the old one is refused (${oldRefused}): "${question}"`);

    // The second browser's removal with the old key: refused, said in Czech, its tools gone.
    await second.click("#tables tbody tr:first-child button");
    await second.click("#tables tr.confirm button.yes");
    await second.waitForFunction(() => /^Řádek se nepodařilo odebrat/.test(document.querySelector("#tables .message").textContent), { timeout: 10000 });
    const refused = await looks(second);
    const dropped = await second.evaluate((id) => JSON.parse(localStorage.getItem("nadilka.tableKeys") || "{}")[id], id);
    t.check(/klíč správce v tomto prohlížeči už neplatí/.test(refused.message) && refused.rows.length === 2 &&
      refused.rows.every((r) => r[2] === null) && !refused.owner && dropped === undefined && (await rowsThere(id)).length === 2,
    `with the old key the removal fails, said in Czech, and the buttons and the key are gone: ${JSON.stringify(refused)}`);
    const owners = requests.filter((r) => r.headers.authorization);
    // (A navigation's URL as puppeteer reports it keeps the fragment, which HTTP never carries.)
    const leaks = requests.filter((r) => r.url.split("#")[0].includes(key) ||
      Object.entries(r.headers).some(([h, v]) => h !== "authorization" && v.includes(key)));
    t.check(leaks.length === 0 && owners.length === 1 && owners[0].method === "DELETE" && owners[0].headers.authorization === `Bearer ${key}`,
      `the key went in no address or header but the removal's Authorization (${requests.length} requests; ${JSON.stringify(leaks)})`);
    // The new owner's link pasted over the open page (only the fragment changes: no new load).
    await second.evaluate((link) => (location.href = link), `${t.url}?table=${id}#key=${newKey}`);
    await t.until(async () => (await looks(second)).owner, 10000, "the new owner's link over the open page gave no tools");
    const again = await second.evaluate((id) => ({
      href: location.href, key: JSON.parse(localStorage.getItem("nadilka.tableKeys") || "{}")[id],
    }), id);
    t.check(again.href === `${t.url}?table=${id}` && again.key === newKey && (await looks(second)).rows.every((r) => r[2] !== null),
      `the new link over the open page gave the buttons back, its key off the address: ${JSON.stringify(again)}`);
    await other.close();

    // The owner removes a row: confirmed, it is gone here and on the server.
    const first = owned.rows[0];
    await t.page.click("#tables tbody tr:first-child button");
    await t.page.click("#tables tr.confirm button.yes");
    await t.until(async () => (await looks(t.page)).rows.length === 1, 10000, "the removed row is still shown");
    const after = await looks(t.page);
    const there = await rowsThere(id);
    t.check(after.message === `Odebráno z tabulky: ${first[0]}, ${words(first[1])}.` && there.length === 1 && there[0].name !== first[0],
      `"Ano" removed the row here and on the server: ${JSON.stringify(after)}`);

    // The table deleted, after its question.
    await t.page.click("#tables .drop-table");
    await t.page.click("#tables .owner-confirm .yes");
    await t.page.waitForFunction(() => /^Tabulka je smazaná/.test(document.querySelector("#tables .message").textContent), { timeout: 10000 });
    const deleted = await looks(t.page);
    const keys = await t.page.evaluate(() => JSON.parse(localStorage.getItem("nadilka.tableKeys") || "{}"));
    const status = (await api(id)).status;
    t.check(deleted.rows.length === 0 && !deleted.owner && !deleted.column && deleted.state === "Tabulka je smazaná." && !(id in keys) && status === 404,
      `the deleted table is gone from the server (${status}), the page says so and dropped its key: ${JSON.stringify(deleted)}`);
    await t.shot("deleted");
  } catch (e) {
    t.check(false, "unexpected: " + (e.stack || e));
  }
  fs.rmSync(folder, { recursive: true, force: true });
  await t.close();
})();
