// Devices: the engine's hosted devices (pads, lighting deck, DAW controller,
// mixer surface), each with a panel to play it, learning of MIDI controls,
// and its settings as labelled fields.
import { h, button, keyed, fader, setText, setAttr, setProp, setClass, setHidden, setOptions, setValue,
  confirmAction, refusal, fmtDb, fmtPercent, list, words } from "../lib/ui.js";
import { padSendEditor } from "./pad-send.js";

const KINDS = [
  ["panel", "Pads panel", "a grid of pads that send MIDI, OSC, show control or announcements"],
  ["deck", "Lighting deck", "groups, cue stack, playbacks and palettes over Art-Net or sACN"],
  ["daw", "DAW controller", "transport and channel strips of a music program (Mackie Control or HUI)"],
  ["ylume", "Mixer surface", "a mixing console's strips, followed and moved from here and from control surfaces"],
];
const KIND_WORDS = Object.fromEntries(KINDS.map(([k, w]) => [k, w]));
const PAD_TYPES = [["button", "Button (while held)"], ["toggle", "Toggle"], ["pad", "Trigger pad"],
  ["talk", "Talk button"], ["announce", "Announce"], ["label", "Label only"]];
const MOMENTARY = new Set(["button", "talk", "pad"]);
// The sixteen colour indexes of pads and groups.
export const COLOURS = ["#5a5a5a", "#e5533d", "#ee8a30", "#e0b340", "#b8d040", "#6fbf73", "#3fbf9f", "#40b8d0",
  "#4a90e2", "#6e6ee8", "#9a6ee8", "#d06ec8", "#e86e9a", "#c8a07a", "#d8d8d8", "#ffffff"];
// The mixer's layers: the strip kind, the layer's name and the name of one of its strips.
const LAYERS = [["ch", "Channels", "Channel"], ["aux", "Aux inputs", "Aux input"],
  ["fx", "Effects returns", "Effects return"], ["bus", "Buses", "Bus"], ["mtx", "Matrices", "Matrix"],
  ["dca", "DCAs", "DCA"], ["main", "Main", "Main"], ["mono", "Mono", "Mono"]];
const LINK_WORDS = { off: "not linked", connecting: "connecting", connected: "connected", failed: "failed",
  lost: "lost", waiting: "waiting" };

let app = null;
let openId = "";
let openedAt = 0; // a device just added is not in the list asked for before it
let built = ""; // the id and kind the device panel was built for
let panelParts = null;
const el = {};

function devices() {
  const answer = app.records["devices:list"];
  return answer && answer.ok ? list(answer.result) : null;
}

function record() {
  const answer = app.records["devices:one"];
  return answer && answer.ok && answer.result && answer.result.id === openId ? answer.result : null;
}

function set(role, value, control) {
  return app.act({ cmd: "device.set", device: openId, role, value: String(value) }, control);
}

function sets(pairs, control) {
  return app.act({ cmd: "device.set", device: openId, sets: pairs.map(([k, v]) => [k, String(v)]) }, control);
}

// A fader that sends while it moves (at most every 40 ms) and once more when let go.
function sendingFader(attrs, role, scale) {
  const input = fader(Object.assign({ min: 0, max: 100, step: 1 }, attrs));
  let last = 0;
  let timer = 0;
  const sendNow = () => {
    last = Date.now();
    set(role(), (Number(input.value) / 100) * (scale || 1), input);
  };
  input.addEventListener("input", () => {
    clearTimeout(timer);
    if (Date.now() - last > 40) sendNow();
    else timer = setTimeout(sendNow, 40);
  });
  input.addEventListener("change", () => {
    clearTimeout(timer);
    sendNow();
  });
  return input;
}

// A button held down: "1" when pressed, "0" when let go (by pointer or key).
function holdButton(text, role, attrs) {
  const b = button(text, null, attrs);
  let down = false;
  const press = (event) => {
    if (down || b.disabled) return;
    if (event.type === "keydown" && event.key !== " " && event.key !== "Enter") return;
    if (event.type === "keydown") event.preventDefault();
    down = true;
    if (event.pointerId !== undefined) b.setPointerCapture(event.pointerId);
    set(role(), "1", b);
  };
  const release = (event) => {
    if (!down) return;
    if (event.type === "keyup" && event.key !== " " && event.key !== "Enter") return;
    down = false;
    set(role(), "0", b);
  };
  b.addEventListener("pointerdown", press);
  b.addEventListener("pointerup", release);
  b.addEventListener("pointercancel", release);
  b.addEventListener("keydown", press);
  b.addEventListener("keyup", release);
  b.addEventListener("blur", release);
  return b;
}

function labelled(text, control, hint) {
  return h("label", { class: "field-row" }, h("span", { class: "label", text }), control,
    hint ? h("span", { class: "hint", text: hint }) : null);
}

function panel(title, ...children) {
  return h("div", { class: "panel" }, h("h2", { text: title }), ...children);
}

// A panel of strips takes the whole width.
function widePanel(title, ...children) {
  return h("div", { class: "panel wide" }, h("h2", { text: title }), ...children);
}

function levelText(value) {
  return fmtPercent(value);
}

// ---- the list of devices

function makeDevice() {
  const li = h("li", { class: "row device" });
  const open = button("", () => { openId = li._id; draw(); app.poll(); }, { class: "device-open" });
  open.append(h("span", { class: "name" }), h("span", { class: "facts" }));
  const remove = button("Remove", async () => {
    if (await confirmAction("Remove the device “" + li._name + "”? Its settings and mappings go with it.",
      "Remove the device")) app.act({ cmd: "device.remove", device: li._id }, remove);
  });
  li.append(open, h("span", { class: "actions" }, remove));
  li._parts = { open, remove };
  return li;
}

function updateDevice(li, d) {
  li._id = d.id;
  li._name = d.name;
  const [name, facts] = li._parts.open.children;
  setText(name, d.name);
  setText(facts, KIND_WORDS[d.kind] || d.kind);
  setAttr(li._parts.open, "aria-label", "Open " + d.name);
  setAttr(li._parts.remove, "aria-label", "Remove " + d.name);
  setAttr(li, "aria-current", d.id === openId ? "true" : null);
  setClass(li, "current", d.id === openId);
}

// ---- pads

function buildPads(box) {
  const grid = h("div", { class: "pads", role: "group", "aria-label": "Pads" });
  const cols = h("select", { "aria-label": "Columns" });
  const rows = h("select", { "aria-label": "Rows" });
  for (let i = 1; i <= 8; i++) {
    cols.appendChild(new Option(String(i), String(i)));
    rows.appendChild(new Option(String(i), String(i)));
  }
  const resize = () => set("grid", cols.value + "x" + rows.value, rows);
  cols.addEventListener("change", resize);
  rows.addEventListener("change", resize);
  const facts = h("p", { class: "facts" });
  const error = h("p", { class: "refusal" });

  // The pad editor: the pad picked, its fields, saved together.
  const which = h("select", { "aria-label": "Pad to set up" });
  const label = h("input", { "aria-label": "Label", size: 14 });
  const type = h("select", { "aria-label": "Type" }, PAD_TYPES.map(([v, t]) => new Option(t, v)));
  const send = padSendEditor(labelled);
  const colour = h("select", { "aria-label": "Colour" }, COLOURS.map((c, i) => new Option(i ? "Colour " + i : "No colour",
    String(i))));
  const group = h("select", { "aria-label": "Exclusive group" },
    [new Option("None", "0"), ...[1, 2, 3, 4, 5, 6, 7, 8].map((g) => new Option("Group " + g, String(g)))]);
  const editor = h("form", { class: "pad-editor" },
    labelled("Pad", which), labelled("Label", label), labelled("Type", type), labelled("Sends", send.kind), send.rows,
    labelled("Colour", colour), labelled("Only one lit in", group), h("div", { class: "controls" },
      h("button", { type: "submit", text: "Save the pad" })));
  // The fields are checked here, in words; the engine still has the last word.
  editor.noValidate = true;
  const fill = () => {
    const d = record();
    const pad = d && list(d.pads).find((p) => String(p.n) === which.value);
    if (!pad) return;
    label.value = pad.label;
    type.value = pad.type;
    send.set(pad.send);
    colour.value = String(pad.color);
    group.value = String(pad.group);
  };
  // A pad picked is filled in now, and not again by the next poll, which
  // would take back what was typed since.
  which.addEventListener("change", () => {
    const d = record();
    parts.filled = (d && d.id) + ":" + which.value;
    fill();
  });
  editor.addEventListener("submit", (event) => {
    event.preventDefault();
    const fault = send.fault();
    refusal(editor, fault);
    if (fault) {
      send.focusFault();
      return;
    }
    const n = which.value;
    sets([["pad:" + n + ".label", label.value], ["pad:" + n + ".type", type.value], ["pad:" + n + ".send", send.text()],
      ["pad:" + n + ".color", colour.value], ["pad:" + n + ".group", group.value]], editor);
  });
  box.append(
    panel("Pads", grid, h("div", { class: "controls" }, labelled("Grid", cols), h("span", { text: "×" }), rows), facts,
      error),
    panel("Set up a pad", editor));
  const parts = { grid, cols, rows, facts, error, which, fill, filled: "" };
  return parts;
}

function makePad(p) {
  const b = h("button", { type: "button", class: "pad" }, h("span", { class: "label" }), h("span", { class: "count" }));
  b._n = p.n;
  let down = false;
  const role = () => "pad:" + b._n;
  b.addEventListener("pointerdown", (event) => {
    if (!MOMENTARY.has(b._type) || b.disabled) return;
    down = true;
    b.setPointerCapture(event.pointerId);
    set(role(), "1", b);
  });
  const up = () => {
    if (!down) return;
    down = false;
    set(role(), "0", b);
  };
  b.addEventListener("pointerup", up);
  b.addEventListener("pointercancel", up);
  b.addEventListener("keydown", (event) => {
    if ((event.key === " " || event.key === "Enter") && MOMENTARY.has(b._type) && !event.repeat) {
      event.preventDefault();
      down = true;
      set(role(), "1", b);
    }
  });
  b.addEventListener("keyup", (event) => {
    if (event.key === " " || event.key === "Enter") up();
  });
  b.addEventListener("click", () => {
    if (!MOMENTARY.has(b._type) && b._type !== "label") set(role(), "1", b);
  });
  return b;
}

function updatePad(b, p) {
  b._type = p.type;
  setText(b.children[0], p.label || "Pad " + p.n);
  setText(b.children[1], p.type === "label" ? "" : p.count ? String(p.count) : "");
  setAttr(b, "data-color", String(p.color || 0));
  // No colour leaves the stylesheet's: grey, and the accent while lit.
  const colour = p.color ? COLOURS[p.color] : "";
  if (b.style.getPropertyValue("--pad") !== colour) {
    if (colour) b.style.setProperty("--pad", colour);
    else b.style.removeProperty("--pad");
  }
  setAttr(b, "aria-pressed", p.type === "label" ? null : p.on ? "true" : "false");
  setClass(b, "lit", !!p.on);
  setProp(b, "disabled", p.type === "label");
  setAttr(b, "aria-label", (p.label || "Pad " + p.n) + (p.type === "label" ? "" : p.on ? ", lit" : ""));
}

function drawPads(parts, d) {
  const cols = d.cols || 4;
  const columns = "repeat(" + cols + ", minmax(64px, 1fr))";
  if (parts.grid.style.gridTemplateColumns !== columns) parts.grid.style.gridTemplateColumns = columns;
  keyed(parts.grid, list(d.pads), (p) => p.n, makePad, updatePad);
  setValue(parts.cols, String(cols));
  setValue(parts.rows, String(d.rows || 2));
  setText(parts.facts, (d.sent || 0) + " sent");
  setText(parts.error, d.error || "");
  setOptions(parts.which, list(d.pads).map((p) => [String(p.n), p.n + ": " + (p.label || "Pad " + p.n)]));
  const key = d.id + ":" + parts.which.value;
  if (parts.filled !== key) {
    parts.filled = key;
    parts.fill();
  }
}

// ---- lighting deck

function buildDeck(box) {
  const gm = sendingFader({ "aria-label": "Grand master" }, () => "gm");
  const gmValue = h("output", {});
  const blackout = button("Blackout", () => set("blackout", blackout.getAttribute("aria-pressed") === "true" ? "0" : "1",
    blackout), { class: "blackout", "aria-pressed": "false" });
  const groups = h("div", { class: "strips" });
  const cues = h("ol", { class: "deck-cues" });
  const go = button("Go", () => set("go", "1", go), { class: "go-small" });
  const back = button("Back", () => set("back", "1", back));
  const release = button("Release", () => set("release", "1", release));
  const cueName = h("input", { "aria-label": "Name of the new cue", placeholder: "Cue name", size: 14 });
  const record = button("Record a cue", () => set("cue.record", cueName.value, record).then((a) => {
    if (a.ok) cueName.value = "";
  }));
  const stackState = h("p", { class: "facts" });
  const playbacks = h("div", { class: "strips" });
  const bank = h("p", { class: "facts" });
  const bankDown = button("Bank −8", () => set("pb.bank-", "1", bankDown));
  const bankUp = button("Bank +8", () => set("pb.bank+", "1", bankUp));
  const palette = h("div", { class: "palette" });
  const paletteRefusal = h("span", { class: "refusal" });
  const tc = h("p", { class: "timecode" });
  box.append(
    panel("Masters", h("div", { class: "controls" }, labelled("Grand master", gm), gmValue, blackout), tc),
    panel("Cue stack", stackState, h("div", { class: "controls" }, go, back, release, cueName, record), cues),
    panel("Palette", palette, paletteRefusal),
    widePanel("Groups", groups),
    widePanel("Playbacks", h("div", { class: "controls" }, bankDown, bankUp, bank), playbacks));
  return { gm, gmValue, blackout, groups, cues, stackState, playbacks, bank, palette, paletteRefusal, tc };
}

function makeGroup(g) {
  const box = h("div", { class: "strip" });
  const name = h("span", { class: "name" });
  const input = sendingFader({ orient: "vertical", class: "vfader" }, () => "group:" + box._n + ".level");
  const value = h("output", {});
  box.append(value, input, name);
  box._parts = { name, input, value };
  box._n = g.n;
  return box;
}

function updateGroup(box, g) {
  setText(box._parts.name, g.name);
  setAttr(box._parts.input, "aria-label", "Level of " + g.name);
  setValue(box._parts.input, Math.round((g.level || 0) * 100));
  setText(box._parts.value, levelText(g.level));
  setAttr(box, "title", g.count ? g.count + " channels" : "no channels yet");
}

function makePlayback(p) {
  const box = h("div", { class: "strip" });
  const name = h("span", { class: "name" });
  const input = sendingFader({ orient: "vertical", class: "vfader" }, () => "pb:" + box._n + ".level");
  const value = h("output", {});
  const flash = holdButton("Flash", () => "pb:" + box._n + ".flash", { class: "small" });
  box.append(value, input, flash, name);
  box._parts = { name, input, value, flash };
  box._n = p.n;
  return box;
}

function updatePlayback(box, p) {
  const title = "Playback " + p.n + (p.cueName ? ": " + p.cueName : "");
  setText(box._parts.name, p.n + (p.cueName ? " " + p.cueName : ""));
  setAttr(box._parts.input, "aria-label", "Level of playback " + p.n);
  setAttr(box._parts.flash, "aria-label", "Flash " + title);
  setAttr(box._parts.flash, "aria-pressed", p.flash ? "true" : "false");
  setValue(box._parts.input, Math.round((p.level || 0) * 100));
  setText(box._parts.value, levelText(p.level));
}

function makeSwatch(s) {
  const b = h("button", { type: "button", class: "swatch" });
  b.addEventListener("click", () => set("palette.apply", "all|" + b._n, b));
  b._n = s.n;
  return b;
}

function updateSwatch(b, s) {
  setText(b, s.name || "Colour " + s.n);
  const colour = s.color || "transparent";
  if (b.style.getPropertyValue("--swatch") !== colour) b.style.setProperty("--swatch", colour);
  setProp(b, "disabled", !s.color);
  setAttr(b, "aria-label", "Colour every RGB group " + (s.name || s.n));
}

function makeDeckCue() {
  const li = h("li", {});
  const b = button("", () => set("goto", String(li._n), b), { class: "cue-go" });
  b.append(h("span", { class: "n" }), h("span", { class: "name" }), h("span", { class: "facts" }));
  li.append(b);
  li._b = b;
  return li;
}

function updateDeckCue(li, c, current) {
  li._n = c.n;
  const [n, name, facts] = li._b.children;
  setText(n, c.n);
  setText(name, c.name);
  setText(facts, "fade " + c.fade + " s" + (c.tc ? " · at " + c.tc : ""));
  setAttr(li._b, "aria-label", "Go to cue " + c.n + ": " + c.name);
  setAttr(li, "aria-current", c.n === current ? "true" : null);
  setClass(li, "current", c.n === current);
}

function drawDeck(parts, d) {
  setValue(parts.gm, Math.round((d.gm || 0) * 100));
  setText(parts.gmValue, levelText(d.gm));
  setAttr(parts.blackout, "aria-pressed", d.blackout ? "true" : "false");
  setClass(parts.blackout, "on", !!d.blackout);
  keyed(parts.groups, list(d.groups), (g) => g.n, makeGroup, updateGroup);
  keyed(parts.cues, list(d.cues), (c) => c.n, makeDeckCue, (li, c) => updateDeckCue(li, c, d.current));
  const current = list(d.cues).find((c) => c.n === d.current);
  setText(parts.stackState, (current ? "Current cue: " + current.n + " " + current.name : "No cue yet") +
    (d.fading ? " · fading " + Math.round((d.fadeProgress || 0) * 100) + " %" : "") + (d.paused ? " · paused" : "") +
    (list(d.cues).length ? "" : " · record the look on stage as the first cue"));
  keyed(parts.playbacks, list(d.playbacks), (p) => p.n, makePlayback, updatePlayback);
  setText(parts.bank, "Mapped faders control playbacks " + ((d.pbBank || 0) + 1) + " to " + ((d.pbBank || 0) + 8));
  const paletteKey = JSON.stringify(d.palette);
  if (parts.paletteDrawn !== paletteKey) {
    parts.paletteDrawn = paletteKey;
    keyed(parts.palette, list(d.palette), (s) => s.n, makeSwatch, updateSwatch);
  }
  const t = d.tc || {};
  setText(parts.tc, !t.on ? "Timecode is off." : (t.time || "--:--:--:--") + " at " + t.rate + " fps · " +
    (t.locked ? "locked" : "not locked") + (t.next ? " · next cue " + t.next + " at " + t.nextAt : ""));
}

// ---- DAW controller

function buildDaw(box) {
  const state = h("p", { class: "daw-state" });
  const tc = h("p", { class: "timecode" });
  const transport = h("div", { class: "controls transport" });
  const strips = h("div", { class: "strips" });
  const nav = h("div", { class: "controls" });
  box.append(panel("Transport", state, tc, transport, nav), widePanel("Strips", strips));
  return { state, tc, transport, nav, strips };
}

function makeDawButton(item) {
  const b = button(dawWords(item.key), () => set(b._key, "", b), { class: "small" });
  b._key = item.key;
  return b;
}

function updateDawButton(b, item) {
  setAttr(b, "aria-pressed", item.on ? "true" : "false");
}

function makeDawStrip(s) {
  const box = h("div", { class: "strip" });
  const name = h("span", { class: "name" });
  const meter = h("span", { class: "meterbar", role: "meter", "aria-valuemin": 0, "aria-valuemax": 100 }, h("span", {}));
  const input = sendingFader({ orient: "vertical", class: "vfader" }, () => "strip:" + box._n + ".fader");
  const mute = button("M", () => set("strip:" + box._n + ".mute", "", mute), { class: "small mute" });
  const solo = button("S", () => set("strip:" + box._n + ".solo", "", solo), { class: "small solo" });
  const select = button("Sel", () => set("strip:" + box._n + ".select", "", select), { class: "small" });
  box.append(meter, input, h("span", { class: "strip-buttons" }, mute, solo, select), name);
  box._parts = { name, meter, input, mute, solo, select };
  box._n = s.n;
  return box;
}

function updateDawStrip(box, s) {
  const title = s.name || "Strip " + s.n;
  setText(box._parts.name, title);
  setAttr(box._parts.input, "aria-label", "Fader of " + title);
  setValue(box._parts.input, Math.round((s.fader || 0) * 100));
  const width = Math.round(Math.max(0, Math.min(1, s.meter || 0)) * 100) + "%";
  if (box._parts.meter.firstChild.style.width !== width) box._parts.meter.firstChild.style.width = width;
  setAttr(box._parts.meter, "aria-valuenow", Math.round((s.meter || 0) * 100));
  setAttr(box._parts.meter, "aria-label", "Meter of " + title);
  for (const [key, label] of [["mute", "Mute"], ["solo", "Solo"], ["select", "Select"]]) {
    setAttr(box._parts[key], "aria-pressed", s[key] ? "true" : "false");
    setAttr(box._parts[key], "aria-label", label + " " + title);
  }
}

function drawDaw(parts, d) {
  setText(parts.state, d.online ? "The DAW is online" + (d.daw ? ": " + d.daw : "") + "."
    : "No DAW heard yet: route this device to the DAW's " + (d.protocol === "hui" ? "HUI" : "Mackie Control") + " port.");
  setClass(parts.state, "on", !!d.online);
  setText(parts.tc, d.timecode ? "Timecode " + d.timecode : "");
  const buttons = Object.entries(d.buttons || {}).map(([key, on]) => ({ key, on }));
  keyed(parts.transport, buttons.filter((b) => b.key.startsWith("transport.")), (b) => b.key, makeDawButton,
    updateDawButton);
  keyed(parts.nav, buttons.filter((b) => b.key.startsWith("nav.")), (b) => b.key, makeDawButton, updateDawButton);
  keyed(parts.strips, list(d.strip), (s) => s.n, makeDawStrip, updateDawStrip);
}

// ---- mixer surface

function buildMixer(box) {
  const link = h("p", { class: "link-state" });
  const layer = h("select", { "aria-label": "Layer" });
  const bank = h("select", { "aria-label": "Bank" });
  const strips = h("div", { class: "strips" });
  const detail = h("dl", { class: "record detail" });
  const detailTitle = h("h3", {});
  const surfaces = h("ul", { class: "list" });
  const slot = h("select", { "aria-label": "Surface slot" }, [1, 2, 3, 4].map((n) => new Option("Slot " + n, String(n))));
  const model = h("select", { "aria-label": "Surface model" });
  const addSurface = button("Use this surface", () => set("surface:" + slot.value + ".model", model.value, addSurface));
  layer.addEventListener("change", () => { bank.value = "0"; draw(); });
  bank.addEventListener("change", () => draw());
  box.append(
    panel("Console", link),
    widePanel("Strips", h("div", { class: "controls" }, labelled("Layer", layer), labelled("Bank", bank)), strips),
    panel("Selected strip", detailTitle, detail),
    panel("Control surfaces", surfaces, h("div", { class: "controls" }, slot, labelled("Model", model), addSurface)));
  return { link, layer, bank, strips, detail, detailTitle, surfaces, model };
}

function makeMixerStrip(item) {
  const box = h("div", { class: "strip" });
  const name = h("span", { class: "name" });
  const meter = h("span", { class: "meterbar", role: "meter", "aria-valuemin": -90, "aria-valuemax": 0 }, h("span", {}));
  const level = h("output", {});
  const input = sendingFader({ orient: "vertical", class: "vfader" }, () => box._addr + ".fader");
  const mute = button("Mute", () => set(box._addr + ".on", box._on ? "0" : "1", mute), { class: "small mute" });
  const solo = button("Solo", () => set(box._addr + ".solo", box._solo ? "0" : "1", solo), { class: "small solo" });
  const pick = button("Details", () => set("select", box._addr, pick), { class: "small" });
  box.append(level, meter, input, h("span", { class: "strip-buttons" }, mute, solo, pick), name);
  box._parts = { name, meter, level, input, mute, solo, pick };
  return box;
}

function updateMixerStrip(box, item) {
  const s = item.strip;
  box._addr = item.addr;
  box._on = s.on;
  box._solo = s.solo;
  const title = s.name || item.label + " " + s.n;
  setText(box._parts.name, title);
  setAttr(box._parts.input, "aria-label", "Fader of " + title);
  setValue(box._parts.input, Math.round((s.fader || 0) * 100));
  const db = Math.max(-90, Math.min(0, s.meter ?? -90));
  const width = Math.round(((db + 90) / 90) * 100) + "%";
  if (box._parts.meter.firstChild.style.width !== width) box._parts.meter.firstChild.style.width = width;
  setClass(box._parts.meter, "hot", db > -6);
  setAttr(box._parts.meter, "aria-valuenow", Math.round(db));
  setAttr(box._parts.meter, "aria-label", "Meter of " + title + ": " + fmtDb(s.meter));
  setText(box._parts.level, fmtPercent(s.fader));
  setAttr(box._parts.mute, "aria-pressed", s.on ? "false" : "true");
  setAttr(box._parts.solo, "aria-pressed", s.solo ? "true" : "false");
  setAttr(box._parts.mute, "aria-label", "Mute " + title);
  setAttr(box._parts.solo, "aria-label", "Solo " + title);
  setAttr(box._parts.pick, "aria-label", "Details of " + title);
  setClass(box, "selected", !!item.selected);
}

function onOffWord(v) {
  return v ? "on" : "off";
}

function detailFacts(x) {
  return [
    ["EQ", onOffWord(x.eqOn) + (x.bands ? ", " + x.bands + " bands" : "")],
    ["Low cut", onOffWord(x.hpOn) + (x.hpHz ? " at " + Math.round(x.hpHz) + " Hz" : "")],
    ["Gate", onOffWord(x.gateOn) + (x.gateOn ? ", threshold " + fmtDb(x.gateDb) : "")],
    ["Compressor", onOffWord(x.dynOn) + (x.dynOn ? ", threshold " + fmtDb(x.dynDb) + ", ratio " + x.ratio + ":1, attack " +
      x.attMs + " ms, release " + Math.round(x.relMs) + " ms" : "")],
    ["Make-up gain", fmtDb(x.mgDb)],
  ];
}

function drawMixer(parts, d) {
  const t = d.target || {};
  const state = LINK_WORDS[t.status] || t.status || "not linked";
  const console = t.profile && t.profile !== "none" ? t.model || t.profile : "no console chosen";
  setText(parts.link, "Console: " + console + (t.host ? " at " + t.host + (t.port ? ":" + t.port : "") : "") + " · " +
    state + (t.total ? " · " + (t.synced || 0) + " of " + t.total + " values known" : "") +
    (t.detail ? " · " + t.detail : ""));
  const stripsOf = d.strips || {};
  const layers = LAYERS.filter(([k]) => list(stripsOf[k]).length);
  setOptions(parts.layer, layers);
  if (!parts.layer.value && layers.length) parts.layer.value = layers[0][0];
  const layer = parts.layer.value;
  const all = list(stripsOf[layer]);
  const banks = [];
  for (let i = 0; i < all.length; i += 8) banks.push([String(i / 8), (i + 1) + "–" + Math.min(all.length, i + 8)]);
  setOptions(parts.bank, banks);
  const from = Number(parts.bank.value || 0) * 8;
  const label = stripWord(layer);
  keyed(parts.strips, all.slice(from, from + 8).map((s) => ({ strip: s, addr: layer + ":" + s.n, label,
    selected: d.selected === layer + ":" + s.n })), (i) => i.addr, makeMixerStrip, updateMixerStrip);

  const x = d.detail || {};
  setText(parts.detailTitle, x.strip ? stripName(d, x.strip) : "No strip selected");
  keyed(parts.detail, detailFacts(x).flatMap(([k, v]) => [{ k: k + ":dt", t: k, tag: "dt" }, { k: k + ":dd", t: v, tag: "dd" }]),
    (i) => i.k, (i) => h(i.tag, {}), (node, i) => setText(node, i.t));

  keyed(parts.surfaces, list((d.control || {}).surfaces), (s) => s.n, () => {
    const li = h("li", { class: "row" });
    li.append(h("span", { class: "name" }), h("span", { class: "facts" }));
    const remove = button("Stop using", async () => {
      if (await confirmAction("Stop using the surface in slot " + li._n + "?", "Stop using it"))
        set("surface:" + li._n + ".model", "", remove);
    });
    li.append(remove);
    return li;
  }, (li, s) => {
    li._n = s.n;
    setText(li.children[0], "Slot " + s.n + ": " + modelName(s.model));
    setText(li.children[1], s.strips + " strips from " + (s.offset + 1) + (s.motor ? " · motor faders" : ""));
  });
  setOptions(parts.model, surfaceModels());
}

// One strip of a layer in words ("Bus"), a kind nobody listed yet as its key in words.
function stripWord(layer) {
  const known = LAYERS.find(([k]) => k === layer);
  return known ? known[2] : words(layer);
}

function stripName(d, addr) {
  const [layer, n = "1"] = addr.split(":");
  const s = list((d.strips || {})[layer]).find((x) => String(x.n) === n);
  const label = stripWord(layer);
  // The main and mono strips are one of a kind: no number.
  const title = layer === "main" || layer === "mono" ? label : label + " " + n;
  return s && s.name ? s.name + " (" + title + ")" : title;
}

function catalog() {
  const answer = app.records["devices:catalog"];
  return answer && answer.ok ? answer.result || {} : {};
}

function surfaceModels() {
  return list(catalog().controllers).map((c) => [c.id, (c.maker ? c.maker + " " : "") + c.name]);
}

function modelName(id) {
  const found = list(catalog().controllers).find((c) => c.id === id);
  return found ? (found.maker ? found.maker + " " : "") + found.name : id;
}

// ---- the roles of a device's controls in words

// The DAW controller names its buttons and strip controls by their keys
// ("transport.rec", "strip 3 vpot"); a person reads these.
const DAW_WORDS = {
  "transport.play": "Play", "transport.stop": "Stop", "transport.rec": "Record", "transport.rew": "Rewind",
  "transport.ff": "Fast forward", "transport.loop": "Loop", "transport.click": "Click", "transport.undo": "Undo",
  "transport.save": "Save", "transport.nudge": "Nudge", "transport.marker": "Marker", "transport.scrub": "Scrub",
  "transport.shuttle": "Shuttle", "transport.rtz": "Return to zero", "transport.end": "Go to the end",
  "transport.flip": "Flip", "transport.shift": "Shift", "nav.bank-": "Previous bank", "nav.bank+": "Next bank",
  "nav.channel-": "Previous channel", "nav.channel+": "Next channel", "nav.up": "Up", "nav.down": "Down",
  "nav.left": "Left", "nav.right": "Right", "nav.zoom": "Zoom", jog: "Jog wheel", "jog.mode": "Jog mode",
  shuttle: "Shuttle speed", scrub: "Scrub", "marker.add": "Add a marker", "marker.prev": "Previous marker",
  "marker.next": "Next marker",
};
const DAW_STRIP_WORDS = { fader: "Fader of strip #", touch: "Fader touch of strip #", mute: "Mute of strip #",
  solo: "Solo of strip #", arm: "Record arm of strip #", select: "Select strip #", vpot: "V-Pot of strip #",
  vpush: "V-Pot push of strip #", name: "Name of strip #" };

// A key nobody listed yet still reads as words: its last part, a trailing
// "+" or "-" as up or down.
function keyWords(key) {
  const last = String(key).replace(/^[a-z]+\./, "").replace(/\+$/, " up").replace(/-$/, " down");
  return words(last.replace(/[:@]+/g, " "));
}

function dawWords(role) {
  if (DAW_WORDS[role]) return DAW_WORDS[role];
  let m = /^strip:(\d+)\.(.+)$/.exec(role);
  if (m) return (DAW_STRIP_WORDS[m[2]] || keyWords(m[2]) + " of strip #").replace("#", m[1]);
  m = /^marker:(\d+)(\.name)?$/.exec(role);
  if (m) return m[2] ? "Name of marker " + m[1] : "Marker " + m[1];
  return keyWords(role);
}

// The mixer surface's strip values and a few of its actions.
const MIXER_VALUE_WORDS = { fader: "Fader", on: "On", mute: "Mute", pan: "Pan", solo: "Solo", name: "Name",
  color: "Colour", source: "Source", "eq.on": "EQ", "hp.on": "Low cut", "hp.f": "Low cut frequency", "gate.on": "Gate",
  "gate.thr": "Gate threshold", "dyn.on": "Compressor", "dyn.thr": "Compressor threshold", "dyn.ratio": "Compressor ratio",
  "dyn.attack": "Compressor attack", "dyn.release": "Compressor release", "dyn.gain": "Make-up gain",
  dcas: "DCA assignment", mgs: "Mute groups" };
const MIXER_ACTION_WORDS = { "bank+": "Next bank", "bank-": "Previous bank", "bank1+": "Next strip",
  "bank1-": "Previous strip", "view+": "Next layer", "view-": "Previous layer", "scene+": "Next scene",
  "scene-": "Previous scene", "solo.clear": "Clear every solo", "talk.a": "Talkback A", "talk.b": "Talkback B",
  "mon.dim": "Dim the monitors", "mon.mono": "Monitors in mono", "mon.level": "Monitor level" };
const BAND_WORDS = { type: "type", f: "frequency", g: "gain", q: "width" };

function mixerValueWords(value) {
  if (MIXER_VALUE_WORDS[value]) return MIXER_VALUE_WORDS[value];
  let m = /^send:(\d+)$/.exec(value);
  if (m) return "Send to bus " + m[1];
  m = /^eq:(\d+)\.(type|f|g|q)$/.exec(value);
  if (m) return "EQ band " + m[1] + " " + BAND_WORDS[m[2]];
  return keyWords(value);
}

function mixerWords(d, role) {
  if (MIXER_ACTION_WORDS[role]) return MIXER_ACTION_WORDS[role];
  let m = /^sel\.(.+)$/.exec(role);
  if (m) return mixerValueWords(m[1]) + " of the selected strip";
  m = /^select:(.+)$/.exec(role);
  if (m) return "Select " + stripName(d, m[1]);
  m = /^scene:(\d+)$/.exec(role);
  if (m) return "Scene " + m[1];
  m = /^([a-z]+(?::\d+)?)\.(.+)$/.exec(role);
  if (m && LAYERS.some(([k]) => k === m[1].split(":")[0])) return mixerValueWords(m[2]) + " of " + stripName(d, m[1]);
  return keyWords(role);
}

// A role of any device in words: the engine's own label where it is words
// already (pads, the lighting deck).
function roleWords(d, role, label) {
  if (d.kind === "daw") return dawWords(role);
  if (d.kind === "ylume") return mixerWords(d, role);
  return label || keyWords(role);
}

// ---- learning: a control of the device, then the next MIDI message binds it

// A MIDI control as the engine writes it ("cc 1 7", "note 2 60") in words.
const CONTROL_WORDS = { cc: "Controller", note: "Note", pc: "Program", pb: "Pitch bend", at: "Aftertouch",
  nrpn: "NRPN", rpn: "RPN" };
function controlText(text) {
  const [kind, channel, number] = String(text).split(/\s+/);
  if (!CONTROL_WORDS[kind]) return String(text);
  return CONTROL_WORDS[kind] + (number !== undefined ? " " + number : "") + (channel ? ", channel " + channel : "");
}

function buildLearning(box) {
  const state = h("p", { class: "facts", role: "status" });
  const stop = button("Stop learning", () => set("learn", "", stop));
  const scope = h("p", { class: "facts" });
  const roles = h("ul", { class: "list learn-list" });
  const mappings = h("ul", { class: "list" });
  box.append(panel("Learn MIDI controls", state, stop, scope, roles), panel("Mappings", mappings));
  return { state, stop, scope, roles, mappings };
}

// The mixer surface offers no list of its own: it maps any strip value, so
// the strips shown above are offered, with what a control usually moves.
function mixerLearnable(d) {
  const parts = panelParts && panelParts.play;
  if (!parts || !parts.layer) return [];
  const layer = parts.layer.value;
  const from = Number(parts.bank.value || 0) * 8;
  const out = [];
  for (const s of list((d.strips || {})[layer]).slice(from, from + 8)) {
    const strip = layer === "main" || layer === "mono" ? layer : layer + ":" + s.n;
    for (const value of ["fader", "mute", "solo", "pan"]) {
      if (value === "pan" && layer === "dca") continue; // a DCA has no pan
      out.push([strip + "." + value, ""]);
    }
  }
  return out;
}

function drawLearning(parts, d) {
  const control = d.control || {};
  const answer = app.records["devices:mappable"];
  const mappable = d.kind === "ylume" ? mixerLearnable(d) : answer && answer.ok ? list(answer.result) : [];
  const labelOf = Object.fromEntries(mappable.map(([role, label]) => [role, label]));
  const said = (role) => roleWords(d, role, labelOf[role]);
  const items = mappable.map(([role]) => ({ role, label: said(role) }));
  const named = list(control.mappings).map((m) => said(m.role));
  const key = JSON.stringify([d.id, control.learn && said(control.learn), control.last, control.mappings, items, named]);
  if (parts.drawn === key) return;
  parts.drawn = key;
  setText(parts.state, control.learn
    ? "Move a control on your MIDI device to bind it to “" + said(control.learn) + "”."
    : mappable.length ? "Press Learn beside a control, then move a knob, fader or key." +
      (control.last ? " Last heard: " + controlText(control.last) + "." : "")
    : "This device has no controls to learn yet." + (control.last ? " Last heard: " + controlText(control.last) + "." : ""));
  setHidden(parts.stop, !control.learn);
  setText(parts.scope, d.kind === "ylume" ? "The strips shown above: choose another layer or bank there to learn theirs."
    : "");
  setHidden(parts.scope, d.kind !== "ylume");
  keyed(parts.roles, items, (m) => m.role, () => {
    const li = h("li", { class: "row" });
    const learn = button("Learn", () => set("learn", li._role, learn), { class: "small" });
    li.append(h("span", { class: "name" }), learn);
    li._learn = learn;
    return li;
  }, (li, m) => {
    li._role = m.role;
    setText(li.children[0], m.label);
    setAttr(li._learn, "aria-label", "Learn a control for " + m.label);
    setAttr(li._learn, "aria-pressed", control.learn === m.role ? "true" : "false");
  });
  keyed(parts.mappings, list(control.mappings), (m) => m.control + "|" + m.role, () => {
    const li = h("li", { class: "row" });
    const remove = button("Remove", async () => {
      if (await confirmAction("Remove the mapping of " + controlText(li._control) + "?", "Remove the mapping"))
        set("map.remove", li._control, remove);
    }, { class: "small" });
    li.append(h("span", { class: "name" }), h("span", { class: "facts" }), remove);
    return li;
  }, (li, m) => {
    li._control = m.control;
    setText(li.children[0], controlText(m.control) + " → " + said(m.role));
    setText(li.children[1], m.mode ? words(m.mode) : "");
  });
  if (!list(control.mappings).length && !parts.mappings.children.length) setText(parts.mappings, "");
}

// ---- settings as labelled fields

const SETTINGS = {
  deck: [
    ["universes", "Universes", "number", { min: 1, max: 4 }],
    ["fade.default", "Default fade (s)", "number", { min: 0, step: 0.1 }],
    ["artnet.on", "Art-Net output", "switch"],
    ["artnet.host", "Art-Net to", "text"],
    ["sacn.on", "sACN output", "switch"],
    ["tc.on", "Follow timecode", "switch"],
    ["tc.rate", "Timecode rate", "select", [["24", "24 fps"], ["25", "25 fps"], ["29.97", "29.97 fps drop frame"],
      ["30", "30 fps"]]],
    ["msc.on", "Answer MIDI Show Control", "switch"],
    ["msc.id", "Show control device id", "number", { min: 0, max: 127 }],
  ],
  daw: [
    ["protocol", "Protocol", "select", [["mackie", "Mackie Control"], ["hui", "HUI"]]],
    ["strips", "Strips", "select", [["8", "8"], ["16", "16"]]],
  ],
  ylume: [
    ["target.profile", "Console", "console"],
    ["target.host", "Console address", "text"],
    ["target.port", "Port (0 for the usual)", "number", { min: 0, max: 65535 }],
    ["target.midich", "MIDI channel", "number", { min: 1, max: 16 }],
    ["control.mackie", "Mackie Control surface", "switch"],
    ["control.follow", "Surfaces follow the selected strip", "switch"],
  ],
  panel: [],
};

function valueOf(d, key) {
  switch (key) {
    case "universes": return d.universes;
    case "fade.default": return d.defaultFade;
    case "artnet.on": return (d.artnet || {}).on;
    case "artnet.host": return (d.artnet || {}).host;
    case "sacn.on": return (d.sacn || {}).on;
    case "tc.on": return (d.tc || {}).on;
    case "tc.rate": return (d.tc || {}).rate;
    case "msc.on": return (d.msc || {}).on;
    case "msc.id": return (d.msc || {}).id;
    case "protocol": return d.protocol;
    case "strips": return String(d.strips);
    case "target.profile": return (d.target || {}).profile;
    case "target.host": return (d.target || {}).host;
    case "target.port": return (d.target || {}).port;
    case "target.midich": return (d.target || {}).midich;
    case "control.mackie": return (d.control || {}).mackie;
    case "control.follow": return (d.control || {}).follow;
    default: return "";
  }
}

function buildSettings(box, kind) {
  const name = h("input", { size: 24 });
  const fields = [["name", name]];
  const rows = [labelled("Name", name)];
  for (const [key, text, type, extra] of SETTINGS[kind] || []) {
    let control;
    if (type === "switch") control = h("input", { type: "checkbox" });
    else if (type === "select") control = h("select", {}, extra.map(([v, t]) => new Option(t, v)));
    else if (type === "console") control = h("select", {});
    else control = h("input", Object.assign({ type: type === "number" ? "number" : "text", size: 16 }, extra || {}));
    control._type = type;
    fields.push([key, control]);
    rows.push(labelled(text, control));
  }
  const form = h("form", { class: "settings-form" }, rows, h("div", { class: "controls" },
    h("button", { type: "submit", text: "Save the settings" })));
  form.addEventListener("input", () => { form._dirty = true; });
  form.addEventListener("change", () => { form._dirty = true; });
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    const d = record() || {};
    const changed = [];
    for (const [key, control] of fields) {
      const value = control.type === "checkbox" ? (control.checked ? "1" : "0") : control.value;
      const now = key === "name" ? d.name : valueOf(d, key);
      const was = typeof now === "boolean" ? (now ? "1" : "0") : String(now ?? "");
      if (value !== was) changed.push([key, value]);
    }
    if (!changed.length) return;
    const answer = await sets(changed, form);
    if (answer.ok) form._dirty = false;
  });
  box.append(panel("Settings", form));
  return { form, fields };
}

function drawSettings(parts, d) {
  if (parts.form._dirty) return;
  const key = JSON.stringify([d.name, d.kind === "deck" ? [d.universes, d.defaultFade, d.artnet, d.sacn, d.msc,
    (d.tc || {}).on, (d.tc || {}).rate] : d.kind === "ylume" ? [d.target, (d.control || {}).mackie,
    (d.control || {}).follow] : [d.protocol, d.strips], app.records["devices:catalog"] ? 1 : 0]);
  if (parts.drawn === key) return;
  parts.drawn = key;
  for (const [key, control] of parts.fields) {
    if (control._type === "console")
      setOptions(control, [["none", "None"], ...consoleProfiles()]);
    setValue(control, key === "name" ? d.name : valueOf(d, key));
  }
}

function consoleProfiles() {
  const seen = new Set();
  const out = [];
  for (const m of list(catalog().mixers)) {
    if (m.kind !== "ylume" || !m.profile || seen.has(m.profile)) continue;
    seen.add(m.profile);
    out.push([m.profile, (m.maker ? m.maker + " " : "") + m.name]);
  }
  return out;
}

// ---- the view

function buildPanel(d) {
  built = d.id + ":" + d.kind;
  el.device.replaceChildren();
  const play = h("div", { class: "device-play" });
  const learn = h("div", { class: "device-learn" });
  const settings = h("div", { class: "device-settings" });
  el.deviceTitle = h("h2", {});
  el.device.append(h("div", { class: "panel device-head" }, el.deviceTitle), play, h("div", { class: "two" }, learn,
    settings));
  const builders = { panel: buildPads, deck: buildDeck, daw: buildDaw, ylume: buildMixer };
  panelParts = {
    kind: d.kind,
    play: builders[d.kind] ? builders[d.kind](play) : null,
    learn: buildLearning(learn),
    settings: buildSettings(settings, d.kind),
  };
}

function draw() {
  const all = devices();
  if (all === null) return;
  keyed(el.list, all, (d) => d.id, makeDevice, updateDevice);
  setHidden(el.empty, all.length > 0);
  if (!all.some((d) => d.id === openId) && Date.now() - openedAt > 3000) openId = all.length ? all[0].id : "";
  setHidden(el.device, !openId);
  const d = record();
  if (!d) return;
  if (built !== d.id + ":" + d.kind) buildPanel(d);
  setText(el.deviceTitle, d.name + " · " + (KIND_WORDS[d.kind] || d.kind));
  const drawers = { panel: drawPads, deck: drawDeck, daw: drawDaw, ylume: drawMixer };
  if (drawers[d.kind]) drawers[d.kind](panelParts.play, d);
  drawLearning(panelParts.learn, d);
  drawSettings(panelParts.settings, d);
}

function mount(section, theApp) {
  app = theApp;
  el.list = h("ul", { class: "list devices" });
  el.empty = h("p", { class: "empty", text: "No devices hosted yet: add one below." });
  el.kind = h("select", { "aria-label": "Kind of device" }, KINDS.map(([k, w]) => new Option(w, k)));
  el.kindLine = h("span", { class: "facts" });
  const line = () => setText(el.kindLine, (KINDS.find(([k]) => k === el.kind.value) || [])[2] || "");
  el.kind.addEventListener("change", line);
  line();
  el.name = h("input", { "aria-label": "Name of the new device", placeholder: "Name (optional)", size: 18 });
  const add = h("form", { class: "controls add-device" }, h("label", { class: "field" }, "Add a ", el.kind), el.name,
    h("button", { type: "submit", text: "Add the device" }), el.kindLine);
  add.addEventListener("submit", async (event) => {
    event.preventDefault();
    const answer = await app.act({ cmd: "device.add", kind: el.kind.value, name: el.name.value }, add);
    if (answer.ok) {
      openId = answer.result.id;
      openedAt = Date.now();
      el.name.value = "";
      app.poll();
    } else if (/kind/i.test(answer.error || "")) {
      refusal(add, answer.error + " The kinds are: " + KINDS.map(([, w]) => w.toLowerCase()).join(", ") + ".");
    }
  });
  el.device = h("div", { class: "device-panel" });
  section.append(h("div", { class: "panel" }, h("h2", { text: "Hosted devices" }), el.list, el.empty, add), el.device);
}

export default {
  id: "devices",
  title: "Devices",
  css: true,
  records: () => {
    const wanted = [
      { key: "devices:list", req: { cmd: "devices" }, everyMs: 1000 },
      { key: "devices:catalog", req: { cmd: "catalog" }, everyMs: 600000 },
    ];
    if (openId) {
      wanted.push({ key: "devices:one", req: { cmd: "device", device: openId }, everyMs: 300 });
      wanted.push({ key: "devices:mappable:" + openId, req: { cmd: "device.mappable", device: openId }, everyMs: 5000 });
    }
    return wanted;
  },
  mount,
  update: () => {
    const m = app.records["devices:mappable:" + openId];
    if (m) app.records["devices:mappable"] = m;
    draw();
  },
  open: (id) => {
    if (id) {
      openId = id;
      openedAt = Date.now();
    }
  },
};
