// Spaces.
import { h } from "../lib/ui.js";

export default {
  id: "spaces",
  title: "Spaces",
  mount(section) {
    section.appendChild(h("div", { class: "panel" }, h("h2", { text: "Spaces" })));
  },
  update() {},
};
