// A whole game in the browser (130 s): it ends with the name box, the name typed (Czech letters
// included) goes into the table, and the table is still there after a reload (the browser's
// storage). A reload in the middle of a game is survived too. The site comes from nadilka-server:
// a shared table made through the page takes the game, entered under the name typed in the
// page's own field, with the points the game kept in its own table, and the tape the browser
// recorded replays on the desktop to the same points.
"use strict";
const child_process = require("child_process");
const fs = require("fs");
const path = require("path");
const { gameDir, Test, sleep, centre, rect, writeTable, readTable } = require("./lib.js");

const GAME_SECONDS = 130;
// The seventh row so low that a game without a gift qualifies for the name box.
const SCORES = [["Žofie", 5000], ["Sněhulák", 3000], ["Mikuláš", 1500], ["Anděl", 0], ["Čert", -200],
  ["Vločka", -400], ["Poslední", -1000000]];
const NAME = "Ježíšek Řehoř";
const SHARED_NAME = "Řehoř z Betléma";

(async () => {
  const t = new Test("whole-game");
  try {
    await t.open(true, undefined, true);
    // A reload in the middle of a game: the page comes back to the menu and plays again.
    await t.click(centre("Image1"));
    await t.until(() => t.gameShown(), 15000, "the play field did not show after \"Nová hra\"");
    await sleep(1500);
    await t.load(true);
    await t.until(() => t.menuShown(), 15000, "no menu after a reload in the middle of a game");
    t.check(await t.menuShown(), "a reload in the middle of a game brings the menu back");

    await writeTable(t, SCORES.map(([n, p]) => `"${n}","${p}"\r\n`).join(""));
    await t.load(true);
    // A shared table for the game, made through the page; the game's result and tape as the
    // program hands them to the page are kept for the checks.
    await t.page.click("#new-table");
    await t.page.type("#create-table input", "Celá hra");
    await t.page.keyboard.press("Enter");
    await t.page.waitForFunction(() => new URL(location.href).searchParams.get("table"), { timeout: 10000 });
    await t.page.evaluate(() => {
      const given = nadilkaPage.gameResult.bind(nadilkaPage);
      nadilkaPage.gameResult = (points, name, tape) => {
        let text = "";
        for (const b of tape) text += String.fromCharCode(b);
        window.testResult = { points, name, tape: btoa(text) };
        given(points, name, tape);
      };
    });
    await t.click(centre("Image1"));
    await t.until(() => t.gameShown(), 15000, "the play field did not show after \"Nová hra\"");
    t.check(await t.gameShown(), "a game starts after the reload");
    // The name box's white field over the high-score panel.
    const nameBox = async () => (await t.bright(rect("Text1"))) > 100;
    t.log(`a whole game: ${GAME_SECONDS} s`);
    await t.until(nameBox, (GAME_SECONDS + 60) * 1000, "the name box did not show at the end of the game", 1000);
    t.check(await nameBox(), "the game ends with the name box");
    await t.shot("name-box");
    await liveRegion(t);

    await t.click(centre("Text1"));
    for (let i = 0; i < 25; i++) await t.page.keyboard.press("Backspace");
    await t.page.keyboard.type(NAME);
    await sleep(300);
    await t.click(centre("command1"));
    // Stored in the background after the save; a starved machine may take a while.
    await t.until(async () => ((await readTable(t)) || "").includes(NAME), 15000, "the name never reached the browser's storage");
    await t.shot("table");
    await t.until(async () => (await t.page.evaluate(() => nadilkaPage.said.slice(-1)[0])).includes(NAME), 5000,
      "the table with the new name was not said");
    const entered = await t.page.evaluate(() => nadilkaPage.said.slice(-1)[0]);
    t.check(entered.startsWith("Nejlepší hráči: ") && entered.includes(`; 4. ${NAME}, 0 bodů;`),
      `the live region says the table with the new row: "${entered}"`);
    await enterShared(t);
    await t.load(true);
    const table = await readTable(t);
    // A game without a gift scores 0: above the equal row, and the last row drops out.
    t.check(table !== null && table.includes(`"Mikuláš","1500"\r\n"${NAME}","0"\r\n"Anděl","0"\r\n`) &&
      !table.includes("Poslední"), `the name is in the stored table: ${JSON.stringify(table)}`);
    t.check(table !== null && table.split("\r\n").length === 8, "the stored table has its seven rows");
    // The game reads it back: the high-score panel shows the same rows as right after the save.
    await t.click(centre("Image5"));
    await sleep(500);
    await t.shot("table-after-reload");
    const shared = await t.page.$$eval("#tables tbody tr", (trs) => trs.map((tr) => [...tr.children].map((td) => td.textContent)));
    t.check(shared.length === 1 && shared[0][1] === SHARED_NAME, `the shared table still has the game after a reload: ${JSON.stringify(shared)}`);
  } catch (e) {
    t.check(false, "unexpected: " + (e.stack || e));
  }
  await t.close();
})();

// What the live region said through the game: its start, its clock every ten seconds, its end
// with the points, the new high score's place and the table; the name field open to the focus.
async function liveRegion(t) {
  const said = await t.page.evaluate(() => nadilkaPage.said.slice());
  const from = said.map((x) => x.startsWith("Hra začala")).lastIndexOf(true);
  const game = said.slice(from);
  t.log("said: " + JSON.stringify(game));
  const start = Number((/^Hra začala: (\d+) sekund/.exec(game[0] || "") || [])[1]);
  const ticks = game.filter((x) => x.startsWith("Zbývá")).map((x) => Number(/^Zbývá (\d+) sekund, 0 bodů\.$/.exec(x)?.[1]));
  const expected = [];
  for (let s = Math.ceil(start / 10) * 10 - 10; s > 0; s -= 10) expected.push(s);
  t.check(start > 0 && JSON.stringify(ticks) === JSON.stringify(expected), `a game's start and every ten seconds said: ${start}, ${ticks}`);
  const end = game[game.length - 1] || "";
  t.check(end.startsWith("Konec hry: 0 bodů. Nový rekord: 4. místo v tabulce.") && end.includes("Nejlepší hráči: 1. Žofie, 5000 bodů;"),
    `the end, the place and the table said: "${end}"`);
  t.check(await t.page.evaluate(() => !document.getElementById("typing").disabled), "the name field takes the focus while the name box shows");
}

// The game offered for the shared table under the name in the game's box when it ended, entered
// under another typed into the page's field; its points those of the game's own table; its tape
// replayed on the desktop to the same.
async function enterShared(t) {
  const result = await t.page.evaluate(() => window.testResult);
  t.check(!!result, "the program handed the page the game's result");
  if (!result) return;
  const local = /"Ježíšek Řehoř","(-?\d+)"/.exec((await readTable(t)) || "");
  t.check(local && Number(local[1]) === result.points, `the result's points are the game's own (${result.points}, the table ${local && local[1]})`);
  const offered = await t.page.evaluate(() => ({
    shown: !document.querySelector("#tables .offer").hidden, name: document.querySelector("#tables .offer input").value,
  }));
  t.check(offered.shown && offered.name === "BRIMEL", `the page offers the game under the name in the box at its end: ${JSON.stringify(offered)}`);
  await t.page.$eval("#tables .offer input", (e) => (e.value = ""));
  await t.page.type("#tables .offer input", SHARED_NAME);
  await t.page.click("#tables .offer button[type=submit]");
  await t.until(() => t.page.$eval("#tables .message", (e) => e.textContent.startsWith("Zapsáno")), 60000, "the game was not entered");
  await t.until(async () => (await t.page.$$("#tables tbody tr")).length === 1, 10000, "the shared table did not show the game");
  const row = await t.page.$$eval("#tables tbody tr td", (tds) => tds.map((td) => td.textContent));
  // This page made the table: it holds the owner's key, so the row has its remove button.
  t.check(JSON.stringify(row) === JSON.stringify(["1.", SHARED_NAME, String(result.points), "Odebrat"]),
    `the shared table shows the game with its points: ${JSON.stringify(row)}, ${await t.page.$eval("#tables .message", (e) => e.textContent)}`);
  await t.shot("shared-table");

  // Kept beside the screenshots, to look into when it does not replay.
  const file = path.join(t.outDir, "whole-game.tape");
  fs.writeFileSync(file, Buffer.from(result.tape, "base64"));
  const told = child_process.spawnSync(path.join(gameDir, "nadilka-replay"), ["--tape", file],
    { encoding: "utf8", stdio: ["ignore", "ignore", "pipe"] });
  const m = /with points (?:-?\d+, )*(-?\d+)\s*$/.exec(told.stderr.trim());
  t.check(told.status === 0 && m && Number(m[1]) === result.points,
    `the browser's tape replays on the desktop to the same points: ${told.stderr.trim()}`);
}
