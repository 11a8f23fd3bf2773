// Profiles: the device set-ups this Orvane knows, built in or read from the
// profiles folder; a device is made from one and opened in Devices.
import { panel, h, keyed, setText, setProp, setHidden } from "./kit.js";
import { button, list } from "../lib/ui.js";

const KINDS = {
  daw: "DAW controller", deck: "Lighting deck", ylume: "Mixer surface", panel: "Pad panel", pads: "Pad panel",
};

let els = null;

function kindWords(kind) {
  return KINDS[kind] || (kind ? String(kind).replace(/([a-z])([A-Z])/g, "$1 $2").toLowerCase() : "");
}

function sourceWords(p) {
  return p.source === "built-in" ? "built in" : p.file ? "from the folder, " + p.file : "from the folder";
}

function profileRow(app) {
  const name = h("input", { placeholder: "Device name (optional)", "aria-label": "Device name" });
  const make = button("Make a device", async () => {
    const req = { cmd: "device.fromProfile", profile: li._p.id };
    if (name.value.trim()) req.name = name.value.trim();
    const answer = await app.act(req, make);
    if (answer.ok && answer.result && answer.result.id) {
      name.value = "";
      app.show("devices", answer.result.id);
    }
  });
  const li = h("li", { class: "profile" },
    h("div", { class: "head" }, h("span", { class: "name" }), h("span", { class: "kind" }), h("span", { class: "hint" })),
    h("p", { class: "does" }), h("p", { class: "tested hint" }), h("ul", { class: "warnings" }),
    h("div", { class: "controls" }, name, make));
  Object.assign(li, { _make: make, _name: name });
  return li;
}

export default {
  id: "profiles",
  title: "Profiles",
  css: true,
  records: [{ key: "profiles", req: { cmd: "profiles" } }],
  mount(section, app) {
    section.classList.add("kit-view");
    els = {};
    els.folder = h("p", { class: "hint" });
    els.reload = button("Read the folder again", async () => {
      const answer = await app.act({ cmd: "profiles.reload" }, els.reload);
      if (answer.ok) {
        app.records.profiles = await app.ask({ cmd: "profiles" });
        this.update(app.state, app);
      }
    });
    els.errors = h("ul", { class: "warnings errors" });
    els.list = h("ul", { class: "profiles" });
    els.empty = h("p", { class: "empty", text: "Asking the engine for its profiles…" });
    section.append(h("h2", { class: "view-title", text: "Profiles" }),
      panel("", h("div", { class: "controls" }, els.folder, els.reload), els.errors),
      panel("", els.list, els.empty));
  },
  update(state, app) {
    const answer = app.records.profiles;
    if (!answer) return;
    if (!answer.ok) {
      setText(els.empty, answer.error);
      setHidden(els.empty, false);
      return;
    }
    const record = answer.result || {};
    setText(els.folder, record.folder ? "Profiles folder: " + record.folder : "");
    keyed(els.errors, list(record.errors), (e) => e, () => h("li"), (li, e) => setText(li, e));
    const profiles = list(record.profiles);
    keyed(els.list, profiles, (p) => p.id, () => profileRow(app), (li, p) => {
      li._p = p;
      const [name, kind, facts] = li.children[0].children;
      setText(name, p.name);
      setText(kind, kindWords(p.kind));
      setText(facts, ["version " + p.version, sourceWords(p), p.maker].filter(Boolean).join(" · "));
      setText(li.children[1], p.does || "");
      setText(li.children[2], p.tested ? "Tried: " + p.tested : "");
      keyed(li.children[3], list(p.warnings), (w) => w, () => h("li"), (w, text) => setText(w, text));
      const planned = p.status && p.status !== "built";
      setProp(li._make, "disabled", !!planned);
      setProp(li._make, "title", planned ? "This profile is planned, not built yet." : "");
    });
    setText(els.empty, "No profiles.");
    setHidden(els.empty, profiles.length > 0);
  },
};
