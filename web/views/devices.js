// Devices.
import { h } from "../lib/ui.js";

export default {
  id: "devices",
  title: "Devices",
  mount(section) {
    section.appendChild(h("div", { class: "panel" }, h("h2", { text: "Devices" })));
  },
  update() {},
};
