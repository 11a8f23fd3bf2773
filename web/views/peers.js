// Peers: the sessions this engine is connected to, those found on the
// network, routes, presets, the newest alerts and the MIDI log.
import { ask } from "../lib/engine.js";

// Today's controls, kept as they were: a refusal goes to the lines named by a key.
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

var NEWEST_ALERTS = 20;
var LOG_LINES = 200;

var MARKUP = `
  <div class="panel" id="peers">
    <h2>Peers</h2>
    <form id="connectForm" class="controls">
      <input name="host" placeholder="Address" aria-label="Address">
      <input name="port" placeholder="Port" aria-label="Port" size="6">
      <input name="name" placeholder="Name" aria-label="Name">
      <button type="submit">Connect</button>
      <span class="refusal" data-for="connect"></span>
    </form>
    <table>
      <thead><tr><th>Name</th><th>Address</th><th>State</th><th>Round trip</th><th>Loss</th><th></th></tr></thead>
      <tbody id="peerRows"></tbody>
    </table>
    <p class="empty" id="peersEmpty">No peers yet.</p>
  </div>
  <div class="panel" id="network">
    <h2>Found on the network</h2>
    <span class="refusal" data-for="connectDiscovered"></span>
    <table>
      <thead><tr><th>Name</th><th>Host</th><th>Address</th><th>Port</th><th></th></tr></thead>
      <tbody id="foundRows"></tbody>
    </table>
    <p class="empty" id="foundEmpty">No sessions found on the network.</p>
  </div>
  <div class="panel" id="routes">
    <h2>Routes</h2>
    <form id="routeForm" class="controls">
      <select name="from" aria-label="From"></select>
      <span>→</span>
      <select name="to" aria-label="To"></select>
      <select name="kind" aria-label="Rule"></select>
      <button type="button" id="addRule">Add rule</button>
      <button type="submit">Add route</button>
      <ol id="newRules" class="rule-editor"></ol>
      <span class="refusal" data-for="addRoute"></span>
    </form>
    <span class="refusal" data-for="route"></span>
    <ul id="routeList" class="routes"></ul>
    <p class="empty" id="routesEmpty">No routes.</p>
  </div>
  <div class="panel" id="presets">
    <h2>Presets</h2>
    <form id="presetForm" class="controls">
      <input name="name" placeholder="Preset name" aria-label="Preset name">
      <button type="submit">Save</button>
      <span class="refusal" data-for="preset"></span>
    </form>
    <ul id="presetList" class="presets"></ul>
    <p class="empty" id="presetsEmpty">No presets.</p>
  </div>
  <div class="panel" id="alerts">
    <h2>Newest alerts</h2>
    <ul id="alertList" class="alerts"></ul>
    <p class="empty" id="alertsEmpty">No alerts.</p>
  </div>
  <div class="panel" id="log">
    <h2>Log</h2>
    <div class="controls">
      <select id="exportFormat" aria-label="Export format"><option value="csv">CSV</option><option value="json">JSON</option></select>
      <button type="button" data-export="log">Export the log</button>
      <button type="button" data-export="alerts">Export the alerts</button>
      <button type="button" id="showFolder">Show the folder</button>
      <span class="refusal" data-for="export"></span>
    </div>
    <ol id="logList" class="log"></ol>
    <p class="empty" id="logEmpty">Nothing logged yet.</p>
  </div>
`;

function mountPeers(section) {
  section.innerHTML = MARKUP; // our own markup; the engine's texts go in below as text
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
    if (logAsking) return;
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
  return { renderPeers: renderPeers, renderFound: renderFound, renderEnds: renderEnds, renderRoutes: renderRoutes,
           renderPresets: renderPresets, renderAlerts: renderAlerts, pollLog: pollLog };
}

var parts = null;

export default {
  id: "peers",
  title: "Peers",
  mount: function (section) { parts = mountPeers(section); },
  update: function (state) {
    state = state || {};
    redraw("peers", list(state.peers), parts.renderPeers);
    redraw("found", list(state.discovered), parts.renderFound);
    redraw("ends", list(state.endpoints), parts.renderEnds);
    redraw("routes", { routes: list(state.routes), endpoints: list(state.endpoints) }, parts.renderRoutes);
    var presets = state.presets && !Array.isArray(state.presets) ? state.presets.presets : state.presets;
    redraw("presets", { presets: list(presets), last: state.lastPreset || (state.presets || {}).last || "" },
      parts.renderPresets);
    redraw("alerts", list(state.alerts), parts.renderAlerts);
    parts.pollLog();
  }
};
