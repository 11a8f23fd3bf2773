// The first page: shows what the engine reports through the app, asking for
// the state once a second. Every text from the engine goes in as text, never
// as markup.
(function () {
  "use strict";

  var query = new URLSearchParams(window.location.search);
  var VIEWS = ["all", "peers", "network", "routes", "alerts"];
  var view = VIEWS.indexOf(query.get("v")) >= 0 ? query.get("v") : "all";
  document.documentElement.dataset.theme = query.get("theme") === "light" ? "light" : "dark";
  document.documentElement.dataset.view = view;
  var NEWEST_ALERTS = 20;
  var POLL_MS = 1000;

  var links = document.querySelectorAll("#views a");
  for (var i = 0; i < links.length; i++) {
    var link = links[i];
    if (link.dataset.view === view) link.classList.add("current");
    // Keep the theme (and anything else the app passed) when the view changes.
    var target = new URLSearchParams(query);
    target.set("v", link.dataset.view);
    link.href = "?" + target.toString();
  }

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
        } else if (answer.ok !== true) {
          resolve({ ok: false, error: answer.error || "The engine refused the request." });
        } else {
          resolve({ ok: true, result: answer.result });
        }
      };
      backend.emitEvent("orvane", { id: id, req: req });
    });
  }

  function el(tag, className, text) {
    var node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined && text !== null) node.textContent = String(text);
    return node;
  }

  function fill(id, nodes) {
    var box = document.getElementById(id);
    box.replaceChildren.apply(box, nodes);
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
      var td = el("td", cell.className, cell.text);
      tr.appendChild(td);
    });
    return tr;
  }

  function renderSession(engine) {
    engine = engine || {};
    document.getElementById("sessionName").textContent = engine.name || "Orvane";
    var facts = [];
    if (engine.ip || engine.port) facts.push((engine.ip || "no address") + ":" + (engine.port || ""));
    if (engine.version) facts.push("engine " + engine.version);
    document.getElementById("sessionFacts").textContent = facts.join(" · ");
    document.title = engine.name ? engine.name + " – Orvane" : "Orvane";
  }

  function renderPeers(peers) {
    fill("peerRows", peers.map(function (p) {
      return row([
        { text: p.name },
        { text: (p.address || "") + (p.port ? ":" + p.port : "") },
        { text: p.reason ? p.state + " (" + p.reason + ")" : p.state, className: "state-" + p.state },
        { text: p.hasLatency ? number(p.rtt, 1) + " ms" : "–" },
        { text: number(p.lossPct, 1) + " %" }
      ]);
    }));
    showEmpty("peersEmpty", peers.length === 0);
  }

  function renderFound(found) {
    fill("foundRows", found.map(function (d) {
      return row([
        { text: d.name },
        { text: d.host },
        { text: d.address },
        { text: d.port },
        { text: d.self ? "this engine" : d.peerId ? "connected" : "" }
      ]);
    }));
    showEmpty("foundEmpty", found.length === 0);
  }

  function endName(id, names) {
    return names[id] ? names[id] + " (" + id + ")" : id;
  }

  function renderRoutes(routes, endpoints) {
    var names = {};
    endpoints.forEach(function (e) { if (e && e.id) names[e.id] = e.name; });
    fill("routeList", routes.map(function (r) {
      var li = el("li", r.enabled ? "" : "off");
      li.appendChild(el("span", "ends", endName(r.from, names) + " → " + endName(r.to, names)));
      li.appendChild(el("span", "switch" + (r.enabled ? " on" : ""), r.enabled ? "on" : "off"));
      var rules = el("ul", "rules");
      list(r.rules).forEach(function (rule) { rules.appendChild(el("li", "", rule.describe)); });
      if (rules.childNodes.length) li.appendChild(rules);
      return li;
    }));
    showEmpty("routesEmpty", routes.length === 0);
  }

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

  function showProblem(text) {
    var box = document.getElementById("problem");
    box.textContent = text || "";
    box.hidden = !text;
  }

  function render(state) {
    state = state || {};
    renderSession(state.engine);
    renderPeers(list(state.peers));
    renderFound(list(state.discovered));
    renderRoutes(list(state.routes), list(state.endpoints));
    renderAlerts(list(state.alerts));
  }

  var asking = false;
  function poll() {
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
