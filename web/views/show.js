// Show: run a space's show from here. The running order with the current
// cue, a large Go, scenes, timers, the schedule, songs and rehearsal,
// announcements, the service-mode lock and the export of the space's log.
import { h, button, keyed, setText, setAttr, setProp, setClass, setHidden, setOptions, setValue, confirmAction,
  refusal, fmtClock, fmtTime, list } from "../lib/ui.js";

const ROLES = { viewer: 1, operator: 2, owner: 3 };
const DAYS = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];
const ACTIONS = [
  ["connect", "Connect to the members"],
  ["disconnect", "Disconnect from the members"],
  ["show.start", "Start the show"],
  ["show.stop", "Stop the show"],
  ["announce", "Announce"],
  ["scene", "Recall a scene"],
  ["timer", "Start a timer"],
];
const ACTION_WORDS = Object.fromEntries(ACTIONS);
const WHEN = [["now", "Now"], ["songEnd", "At the end of the song"], ["at", "At a time"]];

let app = null;
let chosen = "";
let space = null; // the space shown, as the newest state has it
let received = 0; // when that state came (local clock), for the live timers
let serverNow = 0;
// The cue a person chose to go next ({space, index, name, place: the show's
// place it was chosen at, or moved to from here since}); none while the
// running order's own next is meant.
let choice = null;
// The show moves of this page: how many are still asked, and what the state
// shows once the last one answered has happened (a test of the live state).
// A move the state shows that is none of these came from elsewhere.
let ownMoves = 0;
let ownMove = null;
// A choice dropped because the show was moved from elsewhere ({space, text}),
// said beside the next cue until this page acts on the show again.
let dropped = null;
// What Go, Back or Send again did that the show's state does not say: a cue
// sent while the show is stopped ({space, index, text}).
let sentNote = null;
const el = {};

function spacesOf(state) {
  return list(((state || {}).spaces || {}).spaces).filter((s) => !s.pending);
}

function roleOf(s) {
  return ROLES[s && s.role] || 0;
}

function serviceMode(s) {
  return !!(s && s.live && s.live.showOn && s.locked && s.blockChanges);
}

// Why a control is not for this person now: "" when it is.
function whyNot(need) {
  if (!space) return "Pick a space first.";
  const role = roleOf(space);
  if (need === 2 && role < 2) return "Viewers follow the show; an operator or owner runs it.";
  if (need === 3 && role < 3) return "Only an owner of the space changes its set-up.";
  if (need === 3 && serviceMode(space))
    return "Service mode is on: unlock it with the PIN before changing \"" + space.name + "\".";
  return "";
}

// Controls marked with the permission they need are disabled with the reason.
function gate(control, need) {
  control.dataset.need = String(need);
  return control;
}

function applyGates(section) {
  for (const control of section.querySelectorAll("[data-need]")) {
    const why = whyNot(Number(control.dataset.need));
    setProp(control, "disabled", !!why);
    setAttr(control, "title", why || null);
  }
  // The widest limit is said: a viewer's, else what keeps the set-up as it is.
  setText(el.roleNote, whyNot(2) || whyNot(3));
}

function send(cmd, extra, control) {
  if (!space) return Promise.resolve({ ok: false, error: "Pick a space first." });
  return app.act(Object.assign({ cmd, space: space.id }, extra || {}), control);
}

// The show's controls share one line under Go for their refusals: the next
// of them to be used clears it, and so does Unlock's own refusal.
function showSend(cmd, extra, own) {
  sentNote = null;
  dropped = null;
  refusal("show", "");
  if (el.unlock !== own) refusal(el.unlock, "");
  return send(cmd, extra, own || "show");
}

// Where the show stands: on or off, since when, its current cue and when
// that was sent. Any hand that starts, stops or moves the show changes it.
function placeOf(s) {
  const live = (s && s.live) || {};
  return [!!live.showOn, live.showSince || 0, currentOf(s), live.cueAt || 0].join(" ");
}

// A command of this page that starts, stops or moves the show. shows gives,
// from the answer, a test of the live state the command leaves (null for a
// command that left the show where it was).
async function moving(ask, shows) {
  const from = { space: space && space.id, place: placeOf(space) };
  ownMoves++;
  const answer = await ask();
  ownMoves--;
  const test = answer.ok ? shows(answer) : null;
  if (test) ownMove = Object.assign(from, { shows: test });
  return answer;
}

// Starting and stopping the show, from its buttons or the schedule.
function startOrStop(ask, start) {
  const wasOn = !!(space && space.live && space.live.showOn);
  return moving(ask, () => start ? (live) => live.showOn && currentOf({ live }) === -1
    : wasOn ? (live) => !live.showOn : null);
}

function currentOf(s) {
  const current = ((s && s.live) || {}).current;
  return Number.isInteger(current) ? current : -1;
}

// The cue Go sends: the one chosen, else the one after the current.
function nextOf(s) {
  return choice && s && choice.space === s.id ? choice.index : currentOf(s) + 1;
}

// Go, Back and Send again. A cue sent while the show is stopped is said.
async function moveShow(cmd, extra) {
  const s = space;
  const stopped = !(s.live || {}).showOn;
  const answer = await moving(() => showSend(cmd, extra), (a) => (live) => live.current === a.result.index);
  if (!answer.ok) return answer;
  const index = answer.result && answer.result.index;
  if (cmd === "space.show.goto" && choice && choice.space === s.id && choice.index === index) choice.sent = true;
  const cue = list(s.order)[index];
  if (stopped && cue) {
    const text = "Sent cue " + (index + 1) + " “" + cue.name + "”; the show itself is stopped.";
    sentNote = { space: s.id, index, text };
  }
  return answer;
}

function go() {
  const chosen = choice && choice.space === space.id;
  return moveShow(chosen ? "space.show.goto" : "space.show.next", chosen ? { index: choice.index } : {});
}

// Choosing a cue only makes it the next one. Choosing it again, or the
// running order's own next, goes back to the order.
function choose(index) {
  if (!space) return;
  const cue = list(space.order)[index];
  const again = choice && choice.space === space.id && choice.index === index;
  choice = !cue || again || index === currentOf(space) + 1 ? null
    : { space: space.id, index, name: cue.name, place: placeOf(space) };
  dropped = null;
  draw(app.state);
}

// A choice holds while the show moves only by this page's hand, until the
// state shows its cue sent or the running order changes under it. Moved from
// elsewhere (another member, another window, the schedule), the show is no
// longer where the person chose from: the choice is dropped and that is said.
function keepChoice(s) {
  const place = placeOf(s);
  const mine = !!(ownMove && ownMove.space === s.id && ownMove.place !== place && ownMove.shows(s.live || {}));
  if (mine) ownMove = null;
  if (!choice) return;
  const cue = list(s.order)[choice.index];
  if (choice.space !== s.id || !cue || cue.name !== choice.name) {
    choice = null;
    return;
  }
  if (place === choice.place || ownMoves > 0) return;
  if (mine && !choice.sent) {
    choice.place = place;
    return;
  }
  // Its cue sent, from here or from elsewhere, the choice is done with.
  if (!mine && !choice.sent && currentOf(s) !== choice.index)
    dropped = { space: s.id,
      text: "Your choice of cue " + (choice.index + 1) + " was dropped: the show was moved from elsewhere." };
  choice = null;
}

// Why Go, Back or Send again cannot be used now: "" when it can.
function whyNotGo(s) {
  const order = list(s.order);
  if (nextOf(s) < order.length) return "";
  return order.length ? "That was the last cue." : "The running order is empty.";
}

function whyNotBack(s) {
  const current = currentOf(s);
  if (current < 0) return "No cue has been sent yet.";
  if (current === 0) return "Cue 1 is the first cue: there is none before it.";
  return "";
}

function allow(control, why) {
  setProp(control, "disabled", !!why);
  setAttr(control, "title", why || null);
}

function panel(title, ...children) {
  return h("div", { class: "panel" }, h("h2", { text: title }), ...children);
}

function labelled(text, control) {
  return h("label", { class: "field" }, h("span", { text }), control);
}

// ---- the running order

function cueLine(cue, index) {
  const facts = [];
  if (cue.scene) facts.push("scene " + cue.scene);
  if (cue.announce) facts.push("announces “" + cue.announce + "”");
  if (cue.midi) facts.push(cue.midi + " MIDI bytes");
  return { index, name: cue.name, facts: facts.join(" · ") };
}

// A line of the running order chooses its cue as the next one; it sends nothing.
function makeCue(item) {
  const li = h("li", { class: "cue" });
  const pick = gate(h("button", { type: "button", class: "cue-pick", "aria-pressed": "false",
    onclick: () => choose(li._index) }), 2);
  li._mark = h("span", { class: "mark" });
  pick.append(li._mark, h("span", { class: "n" }), h("span", { class: "name" }), h("span", { class: "facts" }));
  const remove = gate(button("Remove", async () => {
    if (await confirmAction("Remove the cue “" + li._name + "” from the running order?", "Remove the cue"))
      send("space.cue.remove", { index: li._index }, remove);
  }, { class: "small", "aria-label": "Remove the cue" }), 3);
  li.append(pick, remove);
  li._pick = pick;
  li._remove = remove;
  return li;
}

function updateCue(li, item) {
  li._index = item.index;
  li._name = item.name;
  const [, n, name, facts] = li._pick.children;
  setText(n, item.index + 1);
  setText(name, item.name);
  setText(facts, item.facts);
  setAttr(li._pick, "aria-label", "Make cue " + (item.index + 1) + " “" + item.name + "” the next one");
  setAttr(li._remove, "aria-label", "Remove the cue " + item.name);
}

// The current cue's line and the next one's are marked in words; only the
// lines that change are touched.
function markLines(current, next) {
  const rows = el.cues.children;
  const now = [rows[current], rows[next]];
  for (const li of new Set([...(el.cues._marked || []), ...now])) {
    if (!li || li.parentNode !== el.cues) continue;
    const isCurrent = li === rows[current];
    const isNext = li === rows[next];
    setClass(li, "current", isCurrent);
    setClass(li, "next", isNext);
    setAttr(li, "aria-current", isCurrent ? "true" : null);
    setAttr(li._pick, "aria-pressed", isNext ? "true" : "false");
    setText(li._mark, isNext ? "Next" : isCurrent ? "Now" : "");
  }
  el.cues._marked = now;
}

// ---- scenes

// A scene-safe prefix as a person reads it: routes, filters, a device by name.
function safeName(prefix) {
  if (prefix === "route:") return "routes";
  if (prefix === "filter:") return "filters";
  const id = prefix.replace(/\/$/, "").replace(/^(device|dev):/, "");
  const end = list((app.state || {}).endpoints).find((e) => e && e.id === "dev:" + id);
  return end && end.name ? end.name : id;
}

function makeScene() {
  const li = h("li", { class: "scene row" });
  const name = h("span", { class: "name" });
  const facts = h("span", { class: "facts" });
  const recall = gate(button("Recall", () => send("space.scene.recall", { scene: li._id, everywhere: el.everywhere.checked },
    recall)), 2);
  const save = gate(button("Save here", () => send("space.scene.save", { scene: li._id }, save)), 3);
  const rename = h("input", { "aria-label": "New name of the scene", placeholder: "New name", size: 12 });
  const renameGo = gate(button("Rename", () => send("space.scene.rename", { scene: li._id, name: rename.value }, renameGo)
    .then((a) => { if (a.ok) rename.value = ""; })), 3);
  // What a recall leaves alone: one box for each kind of setting the scene holds here.
  const safe = h("span", { class: "safe", role: "group", "aria-label": "Left alone when recalled" });
  const safeGo = gate(button("Keep these safe", () => send("space.scene.safe", {
    scene: li._id, safe: [...safe.querySelectorAll("input:checked")].map((box) => box.value) }, safeGo)), 3);
  const remove = gate(button("Remove", async () => {
    if (await confirmAction("Remove the scene “" + li._name + "”?", "Remove the scene"))
      send("space.scene.remove", { scene: li._id }, remove);
  }), 3);
  li.append(name, facts, h("span", { class: "actions" }, recall, save, rename, renameGo, remove),
    h("span", { class: "safe-row" }, "Left alone when recalled: ", safe, safeGo));
  li._parts = { name, facts, safe, remove, recall };
  return li;
}

function updateScene(li, scene) {
  li._id = scene.id;
  li._name = scene.name;
  setText(li._parts.name, scene.name);
  const facts = [];
  if (scene.savedMs) facts.push("saved " + fmtTime(scene.savedMs) + (scene.savedBy ? " by " + scene.savedBy : ""));
  const here = list(scene.groups).reduce((sum, g) => sum + (g.count || 0), 0);
  facts.push(here + (here === 1 ? " setting" : " settings") + " here");
  if (list(scene.orvanes).length) facts.push("parts from " + list(scene.orvanes).join(", "));
  if (list(scene.safe).length) facts.push("left alone: " + list(scene.safe).map(safeName).join(", "));
  setText(li._parts.facts, facts.join(" · "));
  const prefixes = [...new Set([...list(scene.groups).map((g) => g.prefix), ...list(scene.safe)])].filter(Boolean);
  keyed(li._parts.safe, prefixes, (p) => p, (p) => {
    const box = h("input", { type: "checkbox", value: p });
    gate(box, 3);
    return h("label", { class: "check" }, box, h("span", {}));
  }, (label, p) => {
    setText(label.children[1], safeName(p));
    setValue(label.children[0], list(scene.safe).includes(p));
  });
  setAttr(li._parts.recall, "aria-label", "Recall the scene " + scene.name);
}

// ---- timers: counted here between polls from the engine's reading

function timerReading(timer) {
  const elapsed = (timer.elapsedMs || 0) + (timer.running ? Math.max(0, Date.now() - received) : 0);
  if (timer.lengthMs > 0) return (timer.lengthMs - elapsed) / 1000;
  return elapsed / 1000;
}

function makeTimer() {
  const li = h("li", { class: "timer row" });
  const name = h("span", { class: "name" });
  const clock = h("span", { class: "clock", role: "timer" });
  const kind = h("span", { class: "facts" });
  const start = gate(button("Start", () => send("space.timer.start", { timer: li._id }, start)), 2);
  const stop = gate(button("Stop", () => send("space.timer.stop", { timer: li._id }, stop)), 2);
  const reset = gate(button("Reset", () => send("space.timer.reset", { timer: li._id }, reset)), 2);
  const remove = gate(button("Remove", async () => {
    if (await confirmAction("Remove the timer “" + li._name + "”?", "Remove the timer"))
      send("space.timer.remove", { timer: li._id }, remove);
  }), 2);
  li.append(name, clock, kind, h("span", { class: "actions" }, start, stop, reset, remove));
  li._parts = { name, clock, kind, start, stop };
  return li;
}

function updateTimer(li, timer) {
  li._id = timer.id;
  li._name = timer.name;
  li._timer = timer;
  setText(li._parts.name, timer.name);
  setText(li._parts.kind, (timer.lengthMs > 0 ? "counts down from " + fmtClock(timer.lengthMs / 1000) : "stopwatch") +
    (timer.running ? " · running" : " · stopped"));
  setText(li._parts.clock, fmtClock(timerReading(timer)));
  setClass(li._parts.clock, "over", timer.lengthMs > 0 && timerReading(timer) < 0);
  setHidden(li._parts.start, timer.running);
  setHidden(li._parts.stop, !timer.running);
}

function tickClocks() {
  if (!space || !el.timers) return;
  for (const li of el.timers.children) if (li._timer) setText(li._parts.clock, fmtClock(timerReading(li._timer)));
  const live = space.live || {};
  setText(el.cueClock, live.showOn && live.cueAt ? fmtClock((Date.now() - received + serverNow - live.cueAt) / 1000) : "");
  setText(el.showClock, live.showOn && live.showSince
    ? fmtClock((Date.now() - received + serverNow - live.showSince) / 1000) : "");
}

// ---- the schedule

function daysText(days) {
  if (!days) return "";
  if ((days & 127) === 127) return "every day";
  if ((days & 127) === 62) return "weekdays";
  if ((days & 127) === 65) return "weekends";
  return DAYS.filter((_, i) => days & (1 << i)).join(", ");
}

function hhmm(minute) {
  return String(Math.floor(minute / 60)).padStart(2, "0") + ":" + String(minute % 60).padStart(2, "0");
}

function eventText(event) {
  const when = event.at ? fmtTime(event.at) : daysText(event.days) + " at " + hhmm(event.minute || 0);
  const what = ACTION_WORDS[event.action] || event.action;
  let arg = event.arg;
  if (event.action === "scene" && space) {
    const scene = list(space.scenes).find((sc) => String(sc.id) === String(parseInt(event.arg, 10)));
    if (scene) arg = scene.name;
  } else if (event.action === "timer" && space) {
    const timer = list((space.live || {}).timers).find((t) => String(t.id) === String(parseInt(event.arg, 10)));
    if (timer) arg = timer.name;
  }
  return when + " · " + what + (arg ? " “" + arg + "”" : "");
}

function makeEvent() {
  const li = h("li", { class: "event row" });
  const text = h("span", { class: "name" });
  const fired = h("span", { class: "facts" });
  const fire = gate(button("Do it now", () => doNow(li, fire)), 2);
  const remove = gate(button("Remove", async () => {
    if (await confirmAction("Remove “" + li._text + "” from the schedule?", "Remove it"))
      send("space.event.remove", { event: li._id }, remove);
  }), 3);
  li.append(text, fired, h("span", { class: "actions" }, fire, remove));
  li._parts = { text, fired };
  return li;
}

// An entry that starts or stops the show asks first while the show runs, as
// "Stop the show" does: a start begins it again from no cue.
async function doNow(li, control) {
  const action = li._action;
  const live = (space && space.live) || {};
  const moves = action === "show.start" || action === "show.stop";
  if (moves && live.showOn) {
    const current = list(space.order)[currentOf(space)];
    const place = current ? " Its place, cue " + (currentOf(space) + 1) + " “" + current.name + "”, is lost." : "";
    const asked = action === "show.stop" ? confirmAction("Stop the show in “" + space.name + "”?", "Stop the show")
      : confirmAction("Start the show in “" + space.name + "” again from the beginning?" + place, "Start it again");
    if (!await asked) return;
  }
  const fire = () => send("space.event.fire", { event: li._id }, control);
  return moves ? startOrStop(fire, action === "show.start") : fire();
}

function updateEvent(li, event) {
  li._id = event.id;
  li._action = event.action;
  li._text = eventText(event);
  setText(li._parts.text, li._text);
  setText(li._parts.fired, event.fired ? "last done " + fmtTime(event.fired) : "not done yet");
}

// ---- songs

function makeSong() {
  const li = h("li", { class: "song row" });
  const pick = gate(button("", () => send("space.reh.song", { index: li._index }, pick), { class: "song-go" }), 2);
  const remove = gate(button("Remove", async () => {
    if (await confirmAction("Remove the song “" + li._name + "” from the set list?", "Remove the song"))
      send("space.song.remove", { index: li._index }, remove);
  }), 3);
  li.append(pick, remove);
  li._pick = pick;
  return li;
}

function updateSong(li, item) {
  li._index = item.index;
  li._name = item.song.name;
  const s = item.song;
  setText(li._pick, (item.index + 1) + ". " + s.name + " · " + Math.round(s.bpm) + " BPM · " + s.beats + "/4" +
    (s.countIn ? " · " + s.countIn + " bar count-in" : ""));
  const current = space && space.live && space.live.reh && space.live.reh.song === item.index;
  setAttr(li, "aria-current", current ? "true" : null);
  setClass(li, "current", current);
}

// ---- sent announcements and the log

function makeAnn() {
  const li = h("li", { class: "row" });
  li.append(h("span", { class: "name" }), h("span", { class: "facts" }));
  return li;
}

function updateAnn(li, a) {
  setText(li.children[0], a.text);
  const facts = [];
  facts.push(a.sent ? "sent " + fmtTime(a.sentMs) : a.when === "at" ? "for " + fmtTime(a.at)
    : a.when === "songEnd" ? "at the end of the song" : "not sent");
  facts.push(list(a.to).length ? "to " + list(a.to).join(", ") : "to everyone");
  if (a.sent) facts.push("reached " + a.reached + (a.askSeen ? ", seen by " + a.seen : ""));
  setText(li.children[1], facts.join(" · "));
}

function makeLog() {
  const li = h("li", { class: "log-line" });
  li.append(h("span", { class: "time" }), h("span", { class: "who" }), h("span", { class: "event" }),
    h("span", { class: "detail" }));
  return li;
}

function updateLog(li, e) {
  setText(li.children[0], fmtTime(e.t));
  setText(li.children[1], e.who);
  setText(li.children[2], e.event);
  setText(li.children[3], e.detail);
  setClass(li, "warn", e.level === "warn" || e.level === "error");
}

// ---- building the view

function mount(section, theApp) {
  app = theApp;
  el.picker = h("select", { "aria-label": "Space", onchange: () => { chosen = el.picker.value; draw(app.state); } });
  el.pickerLabel = labelled("Space", el.picker);
  el.none = h("p", { class: "empty", text: "No space yet: make one in Spaces, or accept an invitation." });
  el.spaceName = h("span", { class: "space-name" });
  el.showState = h("span", { class: "facts" });
  el.showClock = h("span", { class: "clock small-clock", "aria-label": "Time since the show started" });
  el.roleNote = h("p", { class: "note" });

  el.start = gate(button("Start the show", () => startOrStop(() => showSend("space.show.start", {}), true)), 2);
  el.stop = gate(button("Stop the show", async () => {
    if (await confirmAction("Stop the show in “" + space.name + "”?", "Stop the show"))
      startOrStop(() => showSend("space.show.stop", {}), false);
  }), 2);
  el.lock = gate(button("Lock", () => showSend("space.lock", {})), 1);
  el.pin = h("input", { type: "password", "aria-label": "PIN", placeholder: "PIN", size: 6, autocomplete: "off" });
  el.unlock = gate(button("Unlock", () => showSend("space.unlock", { pin: el.pin.value }, el.unlock)
    .then((a) => { if (a.ok) el.pin.value = ""; })), 2);
  el.unlockBox = h("span", { class: "unlock" }, el.pin, el.unlock);
  el.lockState = h("span", { class: "facts" });

  el.go = button("Go", go, { class: "go", "aria-label": "Go: send the next cue" });
  el.back = button("Back", () => moveShow("space.show.goto", { index: currentOf(space) - 1 }),
    { class: "back", "aria-label": "Back: send the cue before the current one" });
  el.again = button("Send again", () => moveShow("space.show.resend", {}), { class: "again" });
  el.currentName = h("div", { class: "current-cue", "aria-live": "polite" });
  el.nextName = h("span", { class: "next-cue" });
  el.dropped = h("span", { class: "dropped", role: "status" });
  el.cueClock = h("span", { class: "clock", "aria-label": "Time since the cue" });
  // Its place is kept while it is empty, so that nothing under the pointer moves.
  el.said = h("div", { class: "said" }, h("span", { class: "refusal", "data-for": "show", role: "status" }),
    el.sentNote = h("span", { class: "sent-note", role: "status" }));
  el.cues = h("ol", { class: "cues", "aria-label": "Running order" });
  el.cueName = h("input", { "aria-label": "Name of the new cue", placeholder: "New cue", size: 16 });
  el.cueScene = h("select", { "aria-label": "Scene the cue recalls" });
  el.cueAnnounce = h("input", { "aria-label": "Text the cue announces", placeholder: "Announce (optional)", size: 18 });
  const cueForm = h("form", { class: "controls" }, el.cueName, labelled("Scene", el.cueScene), el.cueAnnounce,
    gate(h("button", { type: "submit", text: "Add the cue" }), 3));
  cueForm.addEventListener("submit", (event) => {
    event.preventDefault();
    const req = { name: el.cueName.value };
    if (Number(el.cueScene.value)) req.scene = Number(el.cueScene.value);
    if (el.cueAnnounce.value) req.announce = el.cueAnnounce.value;
    send("space.cue.add", req, cueForm).then((a) => {
      if (a.ok) el.cueName.value = el.cueAnnounce.value = "";
    });
  });

  // One cue changed: picked from the running order, its fields filled in.
  el.editCue = h("select", { "aria-label": "Cue to change" });
  el.editName = h("input", { "aria-label": "Name of the cue", size: 16 });
  el.editScene = h("select", { "aria-label": "Scene the cue recalls" });
  el.editAnnounce = h("input", { "aria-label": "Text the cue announces", placeholder: "Announce (optional)", size: 18 });
  const fillEdit = () => {
    const cue = list(space && space.order)[Number(el.editCue.value)];
    if (!cue) return;
    el.editName.value = cue.name;
    el.editScene.value = String(cue.scene || 0);
    el.editAnnounce.value = cue.announce || "";
  };
  el.editCue.addEventListener("change", fillEdit);
  el.editCue.addEventListener("focus", fillEdit);
  const editForm = h("form", { class: "controls" }, labelled("Change", el.editCue), el.editName,
    labelled("Scene", el.editScene), el.editAnnounce, gate(h("button", { type: "submit", text: "Change the cue" }), 3));
  editForm.addEventListener("submit", (event) => {
    event.preventDefault();
    send("space.cue.set", { index: Number(el.editCue.value), name: el.editName.value,
      scene: Number(el.editScene.value), announce: el.editAnnounce.value }, editForm);
  });

  // Where the cues' MIDI goes from this Orvane.
  el.cueOut = h("select", { "aria-label": "Send the cues' MIDI to" });
  el.cueOut.addEventListener("change", () => send("space.cueOut", { endpoint: el.cueOut.value }, el.cueOut));
  el.cueOutRow = h("div", { class: "controls" }, h("label", { class: "field" }, "Send the cues' MIDI to ", el.cueOut));

  el.scenes = h("ul", { class: "list" });
  el.everywhere = h("input", { type: "checkbox" });
  el.sceneName = h("input", { "aria-label": "Name of the new scene", placeholder: "Scene name", size: 16 });
  const sceneForm = h("form", { class: "controls" }, el.sceneName,
    gate(h("button", { type: "submit", text: "Save a new scene" }), 3),
    h("label", { class: "check" }, el.everywhere, " on every Orvane of the space"));
  sceneForm.addEventListener("submit", (event) => {
    event.preventDefault();
    send("space.scene.save", { name: el.sceneName.value, everywhere: el.everywhere.checked }, sceneForm)
      .then((a) => { if (a.ok) el.sceneName.value = ""; });
  });

  el.timers = h("ul", { class: "list" });
  el.timerName = h("input", { "aria-label": "Name of the new timer", placeholder: "Timer name", size: 14 });
  el.timerMinutes = h("input", { type: "number", min: 0, step: 0.5, "aria-label": "Minutes (0 for a stopwatch)",
    size: 6 });
  const timerForm = h("form", { class: "controls" }, el.timerName, labelled("Minutes", el.timerMinutes),
    gate(h("button", { type: "submit", text: "Add a timer" }), 2));
  timerForm.addEventListener("submit", (event) => {
    event.preventDefault();
    send("space.timer.add", { name: el.timerName.value, seconds: (Number(el.timerMinutes.value) || 0) * 60 }, timerForm)
      .then((a) => { if (a.ok) el.timerName.value = el.timerMinutes.value = ""; });
  });

  el.events = h("ul", { class: "list" });
  el.eventAction = h("select", { "aria-label": "What to do" }, ACTIONS.map(([v, t]) => new Option(t, v)));
  el.eventTime = h("input", { type: "time", "aria-label": "Time of day", value: "09:00" });
  el.eventOnce = h("input", { type: "datetime-local", "aria-label": "Once, on this date and time" });
  el.eventRepeat = h("select", { "aria-label": "How often" }, new Option("Every week", "week"), new Option("Once", "once"));
  const repeatFor = () => {
    const once = el.eventRepeat.value === "once";
    el.eventDaysBox.hidden = once;
    el.eventTime.closest("label").hidden = once;
    el.eventOnce.closest("label").hidden = !once;
  };
  el.eventRepeat.addEventListener("change", repeatFor);
  // The event's argument: the text to announce, or the scene or timer picked by name.
  el.eventArg = h("input", { "aria-label": "Text to announce", placeholder: "Text to announce", size: 16 });
  el.eventScene = h("select", { "aria-label": "Scene to recall" });
  el.eventTimer = h("select", { "aria-label": "Timer to start" });
  const argFor = () => {
    const action = el.eventAction.value;
    el.eventArg.hidden = action !== "announce";
    el.eventScene.hidden = action !== "scene";
    el.eventTimer.hidden = action !== "timer";
  };
  el.eventAction.addEventListener("change", argFor);
  el.eventDays = DAYS.map((d, i) => h("input", { type: "checkbox", "aria-label": d, value: String(1 << i) }));
  const eventForm = h("form", { class: "controls" }, el.eventAction,
    el.eventRepeat,
    el.eventDaysBox = h("span", { class: "days" }, el.eventDays.map((box, i) => h("label", { class: "check" }, box,
      DAYS[i]))),
    labelled("at", el.eventTime), labelled("on", el.eventOnce), el.eventArg, el.eventScene, el.eventTimer,
    gate(h("button", { type: "submit", text: "Add to the schedule" }), 3));
  argFor();
  repeatFor();
  eventForm.addEventListener("submit", (event) => {
    event.preventDefault();
    const days = el.eventDays.reduce((sum, box) => sum + (box.checked ? Number(box.value) : 0), 0);
    const action = el.eventAction.value;
    const arg = action === "announce" ? el.eventArg.value : action === "scene" ? el.eventScene.value
      : action === "timer" ? el.eventTimer.value : "";
    const req = el.eventRepeat.value === "once"
      ? { action, at: el.eventOnce.value ? new Date(el.eventOnce.value).getTime() : 0, arg }
      : { action, days, time: el.eventTime.value, arg };
    send("space.event.add", req,
      eventForm);
  });

  el.songs = h("ol", { class: "list songs" });
  el.rehState = h("p", { class: "facts" });
  el.rehPlay = gate(button("Play", () => send("space.reh.play", {}, el.rehPlay)), 2);
  el.rehStop = gate(button("Stop", () => send("space.reh.stop", {}, el.rehStop)), 2);
  el.rehPrev = gate(button("Previous song", () => send("space.reh.prev", {}, el.rehPrev)), 2);
  el.rehNext = gate(button("Next song", () => send("space.reh.next", {}, el.rehNext)), 2);
  el.leader = h("select", { "aria-label": "Who leads the rehearsal" });
  el.leader.addEventListener("change", () => send("space.reh.leader", { orvane: el.leader.value }, el.leader));
  gate(el.leader, 2);
  el.bpm = h("input", { type: "number", min: 20, max: 400, "aria-label": "Tempo in BPM", size: 5 });
  el.bpm.addEventListener("change", () => send("space.reh.bpm", { bpm: Number(el.bpm.value) }, el.bpm));
  el.songName = h("input", { "aria-label": "Name of the new song", placeholder: "Song", size: 14 });
  el.songBpm = h("input", { type: "number", min: 20, max: 400, value: 120, "aria-label": "BPM", size: 5 });
  el.songBeats = h("input", { type: "number", min: 1, max: 16, value: 4, "aria-label": "Beats in a bar", size: 3 });
  el.songCount = h("input", { type: "number", min: 0, max: 4, value: 1, "aria-label": "Bars of count-in", size: 3 });
  const songForm = h("form", { class: "controls" }, el.songName, labelled("BPM", el.songBpm),
    labelled("Beats", el.songBeats), labelled("Count-in bars", el.songCount),
    gate(h("button", { type: "submit", text: "Add the song" }), 3));
  songForm.addEventListener("submit", (event) => {
    event.preventDefault();
    send("space.song.add", { name: el.songName.value, bpm: Number(el.songBpm.value), beats: Number(el.songBeats.value),
      countIn: Number(el.songCount.value) }, songForm).then((a) => { if (a.ok) el.songName.value = ""; });
  });

  el.annText = h("input", { "aria-label": "Announcement", placeholder: "Announcement", size: 30 });
  el.annTo = h("select", { "aria-label": "To" });
  el.annWhen = h("select", { "aria-label": "When" }, WHEN.map(([v, t]) => new Option(t, v)));
  el.annAt = h("input", { type: "datetime-local", "aria-label": "Time to send it", hidden: true });
  el.annWhen.addEventListener("change", () => { el.annAt.hidden = el.annWhen.value !== "at"; });
  el.annSeen = h("input", { type: "checkbox", checked: true });
  const annForm = h("form", { class: "controls" }, el.annText, labelled("To", el.annTo), el.annWhen, el.annAt,
    h("label", { class: "check" }, el.annSeen, " ask to confirm"),
    gate(h("button", { type: "submit", text: "Send" }), 2));
  annForm.addEventListener("submit", (event) => {
    event.preventDefault();
    const req = { text: el.annText.value, when: el.annWhen.value, askSeen: el.annSeen.checked };
    if (el.annTo.value) req.to = [el.annTo.value];
    if (el.annWhen.value === "at" && el.annAt.value) req.at = new Date(el.annAt.value).getTime();
    send("space.announce", req, annForm).then((a) => { if (a.ok) el.annText.value = ""; });
  });
  el.sent = h("ul", { class: "list" });

  el.exportPath = h("span", { class: "facts", role: "status" });
  el.export = gate(button("Export the log", async () => {
    setText(el.exportPath, "");
    const answer = await send("space.export", {}, el.export);
    if (answer.ok) setText(el.exportPath, "Written to " + answer.result.file);
  }), 1);
  el.log = h("ol", { class: "log space-log" });

  // Go, Back and the current cue stay in sight under the header however far
  // the page below is scrolled.
  el.goBar = h("div", { class: "panel go-bar", role: "group", "aria-label": "Go" },
    h("div", { class: "go-row" }, el.go,
      h("div", { class: "now" }, h("div", { class: "label", text: "Current cue" }), el.currentName,
        h("div", { class: "next-line" }, el.nextName, el.dropped),
        el.cueClock),
      h("div", { class: "go-side" }, el.back, el.again)),
    el.said);
  el.body = h("div", { class: "show-body" },
    h("div", { class: "panel stage" },
      h("div", { class: "show-head" }, el.spaceName, el.showState, el.showClock),
      h("div", { class: "controls" }, el.start, el.stop, el.lock, el.unlockBox, el.lockState),
      el.roleNote),
    el.goBar,
    h("div", { class: "show-panels" },
    panel("Running order", h("p", { class: "hint", text: "Choosing a cue makes it the next one: only Go sends it." }),
      el.cues, cueForm, editForm, el.cueOutRow),
    panel("Scenes", el.scenes, sceneForm),
    panel("Timers", el.timers, timerForm),
    panel("Schedule", el.events, eventForm),
    panel("Songs and rehearsal", el.rehState,
      h("div", { class: "controls" }, el.rehPlay, el.rehStop, el.rehPrev, el.rehNext, labelled("Tempo", el.bpm),
        labelled("Led by", el.leader)),
      el.songs, songForm),
    panel("Announcements", annForm, el.sent),
    panel("Log", h("div", { class: "controls" }, el.export, el.exportPath), el.log)));
  el.pickerRow = h("div", { class: "panel picker-row" }, h("h2", { text: "Show" }), el.pickerLabel, el.none);
  section.append(el.pickerRow, el.body);
  window.setInterval(() => { if (!section.hidden) tickClocks(); }, 250);
  // What the keyboard reaches below is scrolled clear of the bar, not under it.
  new ResizeObserver(() => document.documentElement.style.setProperty("--go-bar-height", el.goBar.offsetHeight + "px"))
    .observe(el.goBar);
}

function draw(state) {
  const spaces = spacesOf(state);
  setOptions(el.picker, spaces.map((s) => [s.id, s.name]));
  if (!spaces.some((s) => s.id === chosen)) chosen = spaces.length ? spaces[0].id : "";
  setValue(el.picker, chosen);
  setHidden(el.pickerLabel, spaces.length < 2);
  setHidden(el.none, spaces.length > 0);
  setHidden(el.pickerRow, spaces.length === 1);
  setHidden(el.body, spaces.length === 0);
  space = spaces.find((s) => s.id === chosen) || null;
  if (!space) return;
  const doc = (state || {}).spaces || {};
  if (doc.now !== serverNow) {
    serverNow = doc.now || Date.now();
    received = Date.now();
  }
  const live = space.live || {};
  const order = list(space.order);
  setText(el.spaceName, space.name);
  setText(el.showState, live.showOn
    ? "Show running since " + fmtTime(live.showSince) + (live.showBy ? ", started by " + live.showBy : "")
    : "The show is stopped.");
  setHidden(el.start, live.showOn);
  setHidden(el.stop, !live.showOn);
  setHidden(el.lock, !live.showOn || space.locked);
  setHidden(el.unlockBox, !space.locked);
  setText(el.lockState, space.locked ? (serviceMode(space) ? "Locked: service mode is on." : "Locked.")
    : live.showOn ? "Unlocked." : "");
  keepChoice(space);
  const at = currentOf(space);
  const current = order[at];
  setText(el.currentName, current ? (at + 1) + ". " + current.name : "No cue sent yet");
  const nextAt = nextOf(space);
  const next = order[nextAt];
  const chosenNext = !!(choice && choice.space === space.id);
  setText(el.nextName, next ? "Next: " + (nextAt + 1) + ". " + next.name + (chosenNext ? " (chosen)" : "")
    : whyNotGo(space));
  if (dropped && dropped.space !== space.id) dropped = null;
  setText(el.dropped, dropped ? dropped.text : "");
  const may = whyNot(2);
  allow(el.go, may || whyNotGo(space));
  setAttr(el.go, "aria-label", next ? "Go: send cue " + (nextAt + 1) + " “" + next.name + "”" : "Go");
  allow(el.back, may || whyNotBack(space));
  allow(el.again, may || (at < 0 ? "No cue has been sent yet." : ""));
  // The note goes once the state has shown its cue current and then another,
  // or the show started.
  if (sentNote && sentNote.index === at) sentNote.seen = true;
  if (sentNote && (sentNote.space !== space.id || sentNote.seen && sentNote.index !== at || live.showOn))
    sentNote = null;
  setText(el.sentNote, sentNote ? sentNote.text : "");
  // A long running order is gone through only when it changed.
  const cuesKey = JSON.stringify([space.id, order]);
  if (el.cues._drawn !== cuesKey) {
    el.cues._drawn = cuesKey;
    keyed(el.cues, order.map(cueLine), (c) => c.index, makeCue, updateCue);
  }
  markLines(at, nextAt);

  setOptions(el.cueScene, [["0", "None"], ...list(space.scenes).map((s) => [String(s.id), s.name])]);
  setOptions(el.editScene, [["0", "None"], ...list(space.scenes).map((s) => [String(s.id), s.name])]);
  setOptions(el.editCue, order.map((c, i) => [String(i), (i + 1) + ". " + c.name]));
  const ends = list((state || {}).endpoints).filter((e) => e && e.id && !String(e.id).startsWith("dev:cues-"));
  setOptions(el.cueOut, [["", "Nowhere"], ...ends.map((e) => [e.id, e.name || e.id])]);
  setValue(el.cueOut, space.cueOut || "");
  setProp(el.cueOut, "disabled", serviceMode(space));
  setAttr(el.cueOut, "title", serviceMode(space) ? "Service mode is on: unlock it first." : null);
  keyed(el.scenes, list(space.scenes), (s) => s.id, makeScene, updateScene);
  keyed(el.timers, list(live.timers), (t) => t.id, makeTimer, updateTimer);
  setOptions(el.eventScene, list(space.scenes).map((sc) => [String(sc.id), sc.name]));
  setOptions(el.eventTimer, list(live.timers).map((t) => [String(t.id), t.name]));
  keyed(el.events, list(space.schedule), (e) => e.id, makeEvent, updateEvent);

  const reh = live.reh || {};
  const songs = list(space.setlist);
  const song = songs[reh.song];
  setText(el.rehState, (reh.playing ? "Playing" : "Stopped") + (song ? " · " + song.name : "") + " · " +
    Math.round(reh.bpm || 0) + " BPM, " + (reh.beats || 0) + " beats a bar" + (reh.leader ? " · led by " + reh.leader : ""));
  setValue(el.bpm, Math.round(reh.bpm || 120));
  setOptions(el.leader, [["", "Nobody yet"], ...list(space.members).map((m) => [m.orvane, m.person ? m.person + " (" +
    m.orvane + ")" : m.orvane])]);
  setValue(el.leader, reh.leader || "");
  setHidden(el.rehPlay, !!reh.playing);
  setHidden(el.rehStop, !reh.playing);
  keyed(el.songs, songs.map((s, index) => ({ song: s, index })), (i) => i.index + ":" + i.song.name, makeSong, updateSong);

  setOptions(el.annTo, [["", "Everyone"], ...list(space.members).filter((m) => !m.self)
    .map((m) => [m.orvane, m.person ? m.person + " (" + m.orvane + ")" : m.orvane])]);
  keyed(el.sent, list(space.sentAnn), (a) => a.id, makeAnn, updateAnn);
  keyed(el.log, list(space.log).slice(-30), (e) => e.t + "|" + e.event + "|" + e.detail, makeLog, updateLog);
  const gatesKey = [space.id, roleOf(space), serviceMode(space), el.body.getElementsByTagName("button").length].join();
  if (el.body._gates !== gatesKey) {
    el.body._gates = gatesKey;
    applyGates(el.body);
  }
  tickClocks();
}

// Announcements that arrive show as banners whatever view is open.
function watch(state) {
  const doc = (state || {}).spaces || {};
  const shown = new Set();
  for (const b of list(doc.banners)) {
    const key = "announce:" + b.id;
    shown.add(key);
    const where = b.spaceName ? " in " + b.spaceName : "";
    app.banner(key, (b.from ? b.from + where + ": " : "") + b.text, [{
      text: b.askSeen ? "Seen" : "Close",
      run: (control) => app.act({ cmd: "space.seen", id: b.id }, control),
    }]);
  }
  for (const key of watch.keys || []) if (!shown.has(key)) app.banner(key, null);
  watch.keys = shown;
}

export default {
  id: "show",
  title: "Show",
  css: true,
  mount,
  update: draw,
  watch,
};


