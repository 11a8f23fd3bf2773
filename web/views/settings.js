// Settings: the session's name, the theme, and what this Orvane is.
import { ask } from "../lib/engine.js";
import { h, refusal } from "../lib/ui.js";

let themeSelect = null;
let about = null;
let appInfo = {};
let drawnKey = "";

function facts(pairs) {
  return pairs.filter(([, value]) => value !== undefined && value !== null && value !== "")
    .flatMap(([label, value]) => [h("dt", { text: label }), h("dd", { text: value })]);
}

export default {
  id: "settings",
  title: "Settings",
  mount(section, app) {
    const sessionForm = h("form", { id: "sessionForm", class: "controls" },
      h("input", { name: "sessionName", placeholder: "Session name", "aria-label": "Session name" }),
      h("button", { type: "submit", text: "Rename the session" }),
      h("span", { class: "refusal", "data-for": "settings" }));
    sessionForm.addEventListener("submit", async (event) => {
      event.preventDefault();
      const answer = await app.act({ cmd: "settings", sessionName: sessionForm.sessionName.value }, "settings");
      if (answer.ok && answer.result && answer.result.restartNeeded)
        refusal("settings", "The engine uses the new name from its next start.");
    });
    themeSelect = h("select", { id: "theme" }, new Option("Dark", "dark"), new Option("Light", "light"));
    themeSelect.value = document.documentElement.dataset.theme;
    themeSelect.addEventListener("change", async () => {
      const set = Object.assign({}, app.face, { theme: themeSelect.value });
      const answer = await app.act({ cmd: "face", set }, "face");
      if (answer.ok) app.setFace(answer.result);
    });
    about = h("dl", { id: "about", class: "record" });
    section.append(
      h("div", { class: "panel" },
        h("h2", { text: "Settings" }),
        sessionForm,
        h("div", { class: "controls" },
          h("label", {}, "Theme ", themeSelect),
          h("span", { class: "refusal", "data-for": "face" }))),
      h("div", { class: "panel" }, h("h2", { text: "About" }), about));
    ask({ cmd: "app.info" }).then((answer) => {
      if (answer.ok) appInfo = answer.result || {};
    });
  },
  faceChanged() {
    if (themeSelect) themeSelect.value = document.documentElement.dataset.theme;
  },
  update(state) {
    const engine = (state || {}).engine || {};
    const key = JSON.stringify([appInfo, engine.version, engine.dataDir]);
    if (key === drawnKey) return;
    drawnKey = key;
    about.replaceChildren(...facts([
      ["Orvane", appInfo.version], ["Engine", engine.version], ["Engine starts", appInfo.engineStarts],
      ["Data folder", appInfo.dataDir], ["Engine data folder", engine.dataDir],
    ]));
  },
};
