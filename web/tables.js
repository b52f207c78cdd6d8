// The shared high-score tables on the page (?table=ID): the table beside or under the frame, the
// offer to enter a game that ran to its end (its tape goes with it, the server replays it), a new
// table with the link to pass on, and the results that could not be sent yet, kept in the
// browser's storage until the server has judged them. Only a verdict on the game drops one
// (201 entered, 409 entered before, 200 {"kept": false} below the rows the table keeps, 400 or
// 422 refused, 404 no such table); a busy or absent server keeps it for later (after its
// Retry-After, or a pause that grows), and so does an answer that says the page's own request
// was wrong (403, 413, 415, ...: a fault of the page, reported). Names come from anyone: they
// reach the page as text nodes only.
"use strict";

const TABLE_ID = /^[A-Za-z0-9_-]{1,64}$/;
const MAX_NAME = 20, MAX_TITLE = 60; // characters, as the server counts them
const REFRESH_MS = 60000;
// The pause before the waiting results are tried again: the server's Retry-After, else 30 s
// doubling with each busy answer in a row; never longer than 15 minutes.
const FIRST_RETRY_S = 30, LONGEST_RETRY_S = 900;
// The server's reason codes for a refused game, as the player is told them.
const REFUSALS = {
  "damaged-tape": "záznam hry je poškozený.",
  "points-mismatch": "záznam hry končí jiným počtem bodů.",
  "no-game": "v záznamu není dohraná hra.",
  "over-limit": "záznam hry je příliš dlouhý.",
  "bad-name": "takové jméno tabulka nevezme.",
};
// localStorage: the owners' keys by table, and one entry per result waiting to be sent, so that
// a full storage loses at most the one being added and a sent one goes with a single removal.
const KEYS_ITEM = "nadilka.tableKeys", PENDING_PREFIX = "nadilka.pending.";

// Characters as the server counts them (code points), blanks around trimmed.
const chars = (text) => [...text.trim()].length;

function base64(bytes) {
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

// "1 bod", "2 body", "5 bodů" (and the negative ones alike).
function pointsText(points) {
  const n = Math.abs(points);
  const word = n === 1 ? "bod" : n >= 2 && n <= 4 ? "body" : "bodů";
  return `${points} ${word}`;
}

function element(tag, attributes = {}, text = null) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attributes)) e.setAttribute(k, v);
  if (text !== null) e.textContent = text;
  return e;
}

const nadilkaTables = {
  id: null, // the table shown
  table: null, // its last answer from the server
  result: null, // the last game that ran to its end: { points, name, tape (base64) }
  offered: false, // that game was offered for the table shown
  inFlight: new Set(), // the waiting results' keys being sent now
  unstored: new Map(), // waiting results the browser's storage would not take, by key: kept while the page is open
  pauseUntil: 0, // the server asked for a pause (Date.now() time): nothing is sent before it
  busyInARow: 0, // busy answers or failed connections since the last verdict

  start(page) {
    this.page = page;
    this.panel = document.getElementById("tables");
    this.title = this.panel.querySelector(".table-title");
    this.grid = this.panel.querySelector("table");
    this.rows = this.panel.querySelector("tbody");
    this.state = this.panel.querySelector(".table-state");
    this.offer = this.panel.querySelector(".offer");
    this.share = this.panel.querySelector(".share");
    this.message = this.panel.querySelector(".message");
    this.creating = document.getElementById("create-table");
    document.getElementById("new-table").addEventListener("click", () => this.askTitle());
    this.creating.addEventListener("submit", (e) => {
      e.preventDefault();
      this.create(this.creating.querySelector("input").value);
    });
    this.creating.querySelector(".cancel").addEventListener("click", () => this.closeForm(this.creating));
    this.offer.addEventListener("submit", (e) => {
      e.preventDefault();
      this.enter(this.offer.querySelector("input").value);
    });
    this.offer.querySelector(".cancel").addEventListener("click", () => this.closeForm(this.offer));
    this.share.querySelector(".copy").addEventListener("click", () => this.copyLink());
    // The panel changes the frame's room: the page lays out again.
    if (window.ResizeObserver) new ResizeObserver(() => page.layout()).observe(this.panel);

    const id = new URLSearchParams(location.search).get("table");
    if (id !== null) {
      if (TABLE_ID.test(id)) this.show(id);
      else this.say("Odkaz na společnou tabulku je poškozený: taková tabulka neexistuje.");
    }
    window.addEventListener("online", () => this.sendWaiting());
    document.addEventListener("visibilitychange", () => {
      if (!document.hidden && this.id) this.refresh();
    });
    setInterval(() => {
      if (!document.hidden && this.id) this.refresh();
    }, REFRESH_MS);
    this.sendWaiting();
  },

  // Shows the table `id` (and says so in the address, so that a reload keeps it).
  show(id) {
    this.id = id;
    this.table = null;
    this.panel.hidden = false;
    this.panel.classList.remove("no-table");
    this.title.textContent = "Společná tabulka";
    this.state.textContent = "Načítám tabulku…";
    this.rows.replaceChildren();
    this.grid.hidden = true;
    const url = new URL(location.href);
    url.searchParams.set("table", id);
    if (url.href !== location.href) history.replaceState(null, "", url.href);
    this.refresh();
  },

  async refresh() {
    const id = this.id;
    let answer;
    try {
      answer = await fetch(`api/tables/${encodeURIComponent(id)}`, { cache: "no-store" });
    } catch (err) {
      if (id === this.id) this.state.textContent = this.table ? "Bez spojení: tabulka nemusí být aktuální." : "Bez spojení: tabulku teď nelze načíst.";
      return;
    }
    if (id !== this.id) return;
    if (answer.status === 404) {
      this.state.textContent = "Taková tabulka na serveru není.";
      return;
    }
    const body = await answer.json().catch(() => null);
    if (!answer.ok || !body || !Array.isArray(body.rows)) {
      this.state.textContent = "Tabulku se nepodařilo načíst" + (body && body.error ? `: ${body.error}` : ".");
      return;
    }
    this.table = body;
    this.draw();
  },

  draw() {
    const t = this.table;
    this.title.textContent = t.title;
    this.rows.replaceChildren(...t.rows.map((r, i) => {
      const tr = element("tr", { "data-row": String(r.row) });
      tr.append(element("td", { class: "rank" }, `${i + 1}.`), element("td", { class: "name" }, String(r.name)),
        element("td", { class: "points" }, String(r.points)));
      return tr;
    }));
    this.state.textContent = t.rows.length ? "" : "Zatím prázdná: zapište první hru.";
    // An empty table is its text alone: header cells over no data say nothing.
    this.grid.hidden = t.rows.length === 0;
  },

  // From the game: a game ran to its end. With a table shown, the page offers to enter it.
  gameResult(points, name, tape) {
    this.result = { points: Math.round(points), name, tape: base64(tape) };
    this.offered = false;
    if (this.id) this.offerResult();
  },

  offerResult() {
    const r = this.result;
    if (!r || this.offered) return;
    this.offered = true;
    this.offer.querySelector(".points").textContent = pointsText(r.points);
    this.offer.querySelector("input").value = r.name;
    this.offer.hidden = false;
  },

  closeForm(form) {
    form.hidden = true;
    // Without a table the panel was there only for the form.
    if (!this.id) this.panel.hidden = true;
    this.page.giveBackFocus();
  },

  // The name the player confirmed goes into the browser's storage first, then to the server:
  // nothing the player entered is lost to a closed tab or a dropped connection.
  enter(name) {
    const r = this.result;
    const n = chars(name);
    if (n < 1 || n > MAX_NAME) {
      this.say(`Jméno musí mít 1 až ${MAX_NAME} znaků.`);
      return;
    }
    this.closeForm(this.offer);
    if (!r) return;
    const entry = { table: this.id, name: name.trim(), points: r.points, tape: r.tape, tried: false };
    const key = PENDING_PREFIX + Date.now().toString(36) + Math.random().toString(36).slice(2, 8);
    this.store(key, entry);
    this.result = null;
    this.send(key, entry);
  },

  // Keeps a waiting result in the browser's storage, or (full, or none) in the page's memory.
  store(key, entry) {
    try {
      localStorage.setItem(key, JSON.stringify(entry));
      this.unstored.delete(key);
    } catch (err) {
      console.warn("nadilka: the result is kept only while the page is open:", err);
      this.unstored.set(key, entry);
    }
  },

  forget(key) {
    this.unstored.delete(key);
    try {
      localStorage.removeItem(key);
    } catch (err) { /* nothing to forget */ }
  },

  // Sends one entry: "done" when the server judged it (it leaves the storage), "kept" when the
  // server turned the page's request away (the next one may still go), "later" when nothing more
  // should be sent now.
  async send(key, entry) {
    if (this.inFlight.has(key)) return "later";
    if (Date.now() < this.pauseUntil) {
      this.say(this.waitingText(key, "Server požádal o chvíli strpení: hra čeká na odeslání a odešle se sama."));
      return "later";
    }
    this.inFlight.add(key);
    try {
      return await this.sendNow(key, entry);
    } finally {
      this.inFlight.delete(key);
    }
  },

  async sendNow(key, entry) {
    let answer;
    try {
      answer = await fetch(`api/tables/${encodeURIComponent(entry.table)}/scores`, {
        method: "POST", headers: { "Content-Type": "application/json" }, cache: "no-store",
        body: JSON.stringify({ name: entry.name, points: entry.points, tape: entry.tape }),
      });
    } catch (err) {
      this.keep(key, entry);
      this.say(this.waitingText(key, "Bez spojení: hra čeká na odeslání a odešle se, až bude stránka zase online."));
      this.retryIn(this.backoff(), false);
      return "later";
    }
    const body = await answer.json().catch(() => ({}));
    const told = this.verdict(answer.status, body && typeof body === "object" ? body : {}, entry);
    if (told.keep === "later") {
      this.keep(key, entry);
      this.say(this.waitingText(key, told.text));
      // Retry-After in seconds (a date is left to the page's own pause).
      const asked = (answer.headers.get("Retry-After") || "").trim();
      this.retryIn(/^\d+$/.test(asked) ? Math.min(Math.max(Number(asked), 1), LONGEST_RETRY_S) : this.backoff(), true);
      return "later";
    }
    this.busyInARow = 0;
    if (told.keep === "fault") {
      this.keep(key, entry);
      console.error(`nadilka: the table server turned the page's request away (${answer.status}):`, body);
      this.say(this.waitingText(key, told.text));
      return "kept";
    }
    this.forget(key);
    this.say(told.text);
    if (entry.table === this.id) this.refresh();
    return "done";
  },

  // What the player is told of the server's answer `status` (its JSON `body`) to `entry`, and
  // whether the result is kept: false (judged: it goes), "later" or "fault".
  verdict(status, body, entry) {
    const where = entry.table === this.id ? "" : " (jiná tabulka)";
    const error = typeof body.error === "string" ? body.error : `stav ${status}`;
    const reason = typeof body.reason === "string" ? body.reason : "";
    if (status === 201)
      return { keep: false, text: `Zapsáno${where}: ${entry.name}, ${pointsText(entry.points)}, ${body.rank}. místo.` };
    // Proved, but below the rows the table keeps: judged, not stored.
    if (status === 200 && body.kept === false)
      return { keep: false, text: `Hra se do tabulky nevešla${where}` + (Number.isInteger(body.rank) ? ` (byla by ${body.rank}.).` : ".") };
    // An earlier try of this page may have entered it with the answer lost on the way.
    if (status === 409 && entry.tried)
      return { keep: false, text: `Tato hra už je zapsaná${where}: ${entry.name}, ${pointsText(entry.points)}.` };
    if (status === 409) return { keep: false, text: `Tato hra už v tabulce je${where}.` };
    if (status === 404) return { keep: false, text: `Taková tabulka na serveru není${where}: hra se do ní nezapíše.` };
    if (status === 422 && reason === "other-rules")
      return { keep: false, text: `Tuto hru nelze zapsat${where}: byla hraná v jiné verzi hry.` };
    if (status === 400 || status === 422) return { keep: false, text: `Server hru nepřijal${where}: ${REFUSALS[reason] || error}` };
    if (status === 408 || status === 429 || status >= 500)
      return { keep: "later", text: "Server je teď zaneprázdněný: hra čeká na odeslání a odešle se sama později." };
    return { keep: "fault", text: `Hra čeká na odeslání: server odmítl požadavek stránky (stav ${status}). To je chyba stránky, ne hry.` };
  },

  // A kept result remembers it was tried: its 409 later means "entered", not "someone else's".
  keep(key, entry) {
    if (entry.tried) return;
    entry.tried = true;
    if (this.unstored.has(key)) return;
    this.store(key, entry);
  },

  waitingText(key, text) {
    return this.unstored.has(key) ? text + " Prohlížeč ji ale neuložil: čeká, jen dokud je stránka otevřená." : text;
  },

  backoff() {
    return Math.min(FIRST_RETRY_S * 2 ** Math.min(this.busyInARow++, 10), LONGEST_RETRY_S);
  },

  // Tries the waiting results again in `seconds`; `pause`: the server asked for it, and nothing
  // goes before (a lost connection may come back sooner: the `online` event does not wait).
  retryIn(seconds, pause) {
    if (pause) this.pauseUntil = Date.now() + seconds * 1000;
    clearTimeout(this.retryTimer);
    this.retryTimer = setTimeout(() => this.sendWaiting(), seconds * 1000);
  },

  // The results kept for later, oldest first, one at a time; a busy server leaves the rest waiting.
  async sendWaiting() {
    if (this.sending) return;
    this.sending = true;
    try {
      const keys = new Set(this.unstored.keys());
      for (let i = 0; i < localStorage.length; i++) {
        const key = localStorage.key(i);
        if (key && key.startsWith(PENDING_PREFIX)) keys.add(key);
      }
      for (const key of [...keys].sort()) {
        let entry = this.unstored.get(key) || null;
        if (!entry) {
          try {
            entry = JSON.parse(localStorage.getItem(key));
          } catch (err) { /* unreadable: dropped below */ }
        }
        if (!entry || typeof entry.table !== "string" || typeof entry.tape !== "string") {
          this.forget(key);
          continue;
        }
        if ((await this.send(key, entry)) === "later") break;
      }
    } catch (err) {
      console.warn("nadilka: the waiting results could not be read:", err);
    }
    this.sending = false;
  },

  askTitle() {
    this.creating.hidden = false;
    this.panel.classList.toggle("no-table", !this.id);
    this.panel.hidden = false;
    this.creating.querySelector("input").focus();
  },

  async create(title) {
    const n = chars(title);
    if (n < 1 || n > MAX_TITLE) {
      this.say(`Název musí mít 1 až ${MAX_TITLE} znaků.`);
      return;
    }
    let answer, body;
    try {
      answer = await fetch("api/tables", {
        method: "POST", headers: { "Content-Type": "application/json" }, cache: "no-store",
        body: JSON.stringify({ title: title.trim() }),
      });
      body = await answer.json().catch(() => ({}));
    } catch (err) {
      this.say("Bez spojení: tabulku teď nelze založit.");
      return;
    }
    if (answer.status !== 201 || typeof body.id !== "string" || !TABLE_ID.test(body.id)) {
      this.say("Tabulku se nepodařilo založit: " + (body.error || `stav ${answer.status}`));
      return;
    }
    const keys = this.keys();
    keys[body.id] = body.key;
    try {
      localStorage.setItem(KEYS_ITEM, JSON.stringify(keys));
    } catch (err) {
      console.warn("nadilka: the table's key was not kept:", err);
    }
    this.closeForm(this.creating);
    this.creating.querySelector("input").value = "";
    this.show(body.id);
    this.title.textContent = title.trim();
    const link = this.share.querySelector("a");
    link.href = link.textContent = this.link(body.id);
    this.share.querySelector(".copy").hidden = !(navigator.clipboard && navigator.clipboard.writeText);
    this.share.hidden = false;
    this.say("Tabulka je založená. Pošlete odkaz těm, kdo mají hrát s vámi.");
    // The game just played may go in at once.
    this.offered = false;
    this.offerResult();
  },

  link(id) { return location.origin + location.pathname + "?table=" + encodeURIComponent(id); },

  async copyLink() {
    try {
      await navigator.clipboard.writeText(this.share.querySelector("a").href);
      this.say("Odkaz je zkopírovaný.");
    } catch (err) {
      this.say("Odkaz se nepodařilo zkopírovat; označte ho a zkopírujte sami.");
    }
    this.page.giveBackFocus();
  },

  // The owners' keys, by table (kept for removing rows).
  keys() {
    try {
      const keys = JSON.parse(localStorage.getItem(KEYS_ITEM) || "{}");
      return keys && typeof keys === "object" ? keys : {};
    } catch (err) {
      return {};
    }
  },

  say(text) {
    this.message.textContent = text;
    this.message.hidden = false;
    if (this.panel.hidden) this.page.notice(text, true);
  },
};
window.nadilkaTables = nadilkaTables;
