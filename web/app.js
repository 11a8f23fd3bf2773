// The page's shell: asks the engine for its state at the app's poll rate,
// shows one view at a time (switched without loading the page again), and
// keeps the header, the notice and the banners. Each view lives in its own
// module (views/); it repeats none of the engine's checks: a refusal is the
// engine's own sentence, shown beside the control.
import views from "./views/index.js";
import { ask, act, onAct } from "./lib/engine.js";
import * as ui from "./lib/ui.js";

const POLL_MS = 1000;
const RECORDS_MS = 5000;
const root = document.documentElement;
const query = new URLSearchParams(window.location.search);
root.dataset.theme = query.get("theme") === "light" ? "light" : "dark";

const byId = new Map(views.map((view) => [view.id, view]));
const sections = new Map();
const navItems = new Map();
let current = null;

const app = {
  ask,
  act,
  ui,
  state: {},
  records: {},
  poll: () => poll(true),
  banner,
  show,
  face: {},
  setFace,
};

// ---- the notice: dismissed, it stays away until its text changes

let noticeDismissed = "";
function notice(text) {
  const box = document.getElementById("problem");
  ui.setText(document.getElementById("problemText"), text || "");
  ui.setHidden(box, !text || text === noticeDismissed);
  if (!text) noticeDismissed = "";
}
document.getElementById("problemClose").addEventListener("click", () => {
  noticeDismissed = document.getElementById("problemText").textContent;
  ui.setHidden(document.getElementById("problem"), true);
});

// ---- banners: invitations, announcements. A banner with the same text is
// left as it is; one closed stays closed until its text changes.

const banners = new Map();
function banner(key, text, actions) {
  const box = document.getElementById("banners");
  const had = banners.get(key);
  if (!text) {
    if (had) {
      had.node.remove();
      banners.delete(key);
    }
    return;
  }
  if (had && had.text === text) return;
  if (had) had.node.remove();
  const node = ui.h("div", { class: "banner", role: "status", "data-banner": key }, ui.h("span", { class: "text", text }));
  for (const action of actions || []) {
    const b = ui.button(action.text, async () => {
      const answer = await action.run(b);
      if (!answer || answer.ok !== false) close();
    }, action.attrs);
    node.appendChild(b);
  }
  const close = () => {
    node.hidden = true;
  };
  node.appendChild(ui.button("", close, { class: "close", "aria-label": "Close" }));
  box.appendChild(node);
  banners.set(key, { text, node });
}

// ---- views and navigation

function mountAll() {
  const main = document.getElementById("main");
  const nav = document.getElementById("views");
  for (const view of views) {
    if (view.css) document.head.appendChild(ui.h("link", { rel: "stylesheet", href: "views/" + view.id + ".css" }));
    const link = ui.h("a", { href: "#" + view.id, "data-view": view.id, text: view.title });
    nav.appendChild(link);
    navItems.set(view.id, link);
    const section = ui.h("section", { "data-view": view.id, "aria-label": view.title, hidden: true });
    main.appendChild(section);
    sections.set(view.id, section);
    view.mount(section, app);
  }
}

function wanted() {
  const fromHash = decodeURIComponent(window.location.hash.slice(1));
  if (byId.has(fromHash)) return fromHash;
  const fromQuery = query.get("v");
  return byId.has(fromQuery) ? fromQuery : views[0].id;
}

function show(id, arg) {
  if (!byId.has(id)) return;
  // The first view shown leaves the address as the app opened it.
  if (current !== null && window.location.hash !== "#" + id) history.pushState(null, "", "#" + id);
  const view = byId.get(id);
  if (current !== id) {
    current = id;
    root.dataset.view = id;
    for (const [key, section] of sections) ui.setHidden(section, key !== id);
    for (const [key, link] of navItems) {
      ui.setClass(link, "current", key === id);
      ui.setAttr(link, "aria-current", key === id ? "page" : null);
    }
    askRecords(true);
    view.update(app.state, app);
    // Each view opens at its top, not at the last one's scroll.
    window.scrollTo(0, 0);
  }
  if (view.open) view.open(arg, app);
}
window.addEventListener("hashchange", () => show(wanted()));
history.scrollRestoration = "manual";

// The header's height, for what a view keeps in sight below it.
const header = document.querySelector("header");
new ResizeObserver(() => root.style.setProperty("--header-height", header.offsetHeight + "px")).observe(header);

// ---- the state, and the records a shown view asks for

function draw() {
  for (const view of views) if (view.watch) view.watch(app.state, app);
  const view = byId.get(current);
  if (view) view.update(app.state, app);
  drawHeader(app.state.engine || {});
}

function drawHeader(engine) {
  ui.setText(document.getElementById("sessionName"), engine.name || "Orvane");
  const facts = [];
  // Where other computers reach the session: the bound address when the
  // engine listens on one only, else this computer's primary address.
  const bound = engine.bind && engine.bind !== "0.0.0.0" ? engine.bind : "";
  const address = bound || engine.ip;
  if (address || engine.port) facts.push((address || "no address") + ":" + (engine.port || ""));
  if (engine.version) facts.push("engine " + engine.version);
  ui.setText(document.getElementById("sessionFacts"), facts.join(" · "));
  const title = engine.name ? engine.name + " – Orvane" : "Orvane";
  if (document.title !== title) document.title = title;
}

// A view's records: [{key, req, everyMs?}]; asked while it is shown.
const askedAt = new Map();
const asking = new Set();
function askRecords(now) {
  const view = byId.get(current);
  if (!view || !view.records) return;
  const wantedRecords = typeof view.records === "function" ? view.records(app) : view.records;
  for (const record of wantedRecords) {
    const every = record.everyMs || RECORDS_MS;
    if (asking.has(record.key)) continue;
    if (!now && Date.now() - (askedAt.get(record.key) || 0) < every) continue;
    askedAt.set(record.key, Date.now());
    asking.add(record.key);
    ask(record.req).then((answer) => {
      asking.delete(record.key);
      app.records[record.key] = answer;
      if (current === view.id) view.update(app.state, app);
    });
  }
}

let statePending = false;
let again = false;
function poll(now) {
  askRecords(now === true);
  // One question at a time: a slow engine is not asked again until it answers.
  if (statePending) {
    again = again || now === true;
    return;
  }
  statePending = true;
  ask({ cmd: "state" }).then((answer) => {
    statePending = false;
    if (answer.ok) {
      notice("");
      app.state = answer.result || {};
      draw();
    } else {
      notice(answer.error);
    }
    if (again) {
      again = false;
      poll(true);
    }
  });
}
onAct(() => poll(true));

// ---- the theme, kept by the engine with the page's other choices

function setFace(stored) {
  app.face = stored && typeof stored === "object" && !Array.isArray(stored) ? stored : {};
  if (app.face.theme === "light" || app.face.theme === "dark") root.dataset.theme = app.face.theme;
  for (const view of views) if (view.faceChanged) view.faceChanged(app);
}

// For measuring the page: draws a given state in every view (or in the views
// named) as a poll would and gives how many changes the page's tree saw.
const watcher = new MutationObserver(() => {});
window.orvaneRender = (state, records, only) => {
  watcher.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  app.state = state || {};
  if (records) Object.assign(app.records, records);
  for (const view of views) {
    if (only && !only.includes(view.id)) continue;
    if (view.watch) view.watch(app.state, app);
    view.update(app.state, app);
  }
  drawHeader(app.state.engine || {});
  const changes = watcher.takeRecords().length;
  watcher.disconnect();
  return changes;
};
window.orvaneApp = app;

mountAll();
show(wanted());
ask({ cmd: "face" }).then((answer) => {
  if (answer.ok) setFace(answer.result);
});
poll(true);
window.setInterval(poll, POLL_MS);
// Records a view wants faster than the state (a device's levels) are asked on their own clock.
window.setInterval(() => askRecords(false), 100);
