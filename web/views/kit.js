// Pieces the connection, sound and settings views share: panels, labelled
// fields, switches, level meters and fact lists, each changed in place.
import { h, keyed, setText, setAttr, setProp, setClass, setHidden, setOptions, setValue, fmtDb } from "../lib/ui.js";

export function panel(title, ...children) {
  return h("div", { class: "panel" }, title ? h("h2", { text: title }) : null, ...children);
}

// A control with its label in words and, when it has one, its unit after it.
export function field(label, control, unit) {
  return h("label", { class: "kfield" }, h("span", { class: "label", text: label }), control,
    unit ? h("span", { class: "unit", text: unit }) : null);
}

// A switch: a checkbox with its words; onChange gets the new state.
export function toggle(text, onChange, attrs) {
  const input = h("input", Object.assign({ type: "checkbox" }, attrs || {}));
  if (onChange) input.addEventListener("change", () => onChange(input.checked, input));
  const node = h("label", { class: "toggle" }, input, h("span", { text }));
  return { node, input };
}

// A <select> of [value, words] pairs; a value the engine holds that is not
// among them is shown as itself so that nothing is chosen behind the person's back.
export function choose(select, pairs, value, other) {
  const text = value === undefined || value === null ? "" : String(value);
  const all = pairs.some(([v]) => String(v) === text) || text === "" ? pairs : pairs.concat([[text, other ? other(text) : text]]);
  setOptions(select, all);
  setValue(select, text);
}

// A level meter from -60 dB to 0 dB with the figure beside it.
export function meter(label) {
  const fill = h("div", { class: "lvl-fill" });
  const peak = h("div", { class: "lvl-peak" });
  const bar = h("div", { class: "lvl-bar", role: "meter", "aria-label": label, "aria-valuemin": "-60",
    "aria-valuemax": "0" }, fill, peak);
  const figure = h("span", { class: "lvl-figure" });
  const node = h("div", { class: "lvl" }, h("span", { class: "lvl-label", text: label }), bar, figure);
  let last = null;
  return {
    node,
    set(rms, peakDb) {
      const key = Math.round((rms || -120) * 2) + "/" + Math.round((peakDb === undefined ? rms : peakDb) * 2);
      if (key === last) return;
      last = key;
      const share = (db) => Math.max(0, Math.min(1, ((typeof db === "number" ? db : -120) + 60) / 60));
      fill.style.width = (share(rms) * 100).toFixed(1) + "%";
      peak.style.left = (share(peakDb === undefined ? rms : peakDb) * 100).toFixed(1) + "%";
      setClass(bar, "hot", typeof peakDb === "number" && peakDb > -3);
      setAttr(bar, "aria-valuenow", Math.max(-60, Math.round(typeof rms === "number" ? rms : -120)));
      setText(figure, fmtDb(rms));
    },
  };
}

// A list of facts (label, value) in a <dl>, with empty values left out.
export function facts(dl, pairs) {
  const shown = pairs.filter(([, value]) => value !== undefined && value !== null && value !== "");
  keyed(dl, shown.flatMap(([label, value]) => [{ key: "t" + label, text: label, tag: "dt" },
    { key: "d" + label, text: value, tag: "dd" }]), (item) => item.key, (item) => h(item.tag), (node, item) =>
    setText(node, item.text));
}

// A state of a connection as a person says it.
const STATES = {
  connected: "connected", connecting: "connecting…", inviting: "inviting…", halfConnected: "connecting…",
  authenticating: "waiting for the PIN check…", established: "connected", resetting: "connecting again…",
  failed: "failed", lost: "lost", ended: "ended", refused: "refused", noAnswer: "no answer", closed: "closed",
  waiting: "waiting", up: "up", down: "down", idle: "idle", none: "not connected", asleep: "asleep",
};
export function stateWords(state) {
  if (!state) return "";
  return STATES[state] || String(state).replace(/([a-z])([A-Z])/g, "$1 $2").toLowerCase();
}

export function plural(n, one, many) {
  return n + " " + (n === 1 ? one : many || one + "s");
}

export { h, keyed, setText, setAttr, setProp, setClass, setHidden, setOptions, setValue };
