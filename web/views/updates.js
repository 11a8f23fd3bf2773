// Updates: this version, whether a newer one is there, and the steps that
// fetch, check and install it.
import { panel, facts, h, keyed, setText, setProp, setHidden, setClass, setAttr } from "./kit.js";
import { button, confirmAction, fmtTime } from "../lib/ui.js";

const SAID = {
  idle: "Not checked yet.",
  checking: "Looking for an update…",
  current: "This Orvane is up to date.",
  failed: "The last update step failed.",
  downloading: "Downloading the update…",
  verifying: "Checking the update's signature…",
  verified: "The update was downloaded and its signature checked.",
  installing: "Installing: Orvane starts again in a moment.",
};
const BUSY = ["checking", "downloading", "verifying", "installing"];
const STEPS = [["checking", "Check"], ["downloading", "Download"], ["verifying", "Verify"], ["installing", "Install"]];
const DONE_AFTER = { current: 1, idle: 1, verified: 3, downloading: 1, verifying: 2, installing: 3 };

let els = null;
// The refusal of the last step pressed, kept until the record moves on. A
// failed step is also the record's error: the view says it once.
let refused = "";
let refusedWhile = "";
let last = {};
const moment = (u) => JSON.stringify([u.state, u.error, u.checkedAt, u.latest]);

async function run(app, req) {
  refused = "";
  const answer = await app.act(req, null);
  refused = answer.ok ? "" : answer.error || "";
  refusedWhile = moment(last);
  draw(answer.ok && answer.result ? Object.assign({}, answer.result) : last);
}

function draw(u) {
  u = u || {};
  last = u;
  if (refused && moment(u) !== refusedWhile) refused = "";
  setText(els.version, u.current ? "Orvane " + u.current : "");
  const newer = u.latest && u.available;
  let said = SAID[u.state] || "";
  if (u.state === "idle" && u.latest) said = newer ? "Version " + u.latest + " is ready to download." : SAID.current;
  setText(els.state, said);
  setText(els.error, [...new Set([u.error, refused].filter(Boolean))].join(" "));
  facts(els.facts, [
    ["Newest version", u.latest || ""],
    ["Last checked", u.checkedAt ? fmtTime(u.checkedAt < 1e12 ? u.checkedAt * 1000 : u.checkedAt) : ""],
    ["Signed by", u.signer || ""],
  ]);
  setText(els.notes, u.notes || "");
  setHidden(els.notesBox, !u.notes);
  setText(els.notesTitle, newer ? "What is new in " + u.latest : "Notes of version " + (u.latest || ""));

  const busy = BUSY.includes(u.state);
  setHidden(els.progress, !busy);
  const at = STEPS.findIndex(([state]) => state === u.state);
  const done = at >= 0 ? at : DONE_AFTER[u.state] || 0;
  keyed(els.steps, STEPS, ([state]) => state, ([, text]) => h("li", { text }), (li, [state], key) => {
    const i = STEPS.findIndex(([s]) => s === key);
    setClass(li, "done", i < done || (u.state === "verified" && i < 3));
    setClass(li, "now", state === u.state);
    setAttr(li, "aria-current", state === u.state ? "step" : null);
  });
  setHidden(els.steps, !newer && !busy && u.state !== "verified");

  for (const b of [els.check, els.verify, els.install]) setProp(b, "disabled", busy);
  setHidden(els.verify, !newer || u.state === "verified");
  setHidden(els.install, !newer);
}

export default {
  id: "updates",
  title: "Updates",
  css: true,
  mount(section, app) {
    section.classList.add("kit-view");
    els = {};
    els.version = h("p", { class: "version" });
    els.state = h("p", { class: "status", role: "status" });
    els.error = h("p", { class: "refusal" });
    els.facts = h("dl", { class: "facts-list" });
    els.progress = h("progress", { "aria-label": "Update in progress", hidden: true });
    els.steps = h("ol", { class: "steps", "aria-label": "Update steps" });
    els.check = button("Check now", () => run(app, { cmd: "update.check" }), { class: "primary" });
    els.verify = button("Download and verify", () => run(app, { cmd: "update.install", dryRun: true }));
    els.install = button("Install", async () => {
      if (await confirmAction("Install the update? Orvane closes and starts again; connections come back by themselves.",
        "Install")) run(app, { cmd: "update.install" });
    });
    els.notesTitle = h("h3");
    els.notes = h("div", { class: "notes" });
    els.notesBox = h("div", { hidden: true }, els.notesTitle, els.notes);
    section.append(h("h2", { class: "view-title", text: "Updates" }),
      panel("", els.version, els.state, els.error, els.facts, els.steps, els.progress,
        h("div", { class: "controls" }, els.check, els.verify, els.install), els.notesBox));
  },
  update(state) {
    draw(((state && state.engine) || {}).update);
  },
};
