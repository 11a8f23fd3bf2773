// Peers: the computers this Orvane holds sessions with, those found on the
// network, the routes between endpoints with their rules in words, presets
// and the newest alerts.
import { panel, field, toggle, choose, stateWords, h, keyed, setText, setProp, setHidden, setValue, setClass } from "./kit.js";
import { button, confirmAction, fmtMs, fmtTime, list, setAttr } from "../lib/ui.js";

const NEWEST_ALERTS = 20;
const NOTES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"];
export function noteName(n) {
  return n >= 0 && n <= 127 ? NOTES[n % 12] + (Math.floor(n / 12) - 1) : "";
}

const TYPES = [[0x001, "Notes"], [0x002, "Controllers"], [0x004, "Program changes"], [0x008, "Pitch bend"],
  [0x010, "Channel pressure"], [0x020, "Poly pressure"], [0x040, "SysEx"], [0x080, "Clock"],
  [0x100, "Start and stop"], [0x200, "Active sensing"], [0x400, "Other system messages"], [0x800, "Reset"]];
const CURVES = [["linear", "Straight"], ["soft", "Soft (quiet notes louder)"], ["hard", "Hard (quiet notes quieter)"],
  ["fixed", "Fixed (every note the same)"]];
const TICKS = [[96, "One bar of 4/4 · 96 ticks"], [48, "Half note · 48 ticks"], [24, "Beat · 24 ticks"],
  [12, "Eighth note · 12 ticks"], [6, "Sixteenth note · 6 ticks"], [3, "Thirty-second note · 3 ticks"]];

// Every rule kind in words, with its fields labelled and their units.
// Field types: "int" (a number), "note" (0-127 with its name), "cc" (a
// controller or any/same), "types" and "channels" (ticks), "flag", "map",
// "choice", "text", "float".
export const RULES = [
  { kind: "transpose", name: "Transpose", fields: [
    { key: "amount", label: "Shift by", unit: "semitones", type: "int", min: -127, max: 127, def: 12 },
    { key: "lo", label: "Lowest note", type: "note", def: 0 },
    { key: "hi", label: "Highest note", type: "note", def: 127 }] },
  { kind: "channelMap", name: "Change channels", fields: [{ key: "map", label: "Channel", type: "map" }] },
  { kind: "noteRange", name: "Keep only notes in a range", fields: [
    { key: "lo", label: "Lowest note", type: "note", def: 36 },
    { key: "hi", label: "Highest note", type: "note", def: 96 }] },
  { kind: "velocityCurve", name: "Velocity curve", fields: [
    { key: "curve", label: "Curve", type: "choice", choices: CURVES, def: "soft" },
    { key: "amount", label: "Strength", unit: "%", type: "int", min: 0, max: 127, def: 50 },
    { key: "outLo", label: "Softest velocity", type: "int", min: 1, max: 127, def: 1 },
    { key: "outHi", label: "Loudest velocity", type: "int", min: 1, max: 127, def: 127 }] },
  { kind: "ccRemap", name: "Change a controller", fields: [
    { key: "ccFrom", label: "Controller", type: "cc", any: "Any controller", def: -1 },
    { key: "ccTo", label: "Becomes controller", type: "cc", any: "The same one", def: -1 },
    { key: "inLo", label: "Values in from", type: "int", min: 0, max: 127, def: 0 },
    { key: "inHi", label: "to", type: "int", min: 0, max: 127, def: 127 },
    { key: "outLo", label: "Values out from", type: "int", min: 0, max: 127, def: 0 },
    { key: "outHi", label: "to", type: "int", min: 0, max: 127, def: 127 }] },
  { kind: "delay", name: "Delay", fields: [
    { key: "amount", label: "Delay by", unit: "ms", type: "int", min: 0, max: 5000, def: 100 }] },
  { kind: "quantise", name: "Quantise to the clock", fields: [
    { key: "amount", label: "Step", type: "choice", choices: TICKS, def: 24, number: true },
    { key: "types", label: "Messages", type: "types", def: 0x001 }] },
  { kind: "allow", name: "Let through only", fields: [
    { key: "types", label: "Messages", type: "types", def: 0xfff },
    { key: "channels", label: "Channels", type: "channels", def: 0xffff }] },
  { kind: "block", name: "Block", fields: [
    { key: "types", label: "Messages", type: "types", def: 0 },
    { key: "channels", label: "Channels", type: "channels", def: 0xffff }] },
  { kind: "filter", name: "Filter out clock, sensing or SysEx", fields: [
    { key: "clock", label: "Clock and start/stop", type: "flag", def: true },
    { key: "sense", label: "Active sensing", type: "flag", def: true },
    { key: "sysex", label: "SysEx", type: "flag", def: false },
    { key: "filterChannels", label: "Channels let through", type: "channels", def: 0xffff }] },
  { kind: "toOsc", name: "Send as OSC", fields: [
    { key: "text", label: "OSC address", type: "text", def: "/midi", placeholder: "/fader/1" },
    { key: "fLo", label: "Values from", type: "float", def: 0 },
    { key: "fHi", label: "to", type: "float", def: 1 }] },
  { kind: "passThrough", name: "Pass everything unchanged", fields: [] },
];
const RULE_BY_KIND = new Map(RULES.map((r) => [r.kind, r]));

let els = null;

// ---- endpoints in words

const GROUPS = [
  ["peer", "Peers over the network"], ["port", "This computer's ports for peers"], ["in", "MIDI inputs"],
  ["out", "MIDI outputs"], ["dev", "Hosted devices"], ["m2", "Network MIDI 2.0"], ["ble", "Bluetooth MIDI"],
  ["net", "ipMIDI and OSC"], ["other", "Other"],
];
function groupOf(e) {
  const prefix = String(e.id).split(":")[0];
  if (prefix === "peer") return "peer";
  if (prefix === "port" || prefix === "tport") return "port";
  if (prefix === "midiin") return "in";
  if (prefix === "midiout") return "out";
  if (prefix === "dev") return "dev";
  if (prefix === "m2") return "m2";
  if (prefix === "ble") return "ble";
  if (prefix === "ipmidi" || prefix === "osc") return "net";
  return "other";
}

// Names for every endpoint: two with one name are told apart by the peer's
// address, or else by a count.
function endpointNames(endpoints, peers) {
  const byId = new Map(list(peers).map((p) => [p.id, p]));
  const names = new Map();
  const seen = new Map();
  for (const e of list(endpoints)) {
    if (!e || !e.id) continue;
    const base = e.name || e.id;
    seen.set(base, (seen.get(base) || 0) + 1);
  }
  const counts = new Map();
  for (const e of list(endpoints)) {
    if (!e || !e.id) continue;
    const base = e.name || e.id;
    let name = base;
    if (seen.get(base) > 1) {
      const peer = byId.get(e.peerId);
      if (peer && peer.address) name = base + " (" + peer.address + ":" + peer.port + ")";
      else {
        counts.set(base, (counts.get(base) || 0) + 1);
        name = base + " (" + counts.get(base) + ")";
      }
    }
    names.set(e.id, name);
  }
  return names;
}

function endpointChoices(endpoints, names, direction) {
  const groups = new Map(GROUPS.map(([g]) => [g, []]));
  for (const e of list(endpoints)) {
    if (!e || !e.id) continue;
    const g = groupOf(e);
    if ((direction === "from" && g === "out") || (direction === "to" && g === "in")) continue;
    groups.get(g).push(e);
  }
  return GROUPS.filter(([g]) => groups.get(g).length).map(([g, label]) => [label, groups.get(g)
    .map((e) => [e.id, names.get(e.id)])]);
}

// A <select> with option groups, rebuilt only when the choices change.
function setGroupedOptions(select, groups) {
  const key = JSON.stringify(groups);
  if (select._options === key) return;
  select._options = key;
  const chosen = select.value;
  select.replaceChildren(...groups.map(([label, pairs]) => h("optgroup", { label },
    ...pairs.map(([value, text]) => new Option(text, value)))));
  if (groups.some(([, pairs]) => pairs.some(([v]) => v === chosen))) select.value = chosen;
}

// ---- the rule editor

function ticks(values, def, labelOf) {
  const box = h("span", { class: "ticks" });
  for (const [bit, text] of values) {
    const t = toggle(labelOf ? labelOf(text) : text);
    t.input.dataset.bit = bit;
    t.input.checked = (def & bit) !== 0;
    box.appendChild(t.node);
  }
  box._value = () => Array.from(box.querySelectorAll("input")).reduce((mask, i) => i.checked ? mask | Number(i.dataset.bit) : mask, 0);
  box._set = (mask) => {
    for (const i of box.querySelectorAll("input")) i.checked = (mask & Number(i.dataset.bit)) !== 0;
  };
  return box;
}

const CHANNELS = Array.from({ length: 16 }, (_, i) => [1 << i, String(i + 1)]);

function fieldControl(f) {
  let control;
  if (f.type === "types") control = ticks(TYPES, f.def);
  else if (f.type === "channels") control = ticks(CHANNELS, f.def);
  else if (f.type === "flag") {
    const t = toggle(f.label);
    t.input.checked = !!f.def;
    t.node._value = () => t.input.checked;
    t.node._set = (v) => { t.input.checked = !!v; };
    t.node.dataset.key = f.key;
    t.input.name = f.key;
    return t.node;
  } else if (f.type === "map") {
    control = h("span", { class: "map" });
    const selects = [];
    for (let i = 0; i < 16; i++) {
      const s = h("select", { "aria-label": "Channel " + (i + 1) + " goes to" });
      for (let j = 0; j < 16; j++) s.appendChild(new Option(String(j + 1), String(j)));
      s.value = String(i);
      selects.push(s);
      control.appendChild(h("label", { class: "map-entry" }, h("span", { class: "label", text: (i + 1) + " →" }), s));
    }
    control._value = () => selects.map((s) => Number(s.value));
    control._set = (map) => selects.forEach((s, i) => { s.value = String(Array.isArray(map) ? map[i] & 15 : i); });
  } else if (f.type === "choice") {
    control = h("select", { "aria-label": f.label });
    choose(control, f.choices, f.def);
    control._value = () => f.number ? Number(control.value) : control.value;
    control._set = (v) => choose(control, f.choices, v);
  } else if (f.type === "cc") {
    control = h("select", { "aria-label": f.label });
    choose(control, [[-1, f.any]].concat(Array.from({ length: 128 }, (_, i) => [i, "CC " + i])), f.def);
    control._value = () => Number(control.value);
    control._set = (v) => { control.value = String(v); };
  } else {
    control = h("input", { "aria-label": f.label, placeholder: f.placeholder || "" });
    if (f.type === "text") control.size = 16;
    else {
      control.type = "number";
      control.className = "number";
      if (f.min !== undefined) control.min = f.min;
      if (f.max !== undefined) control.max = f.max;
      if (f.type === "note") Object.assign(control, { min: 0, max: 127 });
      if (f.type === "float") control.step = "any";
    }
    control.value = String(f.def);
    control._value = () => f.type === "text" ? control.value : control.value === "" ? NaN : Number(control.value);
    control._set = (v) => { control.value = v === undefined || v === null ? "" : String(v); };
  }
  control.dataset.key = f.key;
  if (control.tagName === "INPUT" || control.tagName === "SELECT") control.name = f.key;
  const unit = f.type === "note" ? h("span", { class: "unit" }) : null;
  if (unit) {
    const name = () => setText(unit, noteName(Number(control.value)) || "note 0-127");
    control.addEventListener("input", name);
    control._named = name;
    name();
  }
  const wide = f.type === "types" || f.type === "channels" || f.type === "map";
  const node = wide ? h("div", { class: "wide-field" }, h("span", { class: "label", text: f.label }), control) :
    field(f.label, control, f.unit);
  if (unit) node.appendChild(unit);
  return node;
}

function ruleEditor(kind, values) {
  const def = RULE_BY_KIND.get(kind);
  const li = h("li", { class: "rule", "data-kind": kind });
  const remove = button("Remove the rule", () => li.remove(), { class: "remove", "aria-label": "Remove the rule " + def.name });
  li.append(h("div", { class: "rule-head" }, h("span", { class: "rule-name", text: def.name }), remove));
  const body = h("div", { class: "rule-fields" });
  for (const f of def.fields) body.appendChild(fieldControl(f));
  li.appendChild(body);
  if (kind === "velocityCurve") {
    // A fixed curve's amount is the velocity itself; the others' a strength in per cent.
    const curve = body.querySelector("select[name=curve]");
    const amount = body.querySelector("input[name=amount]").closest(".kfield");
    const sync = () => {
      const fixed = curve.value === "fixed";
      setText(amount.querySelector(".label"), fixed ? "Velocity" : "Strength");
      setText(amount.querySelector(".unit"), fixed ? "1-127" : "%");
    };
    curve.addEventListener("change", sync);
    li._sync = sync;
  }
  if (values) {
    for (const node of body.querySelectorAll("[data-key]")) {
      const key = node.dataset.key;
      if (values[key] !== undefined && node._set) {
        node._set(values[key]);
        if (node._named) node._named();
      }
    }
  }
  if (li._sync) li._sync();
  return li;
}

function ruleFrom(li) {
  const rule = { kind: li.dataset.kind };
  for (const node of li.querySelectorAll(".rule-fields [data-key]")) if (node._value) rule[node.dataset.key] = node._value();
  return rule;
}

// ---- peers

function peerRow(app) {
  const disconnect = button("Disconnect", async () => {
    const p = li._p;
    if (await confirmAction("Disconnect " + p.name + " (" + p.address + ")?", "Disconnect"))
      app.act({ cmd: "disconnect", id: p.id }, disconnect);
  });
  const li = h("li", {}, h("span", { class: "name" }), h("span", { class: "where" }), h("span", { class: "state" }),
    h("span", { class: "figures" }), disconnect);
  return li;
}

function foundRow(app) {
  const connect = button("Connect", () => app.act({ cmd: "connectDiscovered", name: li._d.name }, connect));
  const li = h("li", {}, h("span", { class: "name" }), h("span", { class: "where" }), h("span", { class: "hint" }), connect);
  li._connect = connect;
  return li;
}

function mountPeers(app) {
  const host = h("input", { name: "host", placeholder: "192.168.1.20 or a name", "aria-label": "Address" });
  const port = h("input", { name: "port", type: "number", min: 1, max: 65535, value: "5004", class: "port",
    "aria-label": "Port" });
  const name = h("input", { name: "name", placeholder: "optional", "aria-label": "Name" });
  const form = h("form", { id: "connectForm", class: "controls", novalidate: true }, field("Address", host), field("Port", port),
    field("Name", name), h("button", { type: "submit", class: "primary", text: "Connect" }));
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    const answer = await app.act({ cmd: "connect", host: host.value.trim(), port: Number(port.value) || 0,
      name: name.value.trim() }, form);
    if (answer.ok) host.value = name.value = "";
  });
  els.peers = h("ul", { class: "rows peers", id: "peerRows" });
  els.peersEmpty = h("p", { class: "empty", text: "No peers yet: connect to one below, or pick one found on the network." });
  els.found = h("ul", { class: "rows found" });
  els.foundEmpty = h("p", { class: "empty", text: "No other session found on the network." });
  return [panel("Connected", els.peers, els.peersEmpty, h("h3", { text: "Connect by address" }), form),
    panel("Found on the network", els.found, els.foundEmpty)];
}

// ---- routes

function mountRoutes(app) {
  const from = h("select", { name: "from", "aria-label": "From" });
  const to = h("select", { name: "to", "aria-label": "To" });
  const kind = h("select", { name: "kind", "aria-label": "Rule to add" });
  choose(kind, RULES.map((r) => [r.kind, r.name]), "transpose");
  const rules = h("ol", { class: "rule-editor", id: "newRules" });
  const addRule = button("Add the rule", () => rules.appendChild(ruleEditor(kind.value)), { id: "addRule" });
  const title = h("h3", { text: "New route" });
  const submit = h("button", { type: "submit", class: "primary", text: "Add the route" });
  const cancel = button("Cancel", () => reset());
  // The engine checks the values and says what is wrong, beside the form.
  const form = h("form", { id: "routeForm", class: "route-form", novalidate: true },
    title,
    h("div", { class: "controls" }, field("From", from), h("span", { text: "→" }), field("To", to)),
    rules,
    h("div", { class: "controls" }, field("Rule", kind), addRule),
    h("div", { class: "controls" }, submit, cancel));
  let editing = null;
  const reset = () => {
    editing = null;
    rules.replaceChildren();
    setText(title, "New route");
    setText(submit, "Add the route");
    setHidden(cancel, true);
    setProp(from, "disabled", false);
    setProp(to, "disabled", false);
    app.ui.refusal(form, "");
  };
  setHidden(cancel, true);
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    const chain = Array.from(rules.children).map(ruleFrom);
    const answer = editing ?
      await app.act({ cmd: "updateRoute", routeId: editing.id, route: Object.assign(routeRecord(editing, editing.enabled),
        { rules: chain }) }, form) :
      await app.act({ cmd: "addRoute", route: { from: from.value, to: to.value, rules: chain } }, form);
    if (answer.ok) reset();
  });
  els.edit = (r) => {
    editing = r;
    from.value = r.from;
    to.value = r.to;
    setProp(from, "disabled", true);
    setProp(to, "disabled", true);
    rules.replaceChildren(...list(r.rules).filter((rule) => RULE_BY_KIND.has(rule.kind))
      .map((rule) => ruleEditor(rule.kind, rule)));
    setText(title, "Change the rules of " + els.names.get(r.from) + " → " + els.names.get(r.to));
    setText(submit, "Save the rules");
    setHidden(cancel, false);
    form.scrollIntoView({ block: "nearest" });
  };
  Object.assign(els, { from, to });
  els.routes = h("ul", { class: "routes", id: "routeList" });
  els.routesEmpty = h("p", { class: "empty", text: "No routes." });
  return panel("Routes", els.routes, els.routesEmpty, form);
}

// The route as the engine takes it back: its own keys, its rules without
// their descriptions.
function routeRecord(r, enabled) {
  return {
    from: r.from, to: r.to, enabled, lane: r.lane, priority: r.priority, rateLimit: r.rateLimit, thin: r.thin,
    rules: list(r.rules).map((rule) => {
      const copy = Object.assign({}, rule);
      delete copy.describe;
      return copy;
    }),
  };
}

function routeRow(app) {
  const on = toggle("On", (checked) => app.act({ cmd: "updateRoute", routeId: li._r.id, route: routeRecord(li._r, checked) },
    on.node));
  on.node.classList.add("switch");
  const edit = button("Change the rules", () => els.edit(li._r));
  const remove = button("Remove", async () => {
    if (await confirmAction("Remove the route " + li.children[0].textContent + "?", "Remove"))
      app.act({ cmd: "removeRoute", routeId: li._r.id }, remove);
  });
  const li = h("li", {}, h("span", { class: "ends" }), on.node, edit, remove, h("span", { class: "figures" }),
    h("p", { class: "rules" }));
  Object.assign(li, { _on: on, _edit: edit, _remove: remove, _figures: li.querySelector(".figures"),
    _rules: li.querySelector(".rules") });
  return li;
}

// ---- presets and alerts

function mountPresets(app) {
  const name = h("input", { name: "name", placeholder: "Preset name", "aria-label": "Preset name" });
  const form = h("form", { id: "presetForm", class: "controls" }, name, h("button", { type: "submit", text: "Save" }));
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    const answer = await app.act({ cmd: "preset.save", name: name.value.trim() }, form);
    if (answer.ok) name.value = "";
  });
  els.presets = h("ul", { class: "rows presets", id: "presetList" });
  els.presetsEmpty = h("p", { class: "empty", text: "No presets. A preset keeps the connections and routes to load later." });
  return panel("Presets", form, els.presets, els.presetsEmpty);
}

function presetRow(app) {
  const load = button("Load", () => app.act({ cmd: "preset.load", name: li._name }, load));
  const to = h("input", { name: "to", placeholder: "New name", "aria-label": "New name", size: 12 });
  const rename = button("Rename", () => app.act({ cmd: "preset.rename", name: li._name, to: to.value.trim() }, rename));
  const remove = button("Remove", async () => {
    if (await confirmAction("Remove the preset " + li._name + "?", "Remove"))
      app.act({ cmd: "preset.remove", name: li._name }, remove);
  });
  const li = h("li", {}, h("span", { class: "name" }), h("span", { class: "hint" }), load, to, rename, remove);
  return li;
}

const LEVELS = { info: "note", warning: "warning", problem: "problem" };

export default {
  id: "peers",
  title: "Peers",
  css: true,
  mount(section, app) {
    section.classList.add("kit-view");
    els = { section, names: new Map() };
    const [connected, found] = mountPeers(app);
    els.alerts = h("ul", { class: "alerts", id: "alertList" });
    els.alertsEmpty = h("p", { class: "empty", text: "No alerts." });
    section.append(h("h2", { class: "view-title", text: "Peers" }),
      h("div", { class: "columns" },
        h("div", { class: "column" }, connected, found, mountPresets(app)),
        h("div", { class: "column" }, mountRoutes(app), panel("Newest alerts", els.alerts, els.alertsEmpty))));
  },
  update(state, app) {
    state = state || {};
    const peers = list(state.peers);
    // Two peers with one name are told apart by their addresses, shown on every row.
    keyed(els.peers, peers, (p) => p.id, () => peerRow(app), (li, p) => {
      li._p = p;
      setText(li.children[0], p.name || p.address);
      setText(li.children[1], (p.address || p.host || "") + (p.port ? ":" + p.port : ""));
      setText(li.children[2], stateWords(p.state) + (p.reason ? " · " + p.reason : ""));
      setClass(li.children[2], "good", p.state === "connected");
      setClass(li.children[2], "bad", p.state === "failed" || p.state === "lost");
      setText(li.children[3], p.state === "connected" ? [p.hasLatency ? "round trip " + fmtMs(p.rtt) : "",
        typeof p.lossPct === "number" ? p.lossPct.toFixed(1) + " % lost" : "",
        p.orvane && p.orvaneInfo && p.orvaneInfo.version ? "Orvane " + p.orvaneInfo.version : ""].filter(Boolean).join(" · ") : "");
    });
    setHidden(els.peersEmpty, peers.length > 0);

    const found = list(state.discovered);
    keyed(els.found, found, (d) => d.name + "@" + d.address + ":" + d.port, () => foundRow(app), (li, d) => {
      li._d = d;
      setText(li.children[0], d.name);
      setText(li.children[1], d.address + ":" + d.port + (d.host ? " · " + d.host.replace(/\.local\.?$/, "") : ""));
      setText(li.children[2], d.self ? "this computer" : d.peerId ? "connected" : "");
      setHidden(li._connect, d.self || !!d.peerId);
    });
    setHidden(els.foundEmpty, found.length > 0);

    // Routes, with every end named in words.
    const endpoints = list(state.endpoints);
    els.names = endpointNames(endpoints, peers);
    for (const r of list(state.routes)) for (const end of [r.from, r.to]) if (!els.names.has(end)) els.names.set(end, end.includes(":") ? end.slice(end.indexOf(":") + 1) : end);
    setGroupedOptions(els.from, endpointChoices(endpoints, els.names, "from"));
    setGroupedOptions(els.to, endpointChoices(endpoints, els.names, "to"));
    const routes = list(state.routes);
    keyed(els.routes, routes, (r) => r.id, () => routeRow(app), (li, r) => {
      li._r = r;
      setAttr(li, "data-route", r.id);
      setClass(li, "off", !r.enabled);
      setText(li.children[0], els.names.get(r.from) + " → " + els.names.get(r.to));
      setValue(li._on.input, !!r.enabled);
      setText(li._figures, [r.automatic ? "made by Orvane" : "", r.tripped ? "switched off: it looked like a feedback loop" : "",
        r.passed ? r.passed + " passed" : "", r.dropped ? r.dropped + " dropped" : ""].filter(Boolean).join(" · "));
      setHidden(li._edit, !!r.automatic);
      // The chain in one line, its rules in their order between dots.
      setText(li._rules, list(r.rules).map((rule) => rule.describe).filter(Boolean).join(" · "));
      setHidden(li._rules, !list(r.rules).length);
    });
    setHidden(els.routesEmpty, routes.length > 0);

    // Presets: the state names them.
    const presets = list(state.presets).map((p) => typeof p === "string" ? p : p && p.name).filter(Boolean);
    keyed(els.presets, presets, (name) => name, () => presetRow(app), (li, name) => {
      li._name = name;
      setAttr(li, "data-preset", name);
      setText(li.children[0], name);
      setText(li.children[1], name === state.lastPreset ? "loaded last" : "");
    });
    setHidden(els.presetsEmpty, presets.length > 0);

    const alerts = list(state.alerts).slice(-NEWEST_ALERTS).reverse();
    keyed(els.alerts, alerts, (a) => a.id, (a) => h("li", {},
      h("span", { class: "time", text: fmtTime(a.t) }),
      h("span", { class: "level level-" + a.level, text: LEVELS[a.level] || "" }),
      h("span", { class: "text", text: a.text })));
    setHidden(els.alertsEmpty, alerts.length > 0);
  },
};
