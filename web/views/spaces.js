// Spaces: the spaces this Orvane is in, their members as seen from here, a
// new space from a template, invitations, and each space's settings.
import { h, button, keyed, setText, setAttr, setProp, setClass, setHidden, setOptions, setValue, confirmAction, fmtMs,
  list } from "../lib/ui.js";

const ROLE_WORDS = { owner: "Owner", operator: "Operator", viewer: "Viewer", "": "Not a member" };
const ROLES = [["operator", "Operator"], ["viewer", "Viewer"], ["owner", "Owner"]];

let app = null;
let chosen = "";
let doc = {};
let space = null;
const el = {};

function spacesDoc(state) {
  return (state || {}).spaces || {};
}

function kindName(kind) {
  const template = list(doc.templates).find((t) => t.key === kind);
  return template ? template.name : kind;
}

function isOwner(s) {
  return s && s.role === "owner";
}

function serviceMode(s) {
  return !!(s && s.live && s.live.showOn && s.locked && s.blockChanges);
}

function setupWhy() {
  if (!space) return "Pick a space first.";
  if (!isOwner(space)) return "Only an owner of the space changes its members and settings.";
  if (serviceMode(space)) return "Service mode is on: unlock it with the PIN in Show before changing \"" + space.name + "\".";
  return "";
}

function labelled(text, control, hint) {
  return h("label", { class: "field-row" }, h("span", { class: "label", text }), control,
    hint ? h("span", { class: "hint", text: hint }) : null);
}

function send(cmd, extra, control) {
  return app.act(Object.assign({ cmd, space: space ? space.id : "" }, extra || {}), control);
}

// ---- the list of spaces

function makeSpace() {
  const li = h("li", { class: "row space" });
  const open = button("", () => { chosen = li._id; draw(app.state); }, { class: "space-open" });
  open.append(h("span", { class: "name" }), h("span", { class: "facts" }));
  const accept = button("Accept", () => app.act({ cmd: "space.accept", space: li._id }, accept));
  const decline = button("Decline", async () => {
    if (await confirmAction("Decline the invitation to “" + li._name + "”?", "Decline"))
      app.act({ cmd: "space.decline", space: li._id }, decline);
  });
  const leave = button("Leave", async () => {
    if (await confirmAction("Leave the space “" + li._name + "”? The other members keep it.", "Leave the space"))
      app.act({ cmd: "space.leave", space: li._id }, leave);
  });
  const remove = button("Delete", async () => {
    if (await confirmAction("Delete the space “" + li._name + "” for every member?", "Delete the space"))
      app.act({ cmd: "space.delete", space: li._id }, remove);
  });
  li.append(open, h("span", { class: "actions" }, accept, decline, leave, remove));
  li._parts = { open, accept, decline, leave, remove };
  return li;
}

function updateSpace(li, s) {
  li._id = s.id;
  li._name = s.name;
  const [name, facts] = li._parts.open.children;
  setText(name, s.name);
  const members = list(s.members);
  const online = members.filter((m) => m.online).length;
  setText(facts, [kindName(s.kind), s.pending ? "invitation" : ROLE_WORDS[s.role] || s.role,
    members.length + (members.length === 1 ? " member" : " members") + ", " + online + " online"].join(" · "));
  setAttr(li._parts.open, "aria-label", "Open the space " + s.name);
  setAttr(li, "aria-current", s.id === chosen ? "true" : null);
  li.classList.toggle("current", s.id === chosen);
  setHidden(li._parts.accept, !s.pending);
  setHidden(li._parts.decline, !s.pending);
  setHidden(li._parts.leave, s.pending);
  setHidden(li._parts.remove, s.pending || !isOwner(s));
}

// ---- members

function makeMember() {
  const li = h("li", { class: "row member" });
  const who = h("span", { class: "name" });
  const link = h("span", { class: "link" });
  const facts = h("span", { class: "facts" });
  const role = h("select", { "aria-label": "Role" }, ROLES.map(([v, t]) => new Option(t, v)));
  role.addEventListener("change", () => send("space.member", { orvane: li._orvane, role: role.value }, role));
  const remove = button("Remove", async () => {
    if (await confirmAction("Take " + li._orvane + " out of “" + space.name + "”?", "Remove the member"))
      send("space.member.remove", { orvane: li._orvane }, remove);
  });
  li.append(who, link, facts, h("span", { class: "actions" }, role, remove));
  li._parts = { who, link, facts, role, remove };
  return li;
}

function updateMember(li, m) {
  li._orvane = m.orvane;
  setText(li._parts.who, (m.person ? m.person + " · " : "") + m.orvane + (m.self ? " (this Orvane)" : ""));
  setText(li._parts.link, m.self ? "here" : m.online ? "online" : "offline");
  setClass(li._parts.link, "on", m.self || m.online);
  setClass(li._parts.link, "off", !(m.self || m.online));
  const facts = [ROLE_WORDS[m.role] || m.role];
  if (m.site) facts.push(m.site);
  if (!m.self && m.hasLatency) facts.push("round trip " + fmtMs(m.rtt));
  if (!m.self && !m.online && m.state && m.state !== "absent") facts.push(m.state);
  if (m.waiting) facts.push(m.waiting + (m.waiting === 1 ? " message waiting" : " messages waiting"));
  setText(li._parts.facts, facts.join(" · "));
  setValue(li._parts.role, m.role);
  const why = setupWhy();
  setProp(li._parts.role, "disabled", !!why);
  setAttr(li._parts.role, "title", why || null);
  setAttr(li._parts.role, "aria-label", "Role of " + m.orvane);
  setHidden(li._parts.remove, m.self);
  setProp(li._parts.remove, "disabled", !!why);
  setAttr(li._parts.remove, "title", why || null);
  setAttr(li._parts.remove, "aria-label", "Remove " + m.orvane + " from the space");
}

// ---- building the view

function mount(section, theApp) {
  app = theApp;
  el.spaces = h("ul", { class: "list spaces" });
  el.empty = h("p", { class: "empty", text: "No spaces yet." });
  el.template = h("select", { "aria-label": "Template" });
  el.templateLine = h("p", { class: "facts" });
  el.template.addEventListener("change", () => drawTemplateLine());
  el.newName = h("input", { "aria-label": "Name of the space", placeholder: "Name (optional)", size: 18 });
  el.newOrg = h("input", { "aria-label": "Organisation", placeholder: "Organisation (optional)", size: 18 });
  const create = h("form", { class: "controls" }, labelled("Template", el.template), el.newName, el.newOrg,
    h("button", { type: "submit", text: "Make the space" }));
  create.addEventListener("submit", async (event) => {
    event.preventDefault();
    const answer = await app.act({ cmd: "space.create", template: el.template.value, name: el.newName.value,
      org: el.newOrg.value }, create);
    if (answer.ok) {
      chosen = answer.result.id;
      el.newName.value = el.newOrg.value = "";
    }
  });
  el.person = h("input", { "aria-label": "Your name", size: 16 });
  const personForm = h("form", { class: "controls" }, labelled("Your name", el.person,
    "the name the other members see"), h("button", { type: "submit", text: "Save" }));
  personForm.addEventListener("submit", (event) => {
    event.preventDefault();
    app.act({ cmd: "space.person", name: el.person.value }, personForm);
  });

  el.title = h("h2", {});
  el.members = h("ul", { class: "list members" });
  el.invitePeer = h("select", { "aria-label": "Orvane to invite" });
  el.inviteRole = h("select", { "aria-label": "Role of the new member" }, ROLES.map(([v, t]) => new Option(t, v)));
  el.inviteSite = h("select", { "aria-label": "Site of the new member" });
  el.invite = h("button", { type: "submit", text: "Invite" });
  el.inviteNone = h("span", { class: "facts", text: "No other Orvane is connected: connect one in Peers first." });
  const inviteForm = h("form", { class: "controls invite" }, labelled("Invite", el.invitePeer),
    labelled("as", el.inviteRole), labelled("at", el.inviteSite), el.invite, el.inviteNone);
  inviteForm.addEventListener("submit", (event) => {
    event.preventDefault();
    const req = { orvane: el.invitePeer.value, role: el.inviteRole.value };
    if (el.inviteSite.value) req.site = el.inviteSite.value;
    send("space.member", req, inviteForm);
  });
  el.setupNote = h("p", { class: "note" });

  el.name = h("input", { name: "name", size: 24 });
  el.org = h("input", { name: "org", size: 24 });
  el.sites = h("input", { name: "sites", size: 36 });
  el.budget = h("input", { name: "budgetMs", type: "number", min: 1, max: 5000, size: 6 });
  el.pin = h("input", { name: "pin", type: "password", size: 8, autocomplete: "new-password" });
  el.pinState = h("span", { class: "hint" });
  el.block = h("input", { name: "blockChanges", type: "checkbox" });
  el.scheduler = h("select", { name: "scheduler" });
  el.save = h("button", { type: "submit", text: "Save the settings" });
  el.settings = h("form", { class: "settings-form" },
    labelled("Name", el.name), labelled("Organisation", el.org),
    labelled("Sites", el.sites, "separated by commas"),
    labelled("Latency budget (ms)", el.budget),
    labelled("New PIN", el.pin, ""), el.pinState,
    labelled("Service mode blocks changes", el.block),
    labelled("Runs the schedule", el.scheduler),
    h("div", { class: "controls" }, el.save));
  el.settings.addEventListener("submit", async (event) => {
    event.preventDefault();
    const req = { name: el.name.value, org: el.org.value, budgetMs: Number(el.budget.value),
      sites: el.sites.value.split(",").map((t) => t.trim()).filter(Boolean), blockChanges: el.block.checked,
      scheduler: el.scheduler.value };
    if (el.pin.value) req.pin = el.pin.value;
    const answer = await send("space.set", req, el.settings);
    if (answer.ok) {
      el.pin.value = "";
      el.settings._dirty = false;
    }
  });
  // Fields being edited are not overwritten by the next poll.
  el.settings.addEventListener("input", () => { el.settings._dirty = true; });

  // This Orvane's hosted devices that the other members may use through the space.
  el.shareAll = h("input", { type: "checkbox", value: "*" });
  el.shareList = h("span", { class: "share-list" });
  el.share = h("form", { class: "controls share" }, h("label", { class: "check" }, el.shareAll, "All of them"),
    el.shareList, h("button", { type: "submit", text: "Share" }));
  el.share.addEventListener("change", () => { el.share._dirty = true; });
  el.share.addEventListener("submit", async (event) => {
    event.preventDefault();
    const devices = [...el.share.querySelectorAll("input:checked")].map((box) => box.value);
    const answer = await send("space.share", { devices }, el.share);
    if (answer.ok) el.share._dirty = false;
  });

  el.detail = h("div", { class: "space-detail" },
    h("div", { class: "panel" }, el.title, el.setupNote, el.members, inviteForm),
    h("div", { class: "panel" }, h("h2", { text: "Settings of the space" }), el.settings),
    h("div", { class: "panel" }, h("h2", { text: "Devices this Orvane shares with the space" }), el.share));
  section.append(
    h("div", { class: "panel" }, h("h2", { text: "Spaces" }), el.spaces, el.empty),
    h("div", { class: "panel" }, h("h2", { text: "New space" }), create, el.templateLine, personForm),
    el.detail);
}

function drawTemplateLine() {
  const t = list(doc.templates).find((x) => x.key === el.template.value);
  setText(el.templateLine, t ? t.line + (list(t.features).length ? " · " + list(t.features).join(" · ") : "") : "");
}

function draw(state) {
  doc = spacesDoc(state);
  const spaces = list(doc.spaces);
  if (!spaces.some((s) => s.id === chosen)) chosen = (spaces.find((s) => !s.pending) || spaces[0] || {}).id || "";
  space = spaces.find((s) => s.id === chosen) || null;
  keyed(el.spaces, spaces, (s) => s.id, makeSpace, updateSpace);
  setHidden(el.empty, spaces.length > 0);
  setOptions(el.template, list(doc.templates).map((t) => [t.key, t.name]));
  drawTemplateLine();
  setValue(el.person, doc.person || "");

  setHidden(el.detail, !space);
  if (!space) return;
  setText(el.title, "Members of " + space.name);
  const why = setupWhy();
  setText(el.setupNote, space.pending ? "An invitation: accept it to take part." : why);
  keyed(el.members, list(space.members), (m) => m.orvane, makeMember, updateMember);

  // Only a connected Orvane can be invited; a member is not offered again.
  const members = new Set(list(space.members).map((m) => m.orvane));
  const peers = list((state || {}).peers).filter((p) => p.orvane && p.state === "connected" && !members.has(p.name));
  const names = [...new Set(peers.map((p) => p.name))];
  setOptions(el.invitePeer, names.map((n) => [n, n]));
  setOptions(el.inviteSite, [["", "No site"], ...list(space.sites).map((s) => [s, s])]);
  setHidden(el.inviteNone, names.length > 0);
  for (const control of [el.invitePeer, el.inviteRole, el.inviteSite, el.invite]) {
    setHidden(control.closest("label") || control, names.length === 0);
  }
  for (const control of [el.invitePeer, el.inviteRole, el.inviteSite, el.invite]) {
    setProp(control, "disabled", !!why || names.length === 0);
    setAttr(control, "title", why || null);
  }

  if (!el.settings._dirty || el.settings._for !== space.id) {
    el.settings._for = space.id;
    el.settings._dirty = false;
    setValue(el.name, space.name);
    setValue(el.org, space.org);
    setValue(el.sites, list(space.sites).join(", "));
    setValue(el.budget, space.budgetMs);
    setValue(el.block, !!space.blockChanges);
    setOptions(el.scheduler, list(space.members).map((m) => [m.orvane, m.person ? m.person + " (" + m.orvane + ")"
      : m.orvane]));
    setValue(el.scheduler, space.scheduler);
  }
  setText(el.pinState, space.hasPin ? "A PIN is set; a new one replaces it." : "No PIN yet.");

  const hosted = app.records["spaces:devices"];
  const devices = hosted && hosted.ok ? list(hosted.result) : [];
  if (!el.share._dirty || el.share._for !== space.id) {
    el.share._for = space.id;
    el.share._dirty = false;
    const shared = list(space.shared);
    setValue(el.shareAll, shared.includes("*"));
    keyed(el.shareList, devices, (d) => d.id, (d) => h("label", { class: "check" }, h("input", { type: "checkbox",
      value: d.id }), h("span", {})), (label, d) => {
      setText(label.children[1], d.name);
      setValue(label.children[0], shared.includes(d.id));
    });
  }
  for (const control of el.settings.elements) {
    setProp(control, "disabled", !!why);
    setAttr(control, "title", why || null);
  }
}

// An invitation that arrives shows as a banner whatever view is open.
function watch(state) {
  const d = spacesDoc(state);
  doc = d;
  const shown = new Set();
  for (const s of list(d.spaces).filter((x) => x.pending)) {
    const key = "invite:" + s.id;
    shown.add(key);
    const owner = list(s.members).find((m) => m.role === "owner");
    const from = owner ? " from " + (owner.person ? owner.person + " at " : "") + owner.orvane : "";
    app.banner(key, "Invitation to the space “" + s.name + "” (" + kindName(s.kind) + ")" + from + ".", [
      { text: "Accept", run: (control) => app.act({ cmd: "space.accept", space: s.id }, control) },
      { text: "Decline", run: (control) => app.act({ cmd: "space.decline", space: s.id }, control) },
    ]);
  }
  for (const key of watch.keys || []) if (!shown.has(key)) app.banner(key, null);
  watch.keys = shown;
}

export default {
  id: "spaces",
  title: "Spaces",
  css: true,
  records: [{ key: "spaces:devices", req: { cmd: "devices" } }],
  mount,
  update: draw,
  watch,
};
