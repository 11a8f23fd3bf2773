// The page: shows what the engine reports through the app, asking for the
// state once a second, and sends what the user chooses with its controls.
// It repeats none of the engine's checks: a refusal is the engine's own
// sentence, shown beside the control. Every text from the engine goes in as
// text, never as markup.
(function () {
  "use strict";

  var query = new URLSearchParams(window.location.search);
  var VIEWS = ["all", "peers", "network", "routes", "presets", "alerts", "log", "more", "updates", "settings"];
  var view = VIEWS.indexOf(query.get("v")) >= 0 ? query.get("v") : "all";
  var root = document.documentElement;
  root.dataset.theme = query.get("theme") === "light" ? "light" : "dark";
  root.dataset.view = view;
  var NEWEST_ALERTS = 20;
  var LOG_LINES = 200;
  var POLL_MS = 1000;
  var SUBSYSTEM_MS = 5000;

  var links = document.querySelectorAll("#views a");
  for (var i = 0; i < links.length; i++) {
    var link = links[i];
    if (link.dataset.view === view) link.classList.add("current");
    // Keep the theme (and anything else the app passed) when the view changes.
    var target = new URLSearchParams(query);
    target.set("v", link.dataset.view);
    link.href = "?" + target.toString();
  }

  function shown(section) { return view === "all" || view === section; }

  // Requests go through the app's bridge; replies come back by id.
  var backend = window.__JUCE__ && window.__JUCE__.backend;
  var nextId = 1;
  var waiting = {};
  if (backend) {
    backend.addEventListener("orvaneReply", function (reply) {
      var done = reply && waiting[reply.id];
      if (!done) return;
      delete waiting[reply.id];
      done(reply);
    });
  }

  // {ok, result} or {ok: false, error} with a sentence for the user.
  function ask(req) {
    return new Promise(function (resolve) {
      if (!backend) {
        resolve({ ok: false, error: "This page only works inside the Orvane app." });
        return;
      }
      var id = nextId++;
      waiting[id] = function (reply) {
        if (!reply.ok) {
          resolve({ ok: false, error: reply.error === "engine" ? "The engine does not answer." : reply.error });
          return;
        }
        var answer;
        try { answer = JSON.parse(reply.body); } catch (e) { answer = null; }
        if (!answer || typeof answer !== "object") {
          resolve({ ok: false, error: "The engine's answer could not be read." });
        } else if (answer.ok === undefined && answer.error === undefined) {
          resolve({ ok: true, result: answer }); // the app's own requests answer plainly
        } else if (answer.ok !== true) {
          resolve({ ok: false, error: answer.error || "The engine refused the request." });
        } else {
          resolve({ ok: true, result: answer.result });
        }
      };
      backend.emitEvent("orvane", { id: id, req: req });
    });
  }

  function refusal(key, text) {
    var boxes = document.querySelectorAll('.refusal[data-for="' + key + '"]');
    for (var i = 0; i < boxes.length; i++) boxes[i].textContent = text || "";
  }

  // Sends one choice of the user; the refusal (or nothing) goes beside the
  // control named by key, and the state is asked for again at once.
  function act(key, req, then) {
    refusal(key, "");
    return ask(req).then(function (answer) {
      if (!answer.ok) {
        refusal(key, answer.error);
      } else if (then) {
        then(answer.result || {});
      }
      poll();
      return answer;
    });
  }

  // A field as typed: a number when it reads as one, else the text itself;
  // an empty field is left out.
  function typed(text) {
    if (text === "") return undefined;
    return /^-?\d+(\.\d+)?$/.test(text.trim()) ? Number(text.trim()) : text;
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
  // node, so that a change of one peer in sixty-four draws one row.
  var keyed = {};
  function fillKeyed(id, items, keyOf, build) {
    var box = document.getElementById(id);
    var old = keyed[id] || {};
    var next = {};
    var nodes = items.map(function (item) {
      var key = String(keyOf(item));
      while (next[key]) key += "+"; // the same key twice still gets two nodes
      var text = JSON.stringify(item);
      var had = old[key];
      var node = had && had.text === text ? had.node : build(item);
      next[key] = { text: text, node: node };
      return node;
    });
    keyed[id] = next;
    // Nodes no longer shown go first, so that the rest keep their places.
    var kept = new Set(nodes);
    Object.keys(old).forEach(function (key) {
      var node = old[key].node;
      if (!kept.has(node) && node.parentNode === box) box.removeChild(node);
    });
    var at = box.firstChild;
    nodes.forEach(function (node) {
      if (node === at) at = at.nextSibling;
      else box.insertBefore(node, at);
    });
    while (at) {
      var after = at.nextSibling;
      box.removeChild(at);
      at = after;
    }
  }

  // The "none" line stands in for the table or list just before it.
  function showEmpty(id, empty) {
    var line = document.getElementById(id);
    line.hidden = !empty;
    if (line.previousElementSibling) line.previousElementSibling.hidden = empty;
  }

  function list(value) { return Array.isArray(value) ? value : []; }

  function number(value, digits) {
    return typeof value === "number" && isFinite(value) ? value.toFixed(digits) : "";
  }

  function row(cells) {
    var tr = el("tr");
    cells.forEach(function (cell) {
      var td = cell.node ? el("td") : el("td", cell.className, cell.text);
      if (cell.node) td.appendChild(cell.node);
      tr.appendChild(td);
    });
    return tr;
  }

  // A part of the page is drawn again only when what it shows changed.
  var drawn = {};
  var draws = 0;
  function redraw(part, data, draw) {
    var key = JSON.stringify(data);
    if (drawn[part] === key) return;
    drawn[part] = key;
    draws++;
    draw(data);
  }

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

  // ---- session and peers

  function renderSession(engine) {
    document.getElementById("sessionName").textContent = engine.name || "Orvane";
    var facts = [];
    if (engine.ip || engine.port) facts.push((engine.ip || "no address") + ":" + (engine.port || ""));
    if (engine.version) facts.push("engine " + engine.version);
    document.getElementById("sessionFacts").textContent = facts.join(" · ");
    document.title = engine.name ? engine.name + " – Orvane" : "Orvane";
  }

  function renderPeers(peers) {
    fillKeyed("peerRows", peers, function (p) { return p.id; }, function (p) {
      return row([
        { text: p.name },
        { text: (p.address || "") + (p.port ? ":" + p.port : "") },
        { text: p.reason ? p.state + " (" + p.reason + ")" : p.state, className: "state-" + p.state },
        { text: p.hasLatency ? number(p.rtt, 1) + " ms" : "–" },
        { text: number(p.lossPct, 1) + " %" },
        { node: button("Disconnect", function () { act("connect", { cmd: "disconnect", id: p.id }); }) }
      ]);
    });
    showEmpty("peersEmpty", peers.length === 0);
  }

  function renderFound(found) {
    fillKeyed("foundRows", found, function (d) { return d.name + " " + d.address; }, function (d) {
      var last = d.self ? { text: "this engine" } : d.peerId ? { text: "connected" } : {
        node: button("Connect", function () { act("connectDiscovered", { cmd: "connectDiscovered", name: d.name }); })
      };
      return row([{ text: d.name }, { text: d.host }, { text: d.address }, { text: d.port }, last]);
    });
    showEmpty("foundEmpty", found.length === 0);
  }

  document.getElementById("connectForm").addEventListener("submit", function (event) {
    event.preventDefault();
    var form = event.target;
    act("connect", { cmd: "connect", host: form.host.value, port: typed(form.port.value), name: form.name.value });
  });

  // ---- routes

  var RULES = {
    allow: ["types", "channels"],
    block: ["types", "channels"],
    filter: ["clock", "sense", "sysex", "filterChannels"],
    channelMap: ["map"],
    passThrough: [],
    transpose: ["amount", "lo", "hi"],
    ccRemap: ["ccFrom", "ccTo", "inLo", "inHi", "outLo", "outHi"],
    velocityCurve: ["curve", "amount", "outLo", "outHi"],
    delay: ["amount"],
    toOsc: ["text", "fLo", "fHi"],
    noteRange: ["lo", "hi"],
    quantise: ["amount"]
  };
  var FLAGS = { clock: true, sense: true, sysex: true };
  var CURVES = ["linear", "soft", "hard", "fixed"];

  var kindSelect = document.querySelector("#routeForm select[name=kind]");
  Object.keys(RULES).forEach(function (kind) { kindSelect.appendChild(new Option(kind, kind)); });

  function ruleEditor(kind) {
    var li = el("li", "rule");
    li.dataset.kind = kind;
    li.appendChild(el("span", "kind", kind));
    RULES[kind].forEach(function (field) {
      var input;
      if (FLAGS[field]) {
        input = el("input");
        input.type = "checkbox";
      } else if (field === "curve") {
        input = el("select");
        CURVES.forEach(function (c) { input.appendChild(new Option(c, c)); });
      } else {
        input = el("input");
        input.size = field === "map" || field === "text" ? 24 : 5;
        input.placeholder = field;
      }
      input.name = field;
      var label = el("label", "", field + " ");
      label.appendChild(input);
      li.appendChild(label);
    });
    li.appendChild(button("Remove", function () { li.remove(); }));
    return li;
  }

  function ruleFrom(li) {
    var rule = { kind: li.dataset.kind };
    li.querySelectorAll("input, select").forEach(function (input) {
      if (input.type === "checkbox") rule[input.name] = input.checked;
      else if (input.name === "map") rule.map = input.value === "" ? undefined : input.value.split(",").map(typed);
      else rule[input.name] = typed(input.value);
    });
    return rule;
  }

  document.getElementById("addRule").addEventListener("click", function () {
    document.getElementById("newRules").appendChild(ruleEditor(kindSelect.value));
  });

  document.getElementById("routeForm").addEventListener("submit", function (event) {
    event.preventDefault();
    var form = event.target;
    var rules = Array.prototype.map.call(document.querySelectorAll("#newRules > li"), ruleFrom);
    act("addRoute", { cmd: "addRoute", route: { from: form.from.value, to: form.to.value, rules: rules } }, function () {
      fill("newRules", []);
    });
  });

  function endName(id, names) {
    return names[id] ? names[id] + " (" + id + ")" : id;
  }

  function renderEnds(endpoints) {
    ["from", "to"].forEach(function (end) {
      var select = document.querySelector("#routeForm select[name=" + end + "]");
      var chosen = select.value;
      select.replaceChildren();
      endpoints.forEach(function (e) {
        if (e && e.id) select.appendChild(new Option(e.name ? e.name + " (" + e.id + ")" : e.id, e.id));
      });
      if (chosen) select.value = chosen;
      if (select.selectedIndex < 0 && select.options.length) select.selectedIndex = 0;
    });
  }

  // The route as the engine takes it back: its own keys, its rules without
  // their descriptions.
  function routeRecord(r, enabled) {
    return {
      from: r.from, to: r.to, enabled: enabled, lane: r.lane, priority: r.priority, rateLimit: r.rateLimit,
      thin: r.thin,
      rules: list(r.rules).map(function (rule) {
        var copy = {};
        Object.keys(rule).forEach(function (k) { if (k !== "describe") copy[k] = rule[k]; });
        return copy;
      })
    };
  }

  function renderRoutes(data) {
    var names = {};
    data.endpoints.forEach(function (e) { if (e && e.id) names[e.id] = e.name; });
    var lines = data.routes.map(function (r) { return { r: r, from: names[r.from], to: names[r.to] }; });
    fillKeyed("routeList", lines, function (line) { return line.r.id; }, function (line) {
      var r = line.r;
      var li = el("li", r.enabled ? "" : "off");
      li.dataset.route = r.id;
      li.appendChild(el("span", "ends", endName(r.from, names) + " → " + endName(r.to, names)));
      li.appendChild(button(r.enabled ? "on" : "off", function () {
        act("route", { cmd: "updateRoute", routeId: r.id, route: routeRecord(r, !r.enabled) });
      })).className = "switch" + (r.enabled ? " on" : "");
      li.appendChild(button("Remove", function () { act("route", { cmd: "removeRoute", routeId: r.id }); }));
      var rules = el("ul", "rules");
      list(r.rules).forEach(function (rule) { rules.appendChild(el("li", "", rule.describe)); });
      if (rules.childNodes.length) li.appendChild(rules);
      return li;
    });
    showEmpty("routesEmpty", data.routes.length === 0);
  }

  // ---- presets

  function renderPresets(data) {
    // The state names the presets; the preset list describes them too.
    fill("presetList", data.presets.map(function (preset) {
      var p = typeof preset === "string" ? { name: preset } : preset || {};
      var li = el("li");
      li.dataset.preset = p.name;
      li.appendChild(el("span", "name", p.name + (p.name === data.last ? " (current)" : "")));
      if (p.routes !== undefined)
        li.appendChild(el("span", "facts", (p.connections || 0) + " connections, " + p.routes + " routes"));
      li.appendChild(button("Load", function () { act("preset", { cmd: "preset.load", name: p.name }); }));
      var to = el("input");
      to.name = "to";
      to.placeholder = "New name";
      to.setAttribute("aria-label", "New name");
      li.appendChild(to);
      li.appendChild(button("Rename", function () { act("preset", { cmd: "preset.rename", name: p.name, to: to.value }); }));
      li.appendChild(button("Remove", function () { act("preset", { cmd: "preset.remove", name: p.name }); }));
      return li;
    }));
    showEmpty("presetsEmpty", data.presets.length === 0);
  }

  document.getElementById("presetForm").addEventListener("submit", function (event) {
    event.preventDefault();
    act("preset", { cmd: "preset.save", name: event.target.name.value });
  });

  // ---- alerts and log

  function renderAlerts(alerts) {
    var newest = alerts.slice(-NEWEST_ALERTS).reverse();
    fill("alertList", newest.map(function (a) {
      var li = el("li");
      li.appendChild(el("span", "time", a.t ? new Date(a.t).toLocaleTimeString() : ""));
      li.appendChild(el("span", "level level-" + a.level, a.level));
      li.appendChild(el("span", "text", a.text));
      return li;
    }));
    showEmpty("alertsEmpty", newest.length === 0);
  }

  var logNext = 0;
  var logAsking = false;
  function pollLog() {
    if (logAsking || !shown("log")) return;
    logAsking = true;
    ask({ cmd: "log", since: logNext }).then(function (answer) {
      logAsking = false;
      if (!answer.ok) return;
      var box = document.getElementById("logList");
      list(answer.result.entries).forEach(function (e) {
        var li = el("li");
        li.appendChild(el("span", "time", e.t ? new Date(e.t).toLocaleTimeString() : ""));
        li.appendChild(el("span", "", (e.out ? "to " : "from ") + (e.device || "peer " + e.peer)));
        li.appendChild(el("span", "kind", e.kind));
        li.appendChild(el("span", "bytes", e.bytes));
        box.appendChild(li);
      });
      while (box.childNodes.length > LOG_LINES) box.removeChild(box.firstChild);
      if (typeof answer.result.next === "number") logNext = answer.result.next;
      showEmpty("logEmpty", box.childNodes.length === 0);
    });
  }

  Array.prototype.forEach.call(document.querySelectorAll("[data-export]"), function (b) {
    b.addEventListener("click", function () {
      var format = document.getElementById("exportFormat").value;
      act("export", { cmd: "export", what: b.dataset.export, format: format }, function (result) {
        refusal("export", "Written to " + result.path);
      });
    });
  });
  document.getElementById("showFolder").addEventListener("click", function () {
    act("export", { cmd: "app.openFolder" });
  });

  // ---- settings, theme and about

  document.getElementById("sessionForm").addEventListener("submit", function (event) {
    event.preventDefault();
    act("settings", { cmd: "settings", sessionName: event.target.sessionName.value }, function (result) {
      if (result.restartNeeded) refusal("settings", "The engine uses the new name from its next start.");
    });
  });

  var face = null;
  var themeSelect = document.getElementById("theme");
  function applyFace(stored) {
    face = stored && typeof stored === "object" && !Array.isArray(stored) ? stored : {};
    if (face.theme === "light" || face.theme === "dark") root.dataset.theme = face.theme;
    themeSelect.value = root.dataset.theme;
  }
  themeSelect.value = root.dataset.theme;
  themeSelect.addEventListener("change", function () {
    var set = {};
    Object.keys(face || {}).forEach(function (k) { set[k] = face[k]; });
    set.theme = themeSelect.value;
    act("face", { cmd: "face", set: set }, applyFace);
  });
  ask({ cmd: "face" }).then(function (answer) { if (answer.ok) applyFace(answer.result); });

  var appInfo = {};
  ask({ cmd: "app.info" }).then(function (answer) { if (answer.ok) appInfo = answer.result; });
  function renderAbout(data) {
    var about = {
      "Orvane": data.app.version, "Engine": data.engine.version, "Engine starts": data.app.engineStarts,
      "Data folder": data.app.dataDir, "Engine data folder": data.engine.dataDir
    };
    fill("about", [record(about, 0)]);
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

  fill("subsystems", SUBSYSTEMS.map(function (s, i) {
    var box = el("div", "subsystem");
    box.appendChild(el("h3", "", s.title));
    s.box = el("div", "subsystem-record");
    box.appendChild(s.box);
    (s.actions || []).forEach(function (action, j) { box.appendChild(actionForm(action, "sub" + i + "-" + j)); });
    return box;
  }));

  var answers = {};
  var subsystemsAsked = 0;
  function askSubsystems() {
    if (!shown("more") || Date.now() - subsystemsAsked < SUBSYSTEM_MS) return;
    subsystemsAsked = Date.now();
    SUBSYSTEMS.forEach(function (s) {
      if (!s.cmd) return;
      ask({ cmd: s.cmd }).then(function (answer) { answers[s.cmd] = answer; });
    });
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

  // ---- the whole state

  var UPDATE_STATES = {
    idle: "Not checked yet.",
    checking: "Looking for an update…",
    current: "This Orvane is up to date.",
    failed: "The last update step failed.",
    downloading: "Downloading the update…",
    verifying: "Checking the update's signature…",
    verified: "The update was downloaded and verified.",
    installing: "Installing: the app restarts in a moment."
  };
  var BUSY_STATES = ["checking", "downloading", "verifying", "installing"];

  function renderUpdate(update) {
    update = update || {};
    var line = "Orvane " + (update.current || "");
    if (update.latest) {
      line += update.available ? " · version " + update.latest + " is available" : " · newest: " + update.latest;
    }
    var said = update.state === "idle" && update.latest ? "" : UPDATE_STATES[update.state];
    document.getElementById("updateLine").textContent = said ? line + " · " + said : line;
    var error = document.getElementById("updateError");
    error.textContent = update.error || "";
    error.hidden = !update.error;
    var signer = document.getElementById("updateSigner");
    signer.textContent = update.signer ? "Signed by " + update.signer : "";
    signer.hidden = !update.signer;
    var notes = document.getElementById("updateNotes");
    notes.textContent = update.notes || "";
    notes.hidden = !update.notes;
    var busy = BUSY_STATES.indexOf(update.state) >= 0;
    ["updateCheck", "updateVerify", "updateInstall"].forEach(function (id) {
      document.getElementById(id).disabled = busy;
    });
    document.getElementById("updateInstall").hidden = !update.available;
  }

  function updateCommand(req) {
    ask(req).then(function (answer) {
      if (answer.ok) renderUpdate(answer.result);
      else showProblem(answer.error);
    });
  }

  document.getElementById("updateCheck").addEventListener("click", function () {
    updateCommand({ cmd: "update.check" });
  });
  document.getElementById("updateVerify").addEventListener("click", function () {
    updateCommand({ cmd: "update.install", dryRun: true });
  });
  document.getElementById("updateInstall").addEventListener("click", function () {
    updateCommand({ cmd: "update.install" });
  });

  function showProblem(text) {
    var box = document.getElementById("problem");
    box.textContent = text || "";
    box.hidden = !text;
  }

  // Draws one state; gives how many parts were drawn again.
  function render(state) {
    state = state || {};
    var before = draws;
    var engine = state.engine || {};
    redraw("session", engine, renderSession);
    redraw("peers", list(state.peers), renderPeers);
    redraw("found", list(state.discovered), renderFound);
    redraw("ends", list(state.endpoints), renderEnds);
    redraw("routes", { routes: list(state.routes), endpoints: list(state.endpoints) }, renderRoutes);
    var presets = state.presets && !Array.isArray(state.presets) ? state.presets.presets : state.presets;
    redraw("presets", { presets: list(presets), last: state.lastPreset || (state.presets || {}).last || "" },
      renderPresets);
    redraw("alerts", list(state.alerts), renderAlerts);
    redraw("update", state.update || {}, renderUpdate);
    redraw("about", { app: appInfo, engine: engine }, renderAbout);
    if (shown("more")) {
      var picked = {};
      SUBSYSTEMS.forEach(function (s) { if (s.state) picked[s.state] = state[s.state]; });
      redraw("more", { state: picked, answers: answers }, renderSubsystems);
    }
    return draws - before;
  }
  // For measuring the page: draws a given state as a poll would.
  window.orvaneRender = render;

  var asking = false;
  function poll() {
    askSubsystems();
    pollLog();
    // One question at a time: a slow engine is not asked again until it answers.
    if (asking) return;
    asking = true;
    ask({ cmd: "state" }).then(function (answer) {
      asking = false;
      if (answer.ok) {
        showProblem("");
        render(answer.result);
      } else {
        showProblem(answer.error);
      }
    });
  }

  poll();
  window.setInterval(poll, POLL_MS);
})();
