// The shared high-score tables on the page (?table=ID): the table beside or under the frame, the
// offer to enter a game that ran to its end (its tape goes with it, the server replays it), a new
// table with the link to pass on, and the results that could not be sent yet, kept in the
// browser's storage until the server has judged them. Only a verdict on the game drops one
// (201 entered, 409 entered before, 200 {"kept": false} below the rows the table keeps, 400 or
// 422 refused, 404 no such table); a busy or absent server keeps it for later (after its
// Retry-After, or a pause that grows), and so does an answer that says the page's own request
// was wrong (403, 413, 415, ...: a fault of the page, reported). Names come from anyone: they
// reach the page as text nodes only.
//
// The browser that holds a table's owner key (it made the table, or opened the owner's link
// PAGE?table=ID#key=KEY) may remove rows, give the table a new key and delete it, each after a
// confirmation in the page. The key lives in the fragment, which no request carries, and leaves
// the address bar at once; it goes to the server only in the Authorization header.
"use strict";

const TABLE_ID = /^[A-Za-z0-9_-]{1,64}$/;
const OWNER_KEY = /^[A-Za-z0-9_-]{16,256}$/; // URL-safe base64, as the server makes keys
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
  heldKeys: new Map(), // owner keys (null: dropped) the browser's storage would not take, by table
  confirming: null, // the row whose removal waits for "Ano"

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
    const name = this.offer.querySelector("input");
    name.addEventListener("input", (e) => {
      if (!e.isComposing) this.keepName(name);
    });
    name.addEventListener("compositionend", () => this.keepName(name));
    this.share.querySelector(".copy").addEventListener("click", () => this.copyLink());
    this.startOwner();
    // The panel changes the frame's room: the page lays out again.
    if (window.ResizeObserver) new ResizeObserver(() => page.layout()).observe(this.panel);

    const id = new URLSearchParams(location.search).get("table");
    const owning = this.takeOwnerLink(id);
    // The owner's link pasted over the same page changes only the fragment: no new load.
    window.addEventListener("hashchange", () => {
      const said = this.takeOwnerLink(this.id);
      if (said) this.say(said);
      if (said && this.table) this.draw();
    });
    if (id !== null) {
      if (TABLE_ID.test(id)) this.show(id);
      else this.say("Odkaz na společnou tabulku je poškozený: taková tabulka neexistuje.");
    }
    if (owning) this.say(owning);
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
    this.confirming = null;
    this.owner.hidden = this.ownerShown.hidden = true;
    this.closeOwner();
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
      this.gone("Taková tabulka na serveru není.");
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
    const owned = !!this.keyFor(this.id);
    // A redraw (the minute's refresh) keeps the focus on the row's button it was on.
    const focused = this.rows.contains(document.activeElement) ? document.activeElement : null;
    const refocus = focused && focused.closest("tr").getAttribute("data-row");
    const refocusClass = focused && /^[a-z]+$/.test(focused.className) ? focused.className : null;
    this.title.textContent = t.title;
    const rows = [];
    t.rows.forEach((r, i) => {
      const tr = element("tr", { "data-row": String(r.row) });
      tr.append(element("td", { class: "rank" }, `${i + 1}.`), element("td", { class: "name" }, String(r.name)),
        element("td", { class: "points" }, String(r.points)));
      rows.push(tr);
      if (!owned) return;
      const said = `${r.name}, ${pointsText(r.points)}`;
      const remove = element("button", { type: "button", class: "ask", "aria-label": `Odebrat ${said}` }, "Odebrat");
      remove.addEventListener("click", () => this.askRemove(r.row));
      tr.append(element("td", { class: "remove" }));
      tr.lastChild.append(remove);
      if (this.confirming !== r.row) return;
      // The question in a row of its own: the narrow column has no room for it.
      const ask = element("tr", { class: "confirm", "data-row": String(r.row) });
      const cell = element("td", { colspan: "4", role: "group", "aria-label": `Odebrat ${said}?` });
      const yes = element("button", { type: "button", class: "yes" }, "Ano");
      const no = element("button", { type: "button", class: "no" }, "Ne");
      yes.addEventListener("click", () => this.remove(r));
      no.addEventListener("click", () => this.cancelRemove());
      cell.append(element("span", {}, "Opravdu odebrat? "), yes, no);
      ask.append(cell);
      rows.push(ask);
    });
    if (!t.rows.some((r) => r.row === this.confirming)) this.confirming = null;
    this.rows.replaceChildren(...rows);
    this.grid.querySelector("th.remove").hidden = !owned;
    this.grid.classList.toggle("owned", owned);
    if (refocus && refocusClass) {
      const button = [...this.rows.querySelectorAll(`button.${refocusClass}`)]
        .find((b) => b.closest("tr").getAttribute("data-row") === refocus);
      if (button) button.focus();
    }
    this.state.textContent = t.rows.length ? "" : "Zatím prázdná: zapište první hru.";
    // An empty table is its text alone: header cells over no data say nothing.
    this.grid.hidden = t.rows.length === 0;
    this.owner.hidden = !owned;
    if (!owned) this.closeOwner();
  },

  // The table is not on the server (any more): nothing of it stays shown, nor the owner's tools.
  gone(text) {
    this.table = null;
    this.confirming = null;
    this.rows.replaceChildren();
    this.grid.hidden = true;
    this.grid.querySelector("th.remove").hidden = true;
    this.grid.classList.remove("owned");
    this.owner.hidden = true;
    this.closeOwner();
    this.state.textContent = text;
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
    // What the panel said of earlier games and links is not about this one.
    this.message.textContent = "";
    this.message.hidden = true;
    this.offer.querySelector(".points").textContent = pointsText(r.points);
    const input = this.offer.querySelector("input");
    input.value = r.name;
    this.keepName(input);
    this.offer.hidden = false;
  },

  // The name field holds at most MAX_NAME characters as the server counts them (code points: the
  // field's maxlength counts UTF-16 units, two for an emoji). What goes over comes off the text
  // just typed or pasted, before the caret, as maxlength does it.
  keepName(input) {
    const value = input.value, all = [...value];
    if (all.length <= MAX_NAME) return;
    const over = all.length - MAX_NAME;
    const caret = input.selectionEnd === null ? value.length : input.selectionEnd;
    const before = [...value.slice(0, caret)], after = value.slice(caret);
    if (before.length >= over) {
      const kept = before.slice(0, before.length - over).join("");
      input.value = kept + after;
      input.setSelectionRange(kept.length, kept.length);
    } else {
      input.value = all.slice(0, MAX_NAME).join("");
    }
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
    const kept = typeof body.key === "string" && OWNER_KEY.test(body.key) && this.setKey(body.id, body.key);
    this.closeForm(this.creating);
    this.creating.querySelector("input").value = "";
    this.show(body.id);
    this.title.textContent = title.trim();
    const link = this.share.querySelector("a");
    link.href = link.textContent = this.link(body.id);
    this.share.querySelector(".copy").hidden = !(navigator.clipboard && navigator.clipboard.writeText);
    this.share.hidden = false;
    // The game just played may go in at once (its offer clears the panel's messages: the
    // table's comes after).
    this.offered = false;
    this.offerResult();
    this.say("Tabulka je založená. Pošlete odkaz těm, kdo mají hrát s vámi." + (kept ? "" :
      " Prohlížeč ale neuložil klíč správce: odkaz pro správce si zkopírujte hned, jinak ji po zavření stránky nebudete moci spravovat."));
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

  // The owners' keys, by table, as the browser's storage keeps them.
  keys() {
    try {
      const keys = JSON.parse(localStorage.getItem(KEYS_ITEM) || "{}");
      return keys && typeof keys === "object" && !Array.isArray(keys) ? keys : {};
    } catch (err) {
      return {};
    }
  },

  // The owner's key this browser holds for table `id`, or null.
  keyFor(id) {
    if (!id) return null;
    const key = this.heldKeys.has(id) ? this.heldKeys.get(id) : this.keys()[id];
    return typeof key === "string" && OWNER_KEY.test(key) ? key : null;
  },

  // Keeps (or with null drops) the owner's key of table `id`: false when the browser's storage
  // would not take it, and the key then lasts only while the page is open.
  setKey(id, key) {
    const keys = this.keys();
    if (key) keys[id] = key;
    else delete keys[id];
    try {
      localStorage.setItem(KEYS_ITEM, JSON.stringify(keys));
      this.heldKeys.delete(id);
      return true;
    } catch (err) {
      console.warn("nadilka: the table's key was not kept:", err);
      this.heldKeys.set(id, key);
      return false;
    }
  },

  // The owner's link opened here (#key=KEY beside ?table=ID): the key is kept for that table and
  // the fragment leaves the address, so that the page's address, copied or bookmarked, does not
  // pass it on. What the player is to be told, or null when the address holds no key.
  takeOwnerLink(id) {
    if (!location.hash) return null;
    const key = new URLSearchParams(location.hash.slice(1)).get("key");
    if (key === null) return null;
    history.replaceState(history.state, "", location.pathname + location.search);
    if (id === null || !TABLE_ID.test(id) || !OWNER_KEY.test(key))
      return "Odkaz pro správce je poškozený: tabulku z něj spravovat nelze.";
    const stored = this.setKey(id, key);
    return "Tento prohlížeč teď tabulku spravuje: může odebírat řádky, vydat nový klíč a tabulku smazat." +
      (stored ? "" : " Prohlížeč ale klíč neuložil: platí, jen dokud je stránka otevřená.");
  },

  startOwner() {
    this.owner = this.panel.querySelector(".owner");
    this.ownerShown = this.owner.querySelector(".owner-shown");
    this.ownerConfirm = this.owner.querySelector(".owner-confirm");
    this.owner.querySelector(".owner-link").addEventListener("click", () => this.copyOwnerLink());
    this.owner.querySelector(".new-key").addEventListener("click", () =>
      this.askOwner("Dřívější odkazy pro správce přestanou platit. Vydat nový klíč?", () => this.newKey()));
    this.owner.querySelector(".drop-table").addEventListener("click", () =>
      this.askOwner("Smazat tabulku se všemi výsledky? Vrátit to nejde.", () => this.dropTable()));
    this.ownerConfirm.querySelector(".yes").addEventListener("click", () => {
      const action = this.ownerAction;
      this.closeOwner();
      if (action) action();
    });
    this.ownerConfirm.querySelector(".no").addEventListener("click", () => {
      this.closeOwner();
      this.page.giveBackFocus();
    });
  },

  ownerLink(id, key) { return this.link(id) + "#key=" + encodeURIComponent(key); },

  // Shows the owner's link (selected, to be copied by hand where the clipboard is not there) and
  // copies it.
  async copyOwnerLink() {
    const key = this.keyFor(this.id);
    if (!key) return;
    const input = this.ownerShown.querySelector("input");
    input.value = this.ownerLink(this.id, key);
    this.ownerShown.hidden = false;
    try {
      await navigator.clipboard.writeText(input.value);
      this.say("Odkaz pro správce je zkopírovaný. Kdo ho otevře, může tabulku spravovat: nechte si ho pro sebe.");
    } catch (err) {
      input.focus();
      input.select();
      this.say("Odkaz pro správce se nepodařilo zkopírovat; zkopírujte ho z pole sami.");
    }
  },

  askOwner(question, action) {
    this.cancelRemove(false);
    this.ownerAction = action;
    this.ownerConfirm.querySelector(".question").textContent = question;
    this.ownerConfirm.hidden = false;
    this.ownerConfirm.querySelector(".no").focus();
  },

  closeOwner() {
    this.ownerAction = null;
    this.ownerConfirm.hidden = true;
  },

  askRemove(row) {
    this.closeOwner();
    this.confirming = row;
    this.draw();
    const ask = this.rows.querySelector("tr.confirm .no");
    if (ask) ask.focus();
  },

  cancelRemove(focus = true) {
    if (this.confirming === null) return;
    this.confirming = null;
    if (this.table) this.draw();
    if (focus) this.page.giveBackFocus();
  },

  // An owner's request on the table shown: its status and JSON body (status null: no connection),
  // with the table and the key it went with.
  async ownerRequest(method, path) {
    const id = this.id, key = this.keyFor(id);
    const asked = { id, key, status: null, body: {} };
    if (!key) return asked;
    this.owner.querySelectorAll("button").forEach((b) => (b.disabled = true));
    try {
      const answer = await fetch(`api/tables/${encodeURIComponent(id)}${path}`, {
        method, cache: "no-store", headers: { "Content-Type": "application/json", Authorization: `Bearer ${key}` },
      });
      const body = await answer.json().catch(() => ({}));
      return { ...asked, status: answer.status, body: body && typeof body === "object" ? body : {} };
    } catch (err) {
      return asked;
    } finally {
      this.owner.querySelectorAll("button").forEach((b) => (b.disabled = false));
    }
  },

  // What the owner is told of a failed request (`failed`: what did not happen); a key the server
  // no longer takes is dropped with its tools.
  ownerFailure(answer, failed, missing) {
    const { id, key, status } = answer;
    if (status === null) return this.say(`${failed}: bez spojení se serverem.`);
    if (status === 401) {
      if (this.keyFor(id) === key) this.setKey(id, null);
      if (id === this.id && this.table) this.draw();
      return this.say(`${failed}: klíč správce v tomto prohlížeči už neplatí (správce vydal nový). ` +
        "Tabulku odsud spravovat nepůjde, dokud neotevřete nový odkaz pro správce.");
    }
    if (status === 404) {
      if (id === this.id) this.refresh();
      return this.say(`${failed}: ${missing}`);
    }
    if (status === 408 || status === 429 || status >= 500)
      return this.say(`${failed}: server je teď zaneprázdněný, zkuste to za chvíli znovu.`);
    console.error(`nadilka: the table server turned the owner's request away (${status}):`, answer.body);
    return this.say(`${failed}: server odmítl požadavek stránky (stav ${status}).`);
  },

  async remove(r) {
    this.confirming = null;
    this.draw();
    const answer = await this.ownerRequest("DELETE", `/scores/${encodeURIComponent(r.row)}`);
    if (answer.status === 204) {
      if (answer.id === this.id && this.table) {
        this.table.rows = this.table.rows.filter((x) => x.row !== r.row);
        this.draw();
        // A row past the best shown may move up.
        this.refresh();
      }
      this.say(`Odebráno z tabulky: ${r.name}, ${pointsText(r.points)}.`);
    } else {
      this.ownerFailure(answer, "Řádek se nepodařilo odebrat", "ten řádek už v tabulce není.");
    }
    this.page.giveBackFocus();
  },

  async newKey() {
    const answer = await this.ownerRequest("POST", "/key");
    const key = answer.body.key;
    if (answer.status === 200 && typeof key === "string" && OWNER_KEY.test(key)) {
      const stored = this.setKey(answer.id, key);
      this.ownerShown.hidden = true;
      if (stored) {
        this.say("Klíč správce je nový: dřívější odkazy pro správce přestaly platit. Nový odkaz dá tlačítko „Odkaz pro správce“.");
      } else {
        // Lost with the page unless it is copied now: the old key no longer works.
        await this.copyOwnerLink();
        this.say("Klíč správce je nový, prohlížeč ho ale neuložil: zkopírujte si odkaz pro správce z pole hned, " +
          "jinak o správu tabulky po zavření stránky přijdete.");
      }
    } else if (answer.status === 200) {
      console.error("nadilka: the table server's new key is not a key:", answer.body);
      this.say("Nový klíč se nepodařilo převzít: server poslal neplatnou odpověď.");
    } else {
      this.ownerFailure(answer, "Nový klíč se nepodařilo vydat", "taková tabulka na serveru není.");
    }
    this.page.giveBackFocus();
  },

  async dropTable() {
    const answer = await this.ownerRequest("DELETE", "");
    if (answer.status === 204) {
      this.setKey(answer.id, null);
      if (answer.id === this.id) {
        this.share.hidden = true;
        this.ownerShown.hidden = true;
        this.gone("Tabulka je smazaná.");
      }
      this.say("Tabulka je smazaná i se všemi výsledky.");
    } else {
      this.ownerFailure(answer, "Tabulku se nepodařilo smazat", "taková tabulka na serveru není.");
    }
    this.page.giveBackFocus();
  },

  say(text) {
    this.message.textContent = text;
    this.message.hidden = false;
    if (this.panel.hidden) this.page.notice(text, true);
  },
};
window.nadilkaTables = nadilkaTables;
