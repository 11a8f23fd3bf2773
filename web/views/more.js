// Everything else: each subsystem's record and its commands as forms, for
// what has no view of its own yet.
import { ask } from "../lib/engine.js";

function refusal(key, text) {
  var boxes = document.querySelectorAll('.refusal[data-for="' + key + '"]');
  for (var i = 0; i < boxes.length; i++) boxes[i].textContent = text || "";
}

function act(key, req, then) {
  refusal(key, "");
  return ask(req).then(function (answer) {
    if (!answer.ok) refusal(key, answer.error);
    else if (then) then(answer.result || {});
    if (window.orvaneApp) window.orvaneApp.poll();
    return answer;
  });
}

function el(tag, className, text) {
  var node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined && text !== null) node.textContent = String(text);
  return node;
}

function button(text, onClick) {
  var b = el("button", "", text);
  b.type = "button";
  b.addEventListener("click", onClick);
  return b;
}

function fill(id, nodes) {
  var box = document.getElementById(id);
  box.replaceChildren.apply(box, nodes);
}

// A list drawn item by item: an item whose record did not change keeps its
function list(value) { return Array.isArray(value) ? value : []; }

// Any record as nested key and value lines.
function record(value, depth) {
  if (value === null || typeof value !== "object") return el("span", "value", value === null ? "–" : value);
  var dl = el("dl", "record");
  var keys = Array.isArray(value) ? value.slice(0, 20).map(function (_, i) { return i; }) : Object.keys(value);
  if (Array.isArray(value) && value.length === 0) return el("span", "value", "none");
  keys.forEach(function (k) {
    dl.appendChild(el("dt", "", Array.isArray(value) ? "#" + (k + 1) : k));
    var dd = el("dd");
    dd.appendChild(depth > 3 ? el("span", "value", JSON.stringify(value[k])) : record(value[k], depth + 1));
    dl.appendChild(dd);
  });
  if (Array.isArray(value) && value.length > 20) dl.appendChild(el("dd", "value", "and " + (value.length - 20) + " more"));
  return dl;
}

// ---- the other subsystems: each shows its own record, or the engine's
// own answer while it is not there, and offers its commands as forms.

// Fields: "name" is text, "name#" a number, "name?" yes or no (left out
// when not chosen, so a form never turns off what the user did not touch),
// "name*" a list of texts split at commas, "name+" a list of numbers,
// "name!" a secret typed unseen.
// A dotted name goes inside an object ("send.peer#").
var SPACE = "space";
var SUBSYSTEMS = [
  { title: "Network MIDI 2.0", state: "m2", actions: [
    { label: "Connect", cmd: "m2.connect", fields: ["host", "port#", "name", "keep?", "pin!", "protocol"] },
    { label: "Connect to a found device", cmd: "m2.connectFound", fields: ["name"] },
    { label: "Disconnect", cmd: "m2.disconnect", fields: ["id#"] },
    { label: "Protocol", cmd: "m2.protocol", fields: ["id#", "protocol"] }
  ] },
  { title: "Wireless (Bluetooth MIDI)", state: "ble", actions: [
    { label: "Scan", cmd: "ble.scan", fields: ["on?"] },
    { label: "Pair", cmd: "ble.pair", fields: ["id"] },
    { label: "Connect", cmd: "ble.connect", fields: ["id"] },
    { label: "Disconnect", cmd: "ble.disconnect", fields: ["id"] },
    { label: "Forget", cmd: "ble.forget", fields: ["id"] }
  ] },
  { title: "Internet links", state: "wan", actions: [
    { label: "Connect", cmd: "wan.connect", fields: ["device", "name"] },
    { label: "Disconnect", cmd: "wan.disconnect", fields: ["device"] },
    { label: "Make an invitation", cmd: "wan.invite", fields: [] },
    { label: "Accept an invitation", cmd: "wan.accept", fields: ["code"] },
    { label: "Stop sharing", cmd: "wan.unshare", fields: ["link"] },
    { label: "Set the place", cmd: "wan.place", fields: ["mode", "city", "cc", "lat#", "lon#"] },
    { label: "Every link through the relay", cmd: "wan.forceRelay", fields: ["on?"] }
  ] },
  { title: "Account", state: "account", actions: [
    { label: "Sign in", cmd: "account.signIn", fields: [] },
    { label: "Cancel signing in", cmd: "account.cancel", fields: [] },
    { label: "Sign out", cmd: "account.signOut", fields: [] }
  ] },
  { title: "Sound", cmd: "audio", actions: [
    { label: "Use these devices", cmd: "audio.set", fields: ["input", "output", "enabled?"] },
    { label: "Send programme sound", cmd: "audio.set", fields: ["send.peer#", "send.on?"] },
    { label: "Talkback input", cmd: "audio.set", fields: ["talkInput", "talk?"] },
    { label: "Quality", cmd: "audio.set", fields: ["codec", "kbps#", "copies#", "internetLowDelay?", "targetMs#"] },
    { label: "Receive", cmd: "audio.set", fields: ["accept?"] },
    { label: "Incoming stream", cmd: "audio.set", fields: ["stream.peer#", "stream.gainDb#", "stream.muted?"] }
  ] },
  { title: "Hosted devices", state: "devices", actions: [
    { label: "Add a device", cmd: "device.add", fields: ["kind", "device", "name"] },
    { label: "Set", cmd: "device.set", fields: ["device", "role", "value"] },
    { label: "Remove", cmd: "device.remove", fields: ["device"] },
    { label: "Look for consoles", cmd: "scanDesks", fields: ["waitMs#"] }
  ] },
  { title: "Virtual devices", state: "virtualDevices" },
  { title: "Mixer console link and surfaces", cmd: "mappings" },
  { title: "Profiles", cmd: "profiles", actions: [
    { label: "Make a device from a profile", cmd: "device.fromProfile", fields: ["profile", "device", "name"] },
    { label: "Read the profiles folder again", cmd: "profiles.reload", fields: [] }
  ] },
  { title: "Spaces, cues, scenes and schedule", state: "spaces", actions: [
    { label: "Your name", cmd: "space.person", fields: ["name"] },
    { label: "New space", cmd: "space.create", fields: ["template", "name", "org"] },
    { label: "Accept", cmd: "space.accept", fields: [SPACE] },
    { label: "Decline", cmd: "space.decline", fields: [SPACE] },
    { label: "Leave", cmd: "space.leave", fields: [SPACE] },
    { label: "Delete", cmd: "space.delete", fields: [SPACE] },
    { label: "Settings", cmd: "space.set",
      fields: [SPACE, "name", "org", "sites*", "budgetMs#", "pin!", "blockChanges?", "scheduler", "devices*"] },
    { label: "Member", cmd: "space.member", fields: [SPACE, "orvane", "role", "person", "site"] },
    { label: "Remove a member", cmd: "space.member.remove", fields: [SPACE, "orvane"] },
    { label: "Share devices", cmd: "space.share", fields: [SPACE, "devices*"] }
  ] },
  { title: "The show: cues, scenes, schedule, timers, songs and announcements", actions: [
    { label: "Start the show", cmd: "space.show.start", fields: [SPACE] },
    { label: "Next cue", cmd: "space.show.next", fields: [SPACE] },
    { label: "Send the cue again", cmd: "space.show.resend", fields: [SPACE] },
    { label: "Go to a cue", cmd: "space.show.goto", fields: [SPACE, "index#"] },
    { label: "Stop the show", cmd: "space.show.stop", fields: [SPACE] },
    { label: "Lock", cmd: "space.lock", fields: [SPACE] },
    { label: "Unlock", cmd: "space.unlock", fields: [SPACE, "pin!"] },
    { label: "Cue output", cmd: "space.cueOut", fields: [SPACE, "endpoint"] },
    { label: "Add a cue", cmd: "space.cue.add", fields: [SPACE, "name", "scene#", "announce", "midi+", "index#"] },
    { label: "Change a cue", cmd: "space.cue.set", fields: [SPACE, "index#", "name", "scene#", "announce", "midi+"] },
    { label: "Remove a cue", cmd: "space.cue.remove", fields: [SPACE, "index#"] },
    { label: "Save a scene", cmd: "space.scene.save", fields: [SPACE, "scene#", "name", "safe*", "everywhere?"] },
    { label: "Recall a scene", cmd: "space.scene.recall", fields: [SPACE, "scene#", "everywhere?"] },
    { label: "Remove a scene", cmd: "space.scene.remove", fields: [SPACE, "scene#"] },
    { label: "Add to the schedule", cmd: "space.event.add", fields: [SPACE, "days#", "at#", "time", "action", "arg"] },
    { label: "Fire an event", cmd: "space.event.fire", fields: [SPACE, "event#"] },
    { label: "Remove an event", cmd: "space.event.remove", fields: [SPACE, "event#"] },
    { label: "Add a timer", cmd: "space.timer.add", fields: [SPACE, "name", "seconds#"] },
    { label: "Start a timer", cmd: "space.timer.start", fields: [SPACE, "timer#"] },
    { label: "Stop a timer", cmd: "space.timer.stop", fields: [SPACE, "timer#"] },
    { label: "Reset a timer", cmd: "space.timer.reset", fields: [SPACE, "timer#"] },
    { label: "Add a song", cmd: "space.song.add", fields: [SPACE, "name", "bpm#", "beats#", "countIn#"] },
    { label: "Announce", cmd: "space.announce", fields: [SPACE, "text", "to*", "askSeen?", "when", "at#"] },
    { label: "Seen", cmd: "space.seen", fields: [SPACE, "id"] },
    { label: "Export the session log", cmd: "space.export", fields: [SPACE] }
  ] },
  { title: "Updates", state: "update" }
];

function fieldOf(spec) {
  var mark = /[#?*+!]$/.test(spec) ? spec.slice(-1) : "";
  return { name: mark ? spec.slice(0, -1) : spec, mark: mark };
}

function fieldInput(field) {
  if (field.mark === "?") {
    var choice = el("select");
    choice.name = field.name;
    [["", field.name + ": as it is"], ["yes", field.name + ": yes"], ["no", field.name + ": no"]].forEach(
      function (o) { choice.appendChild(new Option(o[1], o[0])); });
    choice.setAttribute("aria-label", field.name);
    return choice;
  }
  var input = el("input");
  input.name = field.name;
  input.placeholder = field.name;
  input.setAttribute("aria-label", field.name);
  if (field.mark === "!") input.type = "password";
  if (field.mark === "#") input.size = 6;
  return input;
}

// A number when the text reads as one; else the text, for the engine to refuse.
function asNumber(text) { return /^\s*-?\d+(\.\d+)?\s*$/.test(text) ? Number(text) : text; }

// The request a filled form makes: only the fields the user filled in.
function requestOf(action, form) {
  var req = { cmd: action.cmd };
  action.fields.map(fieldOf).forEach(function (field) {
    var text = form.elements[field.name].value;
    if (text === "") return;
    var value = text;
    if (field.mark === "?") value = text === "yes";
    else if (field.mark === "#") value = asNumber(text);
    else if (field.mark === "*") value = text.split(",").map(function (t) { return t.trim(); }).filter(Boolean);
    else if (field.mark === "+") value = text.split(/[\s,]+/).filter(Boolean).map(asNumber);
    var path = field.name.split(".");
    var into = req;
    path.slice(0, -1).forEach(function (part) { into = into[part] = into[part] || {}; });
    into[path[path.length - 1]] = value;
  });
  return req;
}

// Each subsystem's box is made once: a redraw fills in its record and
// leaves what the user is typing alone.
function actionForm(action, key) {
  var form = el("form", "controls");
  form.dataset.cmd = action.cmd;
  form.dataset.label = action.label;
  action.fields.map(fieldOf).forEach(function (field) { form.appendChild(fieldInput(field)); });
  var go = el("button", "", action.label);
  go.type = "submit";
  form.appendChild(go);
  var answer = el("span", "answer");
  var refused = el("span", "refusal");
  refused.dataset.for = key;
  form.appendChild(answer);
  form.appendChild(refused);
  form.addEventListener("submit", function (event) {
    event.preventDefault();
    answer.textContent = "";
    act(key, requestOf(action, form), function (result) {
      var text = JSON.stringify(result);
      answer.textContent = text === "{}" ? "Done." : text;
    });
  });
  return form;
}

function renderSubsystems(data) {
  SUBSYSTEMS.forEach(function (s) {
    if (!s.cmd && !s.state) return; // commands only: their records show in the box above
    var answer = s.cmd ? data.answers[s.cmd] : { ok: data.state[s.state] !== undefined, result: data.state[s.state] };
    var shownNow;
    if (!answer) shownNow = el("p", "empty", "Asking…");
    else if (!answer.ok) shownNow = el("p", "refusal", answer.error || "Not in this engine.");
    else shownNow = record(answer.result, 0);
    s.box.replaceChildren(shownNow);
  });
}

var drawnKey = "";
export default {
  id: "more",
  title: "More",
  records: function () {
    return SUBSYSTEMS.filter(function (s) { return s.cmd; }).map(function (s) { return { key: "more:" + s.cmd, req: { cmd: s.cmd } }; });
  },
  mount: function (section) {
    section.appendChild(el("h2", "", "Everything else"));
    var box = el("div");
    box.id = "subsystems";
    section.appendChild(box);
    box.replaceChildren.apply(box, SUBSYSTEMS.map(function (s, i) {
      var item = el("div", "subsystem");
      item.appendChild(el("h3", "", s.title));
      s.box = el("div", "subsystem-record");
      item.appendChild(s.box);
      (s.actions || []).forEach(function (action, j) { item.appendChild(actionForm(action, "sub" + i + "-" + j)); });
      return item;
    }));
  },
  update: function (state, app) {
    var answers = {};
    SUBSYSTEMS.forEach(function (s) { if (s.cmd) answers[s.cmd] = app.records["more:" + s.cmd]; });
    var picked = {};
    SUBSYSTEMS.forEach(function (s) { if (s.state) picked[s.state] = (state || {})[s.state]; });
    var key = JSON.stringify({ state: picked, answers: answers });
    if (key === drawnKey) return;
    drawnKey = key;
    renderSubsystems({ state: picked, answers: answers });
  }
};
