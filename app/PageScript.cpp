/*
 * Supplies the JavaScript that links the page to the app. Outgoing events are posted as JSON text
 * to the web view's "orvane" message handler, in the name and payload envelope that
 * readPageMessage expects. Replies come back through window.__orvaneEvent, which first looks for
 * notices to show and then calls the listeners registered under the event's name. The ids in reads
 * tie the two directions together: a request marked as a read is remembered when sent and
 * forgotten when its reply arrives. The reply id must therefore match the one the page sent.
 */
#include "app/PageScript.h"

namespace orvane::app {

// The pointer is to a string literal, so it stays valid and must not be freed; the script itself
// must not contain the sequence that closes the raw string. A read's reply skips the search of its
// body, but its error is still shown unless it is "engine". In {"a":{"b":"..."}} the text under b
// is level 2; objects at level 6 are not entered. Each distinct text is shown once per page load,
// even after the bar is closed. Listeners run from a copy of their list, so one may remove itself
// without another being skipped, and an exception in one does not stop the rest.
const char* pageScript() {
    return R"JS((function () {
  "use strict";
  window.ORVANE_PLATFORM = "linux";

  var listeners = {};
  var backend = {
    addEventListener: function (name, fn) {
      (listeners[name] = listeners[name] || []).push(fn);
      return [name, fn];
    },
    removeEventListener: function (token) {
      var list = token && listeners[token[0]];
      if (!list) return;
      var at = list.indexOf(token[1]);
      if (at >= 0) list.splice(at, 1);
    },
    emitEvent: function (name, payload) {
      if (name === "orvane" && payload && payload.read === true) reads[payload.id] = true;
      window.webkit.messageHandlers.orvane.postMessage(JSON.stringify({ name: name, payload: payload }));
    }
  };
  // Requests the page marks as reads of the engine's records (its polls):
  // a record says what this computer lacks every time it is read, and only
  // a person asking for the missing thing should hear about it.
  var reads = {};
  window.__JUCE__ = { backend: backend };

  // Features this computer does not offer yet, as the engine words them.
  var PHRASE = "not on this computer yet";
  var PHRASE_ANYWHERE = /not on this computer yet/i;
  var DEEPEST = 6;
  var shown = {};
  var bar = null;

  function showNotice(text) {
    if (Object.prototype.hasOwnProperty.call(shown, text)) return;
    shown[text] = true;
    if (!bar) {
      bar = document.createElement("div");
      bar.id = "macLater";
      bar.style.cssText = "position:fixed;left:12px;right:12px;bottom:10px;z-index:99999;" +
        "padding:8px 12px;border-radius:8px;font:12px/1.4 system-ui,sans-serif;" +
        "background:rgba(40,36,32,0.94);color:#f3e9dd;border:1px solid rgba(238,100,48,0.55);" +
        "box-shadow:0 4px 18px rgba(0,0,0,0.35);max-height:30vh;overflow:auto;";
      var close = document.createElement("button");
      close.type = "button";
      close.textContent = "\u00d7";
      close.setAttribute("aria-label", "Close the notice");
      close.title = "Close the notice";
      close.style.cssText = "float:right;cursor:pointer;margin:-2px -4px 0 10px;padding:0 6px;" +
        "font-family:inherit;font-size:15px;line-height:1.2;color:inherit;background:none;" +
        "border:1px solid transparent;border-radius:4px;";
      close.addEventListener("click", function () {
        bar.style.display = "none";
        makeRoom();
      });
      var heading = document.createElement("b");
      heading.textContent = "On this computer, not yet: ";
      bar.appendChild(close);
      bar.appendChild(heading);
      (document.body || document.documentElement).appendChild(bar);
      // A narrower window wraps the lines: the room below the page follows.
      if (window.ResizeObserver) new ResizeObserver(makeRoom).observe(bar);
    }
    var line = document.createElement("div");
    line.textContent = text;
    bar.appendChild(line);
    bar.style.display = "block";
    makeRoom();
  }

  // The page scrolls its last lines above the bar instead of under it.
  function makeRoom() {
    var body = document.body;
    if (!body || !bar) return;
    var room = bar.style.display === "none" ? "" : bar.offsetHeight + 20 + "px";
    if (body.style.paddingBottom !== room) body.style.paddingBottom = room;
  }

  // A member of the body is level 1; texts down to level 6 count.
  function findNotices(value, level) {
    if (typeof value === "string") {
      if (value.toLowerCase().indexOf(PHRASE) >= 0) showNotice(value);
      return;
    }
    if (value === null || typeof value !== "object" || level >= DEEPEST) return;
    for (var key in value)
      if (Object.prototype.hasOwnProperty.call(value, key)) findNotices(value[key], level + 1);
  }

  window.__orvaneEvent = function (name, payload) {
    if (name === "orvaneReply" && payload) {
      var read = Object.prototype.hasOwnProperty.call(reads, payload.id);
      if (read) delete reads[payload.id];
      if (payload.error && payload.error !== "engine") showNotice(String(payload.error));
      // Most replies hold no notice: only those whose text has the phrase are read.
      if (!read && typeof payload.body === "string" && PHRASE_ANYWHERE.test(payload.body)) {
        var body;
        try { body = JSON.parse(payload.body); } catch (e) { body = undefined; }
        if (body !== undefined) findNotices(body, 0);
      }
    }
    var list = (listeners[name] || []).slice();
    for (var i = 0; i < list.length; i++) {
      try { list[i](payload); } catch (e) { console.error(e); }
    }
  };

  document.addEventListener("contextmenu", function (event) {
    var tag = event.target && event.target.tagName;
    if (tag !== "INPUT" && tag !== "TEXTAREA") event.preventDefault();
  }, true);
})();
)JS";
}

} // namespace orvane::app
