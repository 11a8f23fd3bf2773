// Network MIDI: Network MIDI 2.0 devices found on the network and connected,
// with a PIN asked for when a device wants one, and Bluetooth MIDI.
import { panel, field, toggle, choose, stateWords, h, keyed, setText, setProp, setHidden, setValue, setClass } from "./kit.js";
import { button, confirmAction, list, fmtMs } from "../lib/ui.js";

const PROTOCOLS = [["auto", "Automatic"], ["midi1", "MIDI 1.0"], ["midi2", "MIDI 2.0"]];
const PIN_WANTED = ["This device asks for a PIN.", "Wrong PIN."];

let els = null;
const pinAsked = new Set(); // rows whose PIN question was put once

function protocolWords(p) {
  const found = PROTOCOLS.find(([v]) => v === p);
  return found ? found[1] : p || "";
}

// Asks for a PIN in a dialog; the PIN is typed unseen. Resolves to the PIN or null.
function askPin(name, wrong) {
  return new Promise((resolve) => {
    const pin = h("input", { type: "password", autocomplete: "off", "aria-label": "PIN", class: "pin" });
    const form = h("form", { method: "dialog" },
      h("p", { text: (wrong ? "That PIN was not right. " : "") + name + " asks for a PIN." }),
      field("PIN", pin),
      h("div", { class: "buttons" },
        button("Cancel", () => done(null), { class: "confirm-no" }),
        h("button", { type: "submit", class: "confirm-yes", text: "Connect" })));
    const dialog = h("dialog", { class: "confirm pin-dialog", "aria-label": "PIN for " + name }, form);
    const done = (value) => {
      if (dialog.open) dialog.close();
      dialog.remove();
      resolve(value);
    };
    form.addEventListener("submit", (event) => {
      event.preventDefault();
      done(pin.value);
    });
    dialog.addEventListener("cancel", (event) => {
      event.preventDefault();
      done(null);
    });
    document.body.appendChild(dialog);
    dialog.showModal();
    pin.focus();
  });
}

async function connectWithPin(app, row, control) {
  const pin = await askPin(row.name || row.address, row.reason === "Wrong PIN.");
  if (pin === null) return;
  await app.act({ cmd: "m2.disconnect", id: row.id }, control);
  await app.act({ cmd: "m2.connect", host: row.address, port: row.port, name: row.name, pin,
    protocol: row.setting || "auto" }, control);
}

function mountFound(app) {
  els.found = h("ul", { class: "rows found" });
  els.foundEmpty = h("p", { class: "empty", text: "No Network MIDI 2.0 device found on the network yet." });
  const host = h("input", { name: "host", placeholder: "Address", "aria-label": "Address" });
  const port = h("input", { name: "port", type: "number", min: 1, max: 65535, value: "5673", "aria-label": "Port",
    class: "port" });
  const name = h("input", { name: "name", placeholder: "Name (optional)", "aria-label": "Name" });
  const protocol = h("select", { name: "protocol", "aria-label": "Protocol" });
  choose(protocol, PROTOCOLS, "auto");
  const form = h("form", { class: "controls connect-m2", novalidate: true }, field("Address", host), field("Port", port),
    field("Name", name), field("Protocol", protocol), h("button", { type: "submit", text: "Connect" }));
  form.addEventListener("submit", (event) => {
    event.preventDefault();
    const req = { cmd: "m2.connect", host: host.value.trim(), port: Number(port.value) || 5673,
      protocol: protocol.value };
    if (name.value.trim()) req.name = name.value.trim();
    app.act(req, form).then((answer) => {
      if (answer.ok) host.value = name.value = "";
    });
  });
  return panel("Found on the network", els.found, els.foundEmpty, h("h3", { text: "Connect by address" }), form);
}

function foundRow(app, f) {
  const connect = button("Connect", () => app.act({ cmd: "m2.connectFound", name: f.name }, connect));
  const li = h("li", {}, h("span", { class: "name" }), h("span", { class: "where" }), connect,
    h("span", { class: "hint" }));
  li._connect = connect;
  return li;
}

function connectedRow(app, row) {
  const protocol = h("select", { "aria-label": "Protocol" });
  protocol.addEventListener("change", () => app.act({ cmd: "m2.protocol", id: row.id, protocol: protocol.value }, protocol));
  const pin = button("Enter the PIN", () => connectWithPin(app, li._row, pin), { class: "pin-button" });
  const disconnect = button("Disconnect", async () => {
    if (await confirmAction("Disconnect " + (li._row.name || "this device") + "?", "Disconnect"))
      app.act({ cmd: "m2.disconnect", id: row.id }, disconnect);
  });
  const li = h("li", { "data-id": row.id },
    h("span", { class: "name" }), h("span", { class: "where" }), h("span", { class: "state" }),
    field("Protocol", protocol), h("span", { class: "figures" }), pin, disconnect);
  Object.assign(li, { _protocol: protocol, _pin: pin });
  return li;
}

function mountConnected() {
  els.peers = h("ul", { class: "rows m2-peers" });
  els.peersEmpty = h("p", { class: "empty", text: "No Network MIDI 2.0 device is connected." });
  return panel("Connected", els.peers, els.peersEmpty);
}

function mountBle(app) {
  els.bleState = h("p", { class: "status" });
  els.scan = toggle("Look for Bluetooth MIDI devices", (on) => app.act({ cmd: "ble.scan", on }, els.scan.node));
  els.ble = h("ul", { class: "rows ble" });
  els.bleEmpty = h("p", { class: "empty", text: "No Bluetooth MIDI device found." });
  return panel("Bluetooth MIDI", els.bleState, els.scan.node, els.ble, els.bleEmpty);
}

function bleRow(app) {
  const li = h("li", {}, h("span", { class: "name" }), h("span", { class: "state" }), h("span", { class: "figures" }));
  const actions = {};
  for (const [key, text] of [["pair", "Pair"], ["connect", "Connect"], ["disconnect", "Disconnect"], ["forget", "Forget"]]) {
    actions[key] = button(text, async () => {
      if (key === "forget" && !(await confirmAction("Forget " + li._row.name + "?", "Forget"))) return;
      app.act({ cmd: "ble." + key, id: li._row.id }, actions[key]);
    });
    li.appendChild(actions[key]);
  }
  li._actions = actions;
  return li;
}

export default {
  id: "network-midi",
  title: "Network MIDI",
  css: true,
  mount(section, app) {
    section.classList.add("kit-view");
    els = { section };
    section.append(h("h2", { class: "view-title", text: "Network MIDI" }),
      h("div", { class: "columns" },
        h("div", { class: "column" }, mountConnected(), mountFound(app)),
        h("div", { class: "column" }, mountBle(app))));
  },
  update(state, app) {
    const m2 = (state && state.m2) || {};
    const rows = list(m2.peers);
    const connectedNames = new Set(rows.map((r) => r.name));
    const found = list(m2.found).filter((f) => !f.self);
    const dup = new Map();
    for (const f of found) dup.set(f.name, (dup.get(f.name) || 0) + 1);
    keyed(els.found, found, (f) => f.name + "@" + f.address + ":" + f.port, (f) => foundRow(app, f), (li, f) => {
      setText(li.children[0], f.name);
      setText(li.children[1], f.address + ":" + f.port);
      const connected = f.peerId || connectedNames.has(f.name);
      setHidden(li._connect, !!connected);
      setText(li.children[3], connected ? "connected" : dup.get(f.name) > 1 ? "same name as another device" : "");
    });
    setHidden(els.foundEmpty, found.length > 0);
    if (m2.enabled === false) setText(els.foundEmpty, "Network MIDI 2.0 is off in this engine." + (m2.error ? " " + m2.error : ""));

    keyed(els.peers, rows, (r) => r.id, (r) => connectedRow(app, r), (li, r) => {
      li._row = r;
      setText(li.children[0], r.name || r.address);
      setText(li.children[1], r.address + ":" + r.port);
      setText(li.children[2], stateWords(r.state) + (r.reason && r.state !== "connected" ? " · " + r.reason : ""));
      setClass(li.children[2], "good", r.state === "connected" || r.state === "established");
      setClass(li.children[2], "bad", r.state === "ended" || r.state === "failed");
      choose(li._protocol, PROTOCOLS, r.setting || "auto");
      setText(li.children[4], r.state === "connected" ?
        [r.protocol ? "speaking " + protocolWords(r.protocol) : "", r.hasRtt ? "round trip " + fmtMs(r.rttMs) : "",
          r.lost ? r.lost + " lost" : ""].filter(Boolean).join(" · ") : "");
      const wantsPin = PIN_WANTED.includes(r.reason);
      setHidden(li._pin, !wantsPin);
      // The PIN is asked once by itself; the button asks again.
      const asked = r.id + "/" + r.reason;
      if (wantsPin && !pinAsked.has(asked) && !els.section.hidden) {
        pinAsked.add(asked);
        connectWithPin(app, r, li._pin);
      }
    });
    setHidden(els.peersEmpty, rows.length > 0);

    const ble = (state && state.ble) || {};
    const adapter = ble.adapter || {};
    setText(els.bleState, ble.enabled === false ? "Bluetooth MIDI is off in this engine." :
      adapter.error ? adapter.error : adapter.present === false ? "This computer has no Bluetooth adapter." :
        adapter.on === false ? "Bluetooth is switched off." : "");
    setValue(els.scan.input, !!ble.scanning);
    setProp(els.scan.input, "disabled", ble.enabled === false || adapter.present === false);
    keyed(els.ble, list(ble.devices), (d) => d.id, () => bleRow(app), (li, d) => {
      li._row = d;
      setText(li.children[0], d.name || d.address);
      setText(li.children[1], stateWords(d.state) + (d.paired ? " · paired" : "") + (d.error ? " · " + d.error : ""));
      setText(li.children[2], d.bars ? "signal " + "▮".repeat(d.bars) : "");
      const connected = d.state === "connected";
      setHidden(li._actions.pair, d.paired);
      setHidden(li._actions.connect, connected);
      setHidden(li._actions.disconnect, !connected);
      setHidden(li._actions.forget, !d.paired && !d.wanted);
    });
    setHidden(els.bleEmpty, list(ble.devices).length > 0);
  },
};
