// Settings: the session's name, the theme, opening at login, what this
// Orvane is, the MIDI log with its exports, and for support the engine's raw
// records (the one place a record shows as the engine wrote it).
import { panel, field, toggle, choose, facts, h, keyed, setText, setHidden, setValue } from "./kit.js";
import { button, fmtTime, list } from "../lib/ui.js";

const LOG_LINES = 200;
const RAW = [
  ["state", "The whole state", { cmd: "state" }],
  ["audio", "Sound", { cmd: "audio", devices: true }],
  ["wan", "Internet links", { cmd: "wan.status" }],
  ["account", "Account", { cmd: "account" }],
  ["profiles", "Profiles", { cmd: "profiles" }],
  ["update", "Updates", { cmd: "update" }],
  ["mappings", "Mixer console link and surfaces", { cmd: "mappings" }],
  ["devices", "Hosted devices", { cmd: "devices" }],
  ["app", "The app", { cmd: "app.info" }],
];
const KINDS = ["", "filtered", "repaired after a loss", "reliable lane", "MIDI device", "hosted device",
  "network endpoint", "Bluetooth MIDI", "transport"];
const NOTES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"];
const SYSTEM = { 0xf0: "SysEx", 0xf1: "time code", 0xf2: "song position", 0xf3: "song select", 0xf6: "tune request",
  0xf8: "clock", 0xfa: "start", 0xfb: "continue", 0xfc: "stop", 0xfe: "active sensing", 0xff: "reset" };

// One MIDI message as a musician says it.
function describe(bytes) {
  if (!Array.isArray(bytes) || !bytes.length) return "";
  const [status, a, b] = bytes;
  const note = (n) => NOTES[n % 12] + (Math.floor(n / 12) - 1);
  const ch = " · channel " + ((status & 15) + 1);
  switch (status & 0xf0) {
    case 0x80: return "note off " + note(a) + ch;
    case 0x90: return (b ? "note on " + note(a) + " velocity " + b : "note off " + note(a)) + ch;
    case 0xa0: return "pressure on " + note(a) + " " + b + ch;
    case 0xb0: return "controller " + a + " to " + b + ch;
    case 0xc0: return "program " + (a + 1) + ch;
    case 0xd0: return "channel pressure " + a + ch;
    case 0xe0: return "pitch bend " + ((b << 7 | a) - 8192) + ch;
    default: return SYSTEM[status] || "system message";
  }
}

let els = null;
let appInfo = {};
let logNext = 0;
let logAsking = false;

function logLine(e) {
  const li = h("li", {},
    h("span", { class: "time", text: e.t ? new Date(e.t).toLocaleTimeString() : "" }),
    h("span", { class: "where", text: (e.out ? "to " : "from ") + (e.device || e.name || "a peer") }),
    h("span", { class: "what", text: describe(e.bytes) }),
    h("span", { class: "kind", text: typeof e.kind === "number" ? KINDS[e.kind] || "" : "" }));
  return li;
}

async function pollLog(app) {
  if (logAsking || !els || els.section.hidden || !els.logBox.open) return;
  logAsking = true;
  const answer = await app.ask({ cmd: "log", since: logNext });
  logAsking = false;
  if (!answer.ok) return;
  for (const e of list(answer.result.entries)) els.log.appendChild(logLine(e));
  while (els.log.childNodes.length > LOG_LINES) els.log.removeChild(els.log.firstChild);
  if (typeof answer.result.next === "number") logNext = answer.result.next;
  setHidden(els.logEmpty, els.log.childNodes.length > 0);
}

function mountSession(app) {
  const name = h("input", { name: "sessionName", "aria-label": "Session name", autocomplete: "off" });
  const form = h("form", { id: "sessionForm", class: "controls" }, field("Session name", name),
    h("button", { type: "submit", text: "Rename" }));
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    const answer = await app.act({ cmd: "settings", sessionName: name.value.trim() }, form);
    setText(note, answer.ok ? "Other computers see the new name once the engine starts again." : "");
  });
  const note = h("p", { class: "hint" });
  const theme = h("select", { id: "theme", "aria-label": "Theme" });
  choose(theme, [["dark", "Dark"], ["light", "Light"]], document.documentElement.dataset.theme);
  theme.addEventListener("change", async () => {
    const answer = await app.act({ cmd: "face", set: Object.assign({}, app.face, { theme: theme.value }) }, theme);
    if (answer.ok) app.setFace(answer.result);
  });
  const login = toggle("Open Orvane when I log in", async (on, input) => {
    const answer = await app.act({ cmd: "app.loginItem", on }, login.node);
    if (answer.ok) setValue(input, !!answer.result.on);
    else setValue(input, !on);
  });
  const reconnect = toggle("Connect again by itself when a connection is lost", (on) =>
    app.act({ cmd: "settings", autoReconnect: on }, reconnect.node));
  const manage = toggle("Let my other Orvanes manage this one", (on) =>
    app.act({ cmd: "update.set", allowManage: on }, manage.node));
  Object.assign(els, { name, theme, login, reconnect, manage });
  app.ask({ cmd: "app.loginItem" }).then((answer) => {
    if (answer.ok) setValue(login.input, !!answer.result.on);
    else setHidden(login.node, true);
  });
  return panel("This Orvane", form, note, h("div", { class: "controls" }, field("Theme", theme)), login.node, reconnect.node,
    manage.node);
}

function mountLog(app) {
  const format = h("select", { "aria-label": "File format" });
  choose(format, [["csv", "CSV (spreadsheets)"], ["json", "JSON"]], "csv");
  const written = h("p", { class: "hint" });
  const exportButton = (what, text) => {
    const b = button(text, async () => {
      setText(written, "");
      const answer = await app.act({ cmd: "export", what, format: format.value }, b);
      if (answer.ok && answer.result && answer.result.path) setText(written, "Written to " + answer.result.path);
    });
    return b;
  };
  const folder = button("Show the data folder", () => app.act({ cmd: "app.openFolder" }, folder));
  els.log = h("ol", { class: "log" });
  els.logEmpty = h("p", { class: "empty", text: "No MIDI has passed yet." });
  els.logBox = h("details", { class: "log-box" }, h("summary", { text: "MIDI passing through, newest last" }), els.log,
    els.logEmpty);
  els.logBox.addEventListener("toggle", () => pollLog(app));
  return panel("MIDI log and exports",
    h("div", { class: "controls" }, field("Format", format), exportButton("log", "Export the MIDI log"),
      exportButton("alerts", "Export the alerts"), exportButton("traffic", "Export the traffic"), folder),
    written, els.logBox);
}

function mountRaw(app) {
  const which = h("select", { "aria-label": "Record" });
  choose(which, RAW.map(([key, text]) => [key, text]), "state");
  const out = h("pre", { class: "raw", "data-raw": "" });
  const show = button("Show", async () => {
    const found = RAW.find(([key]) => key === which.value);
    const answer = await app.ask(found[2]);
    out.textContent = answer.ok ? JSON.stringify(answer.result, null, 2) : answer.error;
  });
  const copy = button("Copy", async () => {
    try {
      await navigator.clipboard.writeText(out.textContent);
    } catch (e) {
      // Nothing to copy into: the text stays selectable.
    }
  });
  return h("details", { class: "panel diagnostics", "data-raw": "" },
    h("summary", { text: "Diagnostics for support" }),
    h("p", { class: "hint", text: "The engine's own records, as it writes them, for someone helping you." }),
    h("div", { class: "controls" }, field("Record", which), show, copy), out);
}

export default {
  id: "settings",
  title: "Settings",
  css: true,
  mount(section, app) {
    section.classList.add("kit-view");
    els = { section };
    els.about = h("dl", { class: "facts-list" });
    section.append(h("h2", { class: "view-title", text: "Settings" }),
      h("div", { class: "columns" },
        h("div", { class: "column" }, mountSession(app), panel("About", els.about)),
        h("div", { class: "column" }, mountLog(app))),
      mountRaw(app));
    app.ask({ cmd: "app.info" }).then((answer) => {
      if (answer.ok) appInfo = answer.result || {};
      this.update(app.state, app);
    });
    window.setInterval(() => pollLog(app), 1000);
  },
  faceChanged() {
    if (els) setValue(els.theme, document.documentElement.dataset.theme);
  },
  update(state) {
    const engine = (state && state.engine) || {};
    // The name field follows the engine only when the name changed there, so
    // that a name being typed is not put back by the next poll.
    if (engine.name && engine.name !== els.shownName) {
      els.shownName = engine.name;
      setValue(els.name, engine.name);
    }
    setValue(els.reconnect.input, engine.autoReconnect !== false);
    setValue(els.manage.input, !!engine.allowManage);
    // One product, one version: the app's and the engine's are the same unless
    // an update replaced one of them and the other has not started again.
    const versions = appInfo.version && engine.version && appInfo.version !== engine.version ?
      "app " + appInfo.version + ", engine " + engine.version + " (start Orvane again to finish the update)" :
      appInfo.version || engine.version;
    facts(els.about, [
      ["Version", versions],
      ["Engine running since", fmtTime(engine.startedAt)],
      ["Engine starts by the app", appInfo.engineStarts],
      ["The app's data folder", appInfo.dataDir],
      ["The engine's data folder", engine.dataDir],
      ["Computer", engine.computer],
    ]);
  },
};


