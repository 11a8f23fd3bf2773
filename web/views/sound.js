// Sound: the devices, on and off, the levels of what goes in and out, the
// peers that get this computer's sound, talkback, quality and what comes in.
import { panel, field, toggle, choose, meter, facts, h, keyed, setText, setProp, setHidden, setValue } from "./kit.js";
import { fmtDb, fmtMs, list } from "../lib/ui.js";

const METER_MS = 200;

const CODECS = [
  ["auto", "Automatic · Opus over the internet, PCM nearby"],
  ["pcm", "Uncompressed · 24-bit PCM, about 2300 kbit/s"],
  ["opus", "Compressed · Opus at the rate below"],
];
const RATES = [[64, "Low · 64 kbit/s"], [128, "Medium · 128 kbit/s"], [192, "High · 192 kbit/s"],
  [320, "Very high · 320 kbit/s"], [510, "Highest · 510 kbit/s"]];
const COPIES = [[0, "None · each packet once"], [1, "One copy · each packet twice"],
  [2, "Two copies · three times"], [3, "Three copies · four times"]];
const LATENCIES = [[10, "Tight · 10 ms"], [20, "Normal · 20 ms"], [40, "Safe · 40 ms"], [80, "Safer · 80 ms"],
  [200, "Long · 200 ms"]];

let audio = null; // the newest "audio" record
let devices = [];
let els = null;
let asking = false;

function shown() {
  return els && !els.section.hidden;
}

function deviceChoices(output, chosen, chosenName) {
  const pairs = [["", output ? "No output" : "No input"]];
  for (const d of devices) if (!!d.output === output) pairs.push([d.id, d.name + (d.isDefault ? " (the system's)" : "")]);
  if (chosen && !pairs.some(([id]) => id === chosen)) pairs.push([chosen, (chosenName || chosen) + " (not found now)"]);
  return pairs;
}

// A row of meters, one per channel, kept as the channel count changes.
function meterRow(box, meters, label) {
  keyed(box, meters.map((m, i) => ({ i, m })), (x) => x.i, (x) => {
    const m = meter(label + " " + (x.i + 1));
    m.node._meter = m;
    return m.node;
  }, (node, x) => node._meter.set(x.m.rms, x.m.peak));
}

async function askMeters(app) {
  if (asking || !shown()) return;
  asking = true;
  const answer = await app.ask({ cmd: "audio" });
  asking = false;
  if (answer.ok) {
    audio = answer.result || {};
    draw(app);
  }
}

function set(app, req, control) {
  return app.act(Object.assign({ cmd: "audio.set" }, req), control).then((answer) => {
    askMeters(app);
    return answer;
  });
}

function mountDevices(app) {
  const input = h("select", { "aria-label": "Input" });
  const output = h("select", { "aria-label": "Output" });
  const on = toggle("Sound on", (checked) => set(app, { enabled: checked }, on.node));
  input.addEventListener("change", () => set(app, { input: input.value }, input));
  output.addEventListener("change", () => set(app, { output: output.value }, output));
  const tone = toggle("Test tone", (checked) => set(app, { tone: { on: checked } }, tone.node));
  const toneFacts = h("span", { class: "hint" });
  const monitor = toggle("Hear the input on the output", (checked) => set(app, { monitor: checked }, monitor.node));
  const status = h("p", { class: "status" });
  const error = h("p", { class: "refusal" });
  const about = h("dl", { class: "facts-list" });
  Object.assign(els, { input, output, on, tone, toneFacts, monitor, status, error, about });
  return panel("Sound devices",
    h("div", { class: "controls" }, field("Input", input), field("Output", output), on.node),
    status, error,
    h("div", { class: "controls" }, tone.node, toneFacts, monitor.node),
    about);
}

function mountLevels() {
  els.inMeters = h("div", { class: "lvls" });
  els.outMeters = h("div", { class: "lvls" });
  return panel("Levels",
    h("h3", { text: "In" }), els.inMeters, h("p", { class: "empty", text: "No input channels while sound is off." }),
    h("h3", { text: "Out" }), els.outMeters, h("p", { class: "empty", text: "No output channels while sound is off." }));
}

function mountSends() {
  els.sends = h("ul", { class: "rows sends" });
  els.sendsEmpty = h("p", { class: "empty", text: "No other Orvane is connected. Connect one in Peers to send it sound." });
  return panel("Send this computer's sound to", els.sends, els.sendsEmpty);
}

function mountTalk(app) {
  const mic = h("select", { "aria-label": "Talkback microphone" });
  mic.addEventListener("change", () => set(app, { talkInput: mic.value }, mic));
  const talk = h("button", { type: "button", class: "talk", "aria-pressed": "false", text: "Hold to talk" });
  let talking = false;
  const start = (event) => {
    if (talking) return;
    if (event && event.type === "pointerdown") talk.setPointerCapture(event.pointerId);
    talking = true;
    talk.setAttribute("aria-pressed", "true");
    set(app, { talk: true }, talk);
  };
  const stop = () => {
    if (!talking) return;
    talking = false;
    talk.setAttribute("aria-pressed", "false");
    // Letting go leaves a refusal of the press in view.
    app.ask({ cmd: "audio.set", talk: false }).then(() => {
      app.poll();
      askMeters(app);
    });
  };
  talk.addEventListener("pointerdown", start);
  talk.addEventListener("pointerup", stop);
  talk.addEventListener("pointercancel", stop);
  talk.addEventListener("keydown", (event) => {
    if ((event.key === " " || event.key === "Enter") && !event.repeat) {
      event.preventDefault();
      start();
    }
  });
  talk.addEventListener("keyup", (event) => {
    if (event.key === " " || event.key === "Enter") stop();
  });
  talk.addEventListener("blur", stop);
  els.mic = mic;
  els.talk = talk;
  els.talkState = h("span", { class: "hint" });
  els.talkMeters = h("div", { class: "lvls" });
  els.talkIn = h("ul", { class: "rows" });
  return panel("Talkback",
    h("div", { class: "controls" }, field("Microphone", mic), talk, els.talkState),
    els.talkMeters, h("h3", { text: "Talking to you" }), els.talkIn,
    h("p", { class: "empty", text: "Nobody is talking to you." }));
}

function mountQuality(app) {
  const make = (label, key, pairs, unitNote) => {
    const select = h("select", { "aria-label": label });
    select.addEventListener("change", () => {
      const value = key === "codec" ? select.value : Number(select.value);
      set(app, { [key]: value }, select);
    });
    els[key] = { select, pairs };
    return field(label, select, unitNote);
  };
  const lowDelay = toggle("Short delay over the internet too", (checked) =>
    set(app, { internetLowDelay: checked }, lowDelay.node));
  els.lowDelay = lowDelay;
  return panel("Quality",
    h("div", { class: "grid-fields" },
      make("Sound format", "codec", CODECS),
      make("Compressed rate", "kbps", RATES),
      make("Extra copies", "copies", COPIES),
      make("Delay before playing", "targetMs", LATENCIES)),
    lowDelay.node,
    h("p", { class: "hint", text: "More copies and a longer delay ride out a lossy network; the figures are those the engine uses." }));
}

function mountReceive(app) {
  const accept = toggle("Take sound from other Orvanes", (checked) => set(app, { accept: checked }, accept.node));
  els.accept = accept;
  els.streams = h("ul", { class: "rows streams" });
  els.streamsEmpty = h("p", { class: "empty", text: "No sound is coming in." });
  return panel("Receive", accept.node, els.streams, els.streamsEmpty);
}

function sendRow(app, peer) {
  const sw = toggle("Send", (checked) => set(app, { send: { peer: peer.id, on: checked } }, sw.node));
  sw.input.setAttribute("aria-label", "Send sound to " + peer.name);
  const m = meter("Level sent");
  const li = h("li", { "data-peer": peer.id },
    h("span", { class: "name" }), h("span", { class: "where" }), sw.node, h("span", { class: "figures" }), m.node);
  li._sw = sw;
  li._m = m;
  return li;
}

function streamRow(app, s) {
  const m = meter("Level");
  const gain = h("input", { type: "range", min: -60, max: 12, step: 1, "aria-label": "Gain" });
  gain.addEventListener("pointerdown", () => { gain._held = true; });
  gain.addEventListener("pointerup", () => { gain._held = false; });
  gain.addEventListener("input", () => setText(gainText, fmtDb(Number(gain.value))));
  gain.addEventListener("change", () => set(app, { stream: { peer: s.peer, gainDb: Number(gain.value) } }, gain));
  const gainText = h("span", { class: "unit" });
  const mute = toggle("Mute", (checked) => set(app, { stream: { peer: s.peer, muted: checked } }, mute.node));
  const li = h("li", { "data-peer": s.peer },
    h("span", { class: "name" }), h("span", { class: "state" }), m.node,
    h("label", { class: "field" }, h("span", { class: "label", text: "Gain" }), gain, gainText), mute.node,
    h("span", { class: "figures" }));
  Object.assign(li, { _m: m, _gain: gain, _gainText: gainText, _mute: mute });
  return li;
}

function draw(app) {
  if (!els || !audio) return;
  const st = audio.status || {};
  const sound = audio.sound || {};
  const talk = sound.talk || {};

  // Devices.
  setOptionsFor(els.input, deviceChoices(false, st.input, st.inputName), st.input);
  setOptionsFor(els.output, deviceChoices(true, st.output, st.outputName), st.output);
  setValue(els.on.input, !!st.enabled);
  const hz = st.tone ? Math.round(st.tone.hz) + " Hz at " + fmtDb(st.tone.db) : "";
  setValue(els.tone.input, !!(st.tone && st.tone.on));
  setText(els.toneFacts, hz);
  setValue(els.monitor.input, !!st.monitor);
  setText(els.status, !st.enabled ? "Sound is off." : st.running ? "Sound is running." : "Sound is starting…");
  setText(els.error, st.error || "");
  facts(els.about, st.enabled ? [
    ["Sample rate", st.sampleRate ? (st.sampleRate / 1000) + " kHz" : ""],
    ["Input", st.inChannels ? st.inChannels + " channels, " + fmtMs(st.inLatencyMs) + " latency" : ""],
    ["Output", st.outChannels ? st.outChannels + " channels, " + fmtMs(st.outLatencyMs) + " latency" : ""],
    ["Dropouts", (st.glitchesIn || 0) + (st.underruns || 0) ? (st.glitchesIn || 0) + " in, " + (st.underruns || 0) + " out" : "none"],
  ] : []);

  // Levels.
  meterRow(els.inMeters, list(st.in), "In");
  meterRow(els.outMeters, list(st.out), "Out");
  setHidden(els.inMeters.nextElementSibling, list(st.in).length > 0);
  setHidden(els.outMeters.nextElementSibling, list(st.out).length > 0);

  // Sends: every connected Orvane, switched on when it gets a send.
  const peers = list((app.state || {}).peers).filter((p) => p.orvane && p.state === "connected");
  const sends = new Map(list(sound.sends).map((s) => [s.peer, s]));
  const sendTo = new Set(list(sound.sendTo));
  const sameName = new Map();
  for (const p of peers) sameName.set(p.name, (sameName.get(p.name) || 0) + 1);
  keyed(els.sends, peers, (p) => p.id, (p) => sendRow(app, p), (li, p) => {
    const s = sends.get(p.id);
    setText(li.children[0], p.name);
    setText(li.children[1], sameName.get(p.name) > 1 ? p.address + ":" + p.port : "");
    setValue(li._sw.input, !!s || sendTo.has(p.name));
    setText(li.children[3], s ? (s.format === "opus" ? "Opus" : "PCM") + " · " +
      (s.kbps > 0 ? Math.round(s.kbps) + " kbit/s · " : "") + s.packets + " packets" + (s.resent ? ", " + s.resent + " sent again" : "") : "");
    // What goes out is the input: its loudest channel.
    const loudest = (key) => list(st.in).reduce((most, c) => Math.max(most, c[key]), -120);
    setHidden(li._m.node, !s);
    if (s) li._m.set(loudest("rms"), loudest("peak"));
  });
  setHidden(els.sendsEmpty, peers.length > 0);

  // Talkback.
  setOptionsFor(els.mic, deviceChoices(false, talk.input || st.talkInput, st.talkName), talk.input || st.talkInput);
  setText(els.talkState, talk.talking ? "Talking to " + list(talk.to).map((t) => t.name).join(", ") :
    talk.ducked ? "Someone is talking: the programme is turned down." : "");
  meterRow(els.talkMeters, talk.talking ? list(st.talk) : [], "Mic");
  keyed(els.talkIn, list(talk.incoming), (t) => t.peer, () => h("li", {}, h("span", { class: "name" }),
    h("span", { class: "figures" })), (li, t) => {
    setText(li.children[0], t.name || "An Orvane");
    setText(li.children[1], (t.active ? "talking · " : "quiet · ") + fmtDb(t.levelDb));
  });
  setHidden(els.talkIn.nextElementSibling, list(talk.incoming).length > 0);

  // Quality.
  choose(els.codec.select, CODECS, sound.codec, (v) => "Other · " + v);
  choose(els.kbps.select, RATES, sound.kbps, (v) => "Other · " + v + " kbit/s");
  choose(els.copies.select, COPIES, sound.copies, (v) => v + " copies");
  choose(els.targetMs.select, LATENCIES, sound.targetMs, (v) => "Other · " + v + " ms");
  setProp(els.kbps.select, "disabled", sound.codec === "pcm");
  setValue(els.lowDelay.input, !!sound.internetLowDelay);

  // Receive.
  setValue(els.accept.input, sound.accept !== false);
  keyed(els.streams, list(sound.streams), (s) => s.peer, (s) => streamRow(app, s), (li, s) => {
    setText(li.children[0], s.name || "An Orvane");
    setText(li.children[1], s.ended ? "ended" : s.active ? "playing" : "waiting");
    li._m.set(s.levelDb);
    if (!li._gain._held && document.activeElement !== li._gain) {
      setValue(li._gain, Math.round(s.gainDb || 0));
      setText(li._gainText, fmtDb(s.gainDb || 0));
    }
    setValue(li._mute.input, !!s.muted);
    setText(li.children[5], (s.format === "opus" ? "Opus" : "PCM") + " · " + fmtMs(s.bufferMs) + " buffered · " +
      (s.lost ? s.lost + " lost, " + (s.recovered || 0) + " recovered" : "nothing lost"));
  });
  setHidden(els.streamsEmpty, list(sound.streams).length > 0);
}

function setOptionsFor(select, pairs, value) {
  choose(select, pairs, value || "");
}

export default {
  id: "sound",
  title: "Sound",
  css: true,
  records: [{ key: "audioDevices", req: { cmd: "audio", devices: true } }],
  mount(section, app) {
    section.classList.add("kit-view");
    els = { section };
    section.append(
      h("h2", { class: "view-title", text: "Sound" }),
      h("div", { class: "columns" },
        h("div", { class: "column" }, mountDevices(app), mountLevels(), mountTalk(app)),
        h("div", { class: "column" }, mountSends(), mountReceive(app), mountQuality(app))));
    window.setInterval(() => askMeters(app), METER_MS);
  },
  update(state, app) {
    const record = app.records.audioDevices;
    if (record && record.ok && record.result) {
      devices = list(record.result.devices);
      if (!audio) audio = record.result;
    }
    draw(app);
  },
};
