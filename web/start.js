// Starts the page and then the game (index.html runs it last, after page.js, music.js and
// tables.js, before the first paint); a file of its own, as the site's Content Security Policy
// allows no inline script.
"use strict";
nadilkaPage.start();
nadilkaTables.start(nadilkaPage);
// The shared table's panel shown (?table=) before the first paint takes its room now, not at the
// next resize.
nadilkaPage.layout();
if (typeof WebAssembly !== "object" || typeof WebAssembly.instantiate !== "function") {
  nadilkaPage.notice("Tento prohlížeč neumí WebAssembly, a proto v něm hra nepoběží. Zkuste současný prohlížeč.");
  document.getElementById("loading").hidden = true;
} else {
  var Module = {
    printErr: (text) => console.warn(text),
    onAbort: () => nadilkaPage.gameEnded(1),
  };
  const script = document.createElement("script");
  script.src = "nadilka.js";
  document.body.appendChild(script);
}
// The service worker caches the whole site for offline play; it starts once the game is up so
// that its downloads never hold up the first frame.
nadilkaPage.onFirstFrame = () => {
  if ("serviceWorker" in navigator)
    setTimeout(() => navigator.serviceWorker.register("sw.js").catch(() => {}), 3000);
};
