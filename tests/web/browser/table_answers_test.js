// What the page does with each answer of the tables server, against a stand-in API that answers
// as scripted: a busy server (503, 429) keeps the game, which is sent again after the server's
// Retry-After and not before, a game entered during the pause included; a 409 for a game this
// page tried before is "already entered", one it never sent is "in the table already"; 422 for
// another version of the game and for points that do not match drop the game with the reason
// said in Czech; a request the server turned away as malformed (415) keeps the game and is
// reported; and a whole tape the game can write (tape::kMaxBytes) goes out whole.
"use strict";
const fs = require("fs");
const path = require("path");
const { Test, sleep } = require("./lib.js");

// The tape's limit, from the one place that says it.
const FORMAT_H = fs.readFileSync(path.join(__dirname, "..", "..", "..", "engine", "tape", "format.h"), "utf8");
const m = /kMaxBytes = (\d+)u << (\d+);/.exec(FORMAT_H);
if (!m) throw new Error("tape::kMaxBytes not found in engine/tape/format.h");
const MAX_TAPE = Number(m[1]) * 2 ** Number(m[2]);

const TABLE = { id: "T1", title: "Vánoce", rows: [] };
// The answers to come, in order, each { status, body, retryAfter }; and the claims received.
const script = [];
const received = [];

function api(req, res, body) {
  if (req.method === "GET" && req.url.startsWith("/api/tables/T1")) {
    res.writeHead(200, { "Content-Type": "application/json" });
    return res.end(JSON.stringify(TABLE));
  }
  const claim = JSON.parse(body);
  received.push({ at: Date.now(), name: claim.name, points: claim.points, tape: claim.tape });
  const a = script.shift() || { status: 500, body: { error: "nothing scripted" } };
  res.writeHead(a.status, { "Content-Type": "application/json", ...(a.retryAfter ? { "Retry-After": a.retryAfter } : {}) });
  res.end(JSON.stringify(a.body || {}));
}

(async () => {
  const t = new Test("table-answers");
  try {
    await t.open(false, { width: 1366, height: 768 }, false, { api });
    const reported = [];
    t.page.on("console", (msg) => {
      if (msg.type() === "error") reported.push(msg.text());
    });
    await t.page.goto(t.url + "?table=T1", { waitUntil: "load" });
    await t.page.waitForFunction("nadilkaPage.frames > 0", { timeout: 30000 });

    const waiting = () => t.page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith("nadilka.pending.")).length);
    const message = () => t.page.$eval("#tables .message", (e) => e.textContent);
    // Hands the page a game that ran to its end and enters it as `name`, with `answers` scripted;
    // returns the first thing the page says.
    const enter = async (name, points, answers, tape = null) => {
      script.push(...answers);
      await t.page.evaluate((points, size) => {
        const tape = new Uint8Array(size || 3);
        for (let i = 0; i < tape.length; i++) tape[i] = (i * 7919) & 0xff;
        nadilkaPage.gameResult(points, "BRIMEL", tape);
        document.querySelector("#tables .message").textContent = "";
      }, points, tape);
      await t.page.$eval("#tables .offer input", (e) => (e.value = ""));
      await t.page.type("#tables .offer input", name);
      await t.page.click("#tables .offer button[type=submit]");
      await t.page.waitForFunction(() => document.querySelector("#tables .message").textContent !== "", { timeout: 30000 });
      return message();
    };
    const settled = async (text) => {
      if (await t.until(async () => (await message()) === text && script.length === 0, 15000, `the page came to "${text}"`)) return;
      t.log(`it says "${await message()}", ${script.length} answers left`);
    };

    // 503 with Retry-After: kept, sent again once the pause is over.
    let said = await enter("Anna", 694, [{ status: 503, body: { error: "busy" }, retryAfter: "2" },
      { status: 201, body: { rank: 2 } }]);
    t.check(/čeká na odeslání/.test(said) && (await waiting()) === 1, `on 503 the game waits: "${said}"`);
    await settled("Zapsáno: Anna, 694 bodů, 2. místo.");
    t.check(received.length === 2 && received[1].at - received[0].at >= 2000 && (await waiting()) === 0,
      `sent again after the server's 2 s, not before (${received.length > 1 ? received[1].at - received[0].at : "-"} ms)`);

    // 429, then 409: this page tried it before, so it is in already.
    received.length = 0;
    said = await enter("Bedřich", 12, [{ status: 429, body: { error: "slow down" }, retryAfter: "1" },
      { status: 409, body: { error: "this game is in the table already" } }]);
    t.check(/čeká na odeslání/.test(said), `on 429 the game waits: "${said}"`);
    await settled("Tato hra už je zapsaná: Bedřich, 12 bodů.");
    t.check(received.length === 2 && (await waiting()) === 0, "after the pause the 409 takes it out");

    // During a pause the server asked for, a new game waits too; both go after it, in order.
    received.length = 0;
    said = await enter("Cyril", 1, [{ status: 503, body: {}, retryAfter: "2" }]);
    said = await enter("David", 2, []);
    t.check(/^Server požádal o chvíli strpení/.test(said) && received.length === 1 && (await waiting()) === 2,
      `a game entered during the pause waits without a request: "${said}"`);
    script.push({ status: 201, body: { rank: 1 } }, { status: 201, body: { rank: 3 } });
    await settled("Zapsáno: David, 2 body, 3. místo.");
    t.check(JSON.stringify(received.map((r) => r.name)) === JSON.stringify(["Cyril", "Cyril", "David"]) && (await waiting()) === 0,
      `both sent after the pause, oldest first: ${JSON.stringify(received.map((r) => r.name))}`);

    // Verdicts: dropped at once, the reason said.
    const verdicts = [
      [{ status: 422, body: { error: "made by other rules", reason: "other-rules" } },
        "Tuto hru nelze zapsat: byla hraná v jiné verzi hry."],
      [{ status: 422, body: { error: "the replay ends with 3 points", reason: "points-mismatch" } },
        "Server hru nepřijal: záznam hry končí jiným počtem bodů."],
      [{ status: 422, body: { error: "the tape is damaged" } }, "Server hru nepřijal: the tape is damaged"],
      [{ status: 409, body: { error: "this game is in the table already" } }, "Tato hra už v tabulce je."],
      [{ status: 404, body: { error: "no such table" } }, "Taková tabulka na serveru není: hra se do ní nezapíše."],
    ];
    for (const [answer, text] of verdicts) {
      received.length = 0;
      said = await enter("Eva", 5, [answer]);
      await sleep(300);
      t.check(said === text && (await waiting()) === 0 && received.length === 1,
        `${answer.status} ${answer.body.reason || ""}: dropped with "${said}"`);
    }

    // The page's own request turned away: kept and reported; the next load sends it.
    received.length = 0;
    said = await enter("Filip", 7, [{ status: 415, body: { error: "the body must be JSON" } }]);
    t.check(/^Hra čeká na odeslání: server odmítl požadavek stránky \(stav 415\)/.test(said) && (await waiting()) === 1 &&
      reported.some((r) => /turned the page's request away \(415\)/.test(r)), `415 keeps the game and reports it: "${said}"`);
    script.push({ status: 201, body: { rank: 4 } });
    await t.page.reload({ waitUntil: "load" });
    await settled("Zapsáno: Filip, 7 bodů, 4. místo.");
    t.check((await waiting()) === 0, "sent at the next load");

    // A whole tape the game can write goes out whole, kept (in memory if the storage will not
    // take it) while the server is busy.
    received.length = 0;
    said = await enter("Gustav", 100, [{ status: 503, body: {}, retryAfter: "1" }, { status: 201, body: { rank: 5 } }], MAX_TAPE);
    t.check(/čeká na odeslání/.test(said), `a whole tape waits on 503: "${said}"`);
    await settled("Zapsáno: Gustav, 100 bodů, 5. místo.");
    const sizes = received.map((r) => Buffer.from(r.tape, "base64").length);
    t.check(JSON.stringify(sizes) === JSON.stringify([MAX_TAPE, MAX_TAPE]), `the whole tape was sent twice: ${sizes}`);
    const kept = await t.page.evaluate(() => nadilkaTables.unstored.size);
    t.check(kept === 0 && (await waiting()) === 0, "nothing left waiting");
  } catch (e) {
    t.check(false, "unexpected: " + (e.stack || e));
  }
  await t.close();
})();
