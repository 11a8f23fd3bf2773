// Small helpers for drawing the page. Every text from the engine goes in
// through textContent or an attribute, never as markup, and a value is
// written only when it differs, so that polling redraws nothing unchanged.

// h("button", {class: "go", onclick: fn, "aria-label": "Go"}, "Go", child...)
// Attributes: "class", "text", "on<event>" (a function), "data-*", "aria-*",
// the properties value, checked, disabled, hidden, type, min, max, step.
const PROPS = new Set(["value", "checked", "disabled", "hidden", "type", "min", "max", "step", "name", "id",
  "placeholder", "title", "htmlFor", "tabIndex", "size", "autocomplete", "role"]);
export function h(tag, attrs, ...children) {
  const node = document.createElement(tag);
  if (attrs) {
    for (const [key, value] of Object.entries(attrs)) {
      if (value === undefined || value === null || value === false && !PROPS.has(key)) continue;
      if (key === "class") node.className = value;
      else if (key === "text") node.textContent = String(value);
      else if (key.startsWith("on") && typeof value === "function") node.addEventListener(key.slice(2), value);
      else if (key === "role") node.setAttribute("role", value);
      else if (PROPS.has(key)) node[key] = value;
      else node.setAttribute(key, value === true ? "" : String(value));
    }
  }
  append(node, children);
  return node;
}

function append(node, children) {
  for (const child of children) {
    if (child === undefined || child === null || child === false) continue;
    if (Array.isArray(child)) append(node, child);
    else node.appendChild(child instanceof Node ? child : document.createTextNode(String(child)));
  }
}

// A button with visible text (and an aria-label when the text alone is a sign).
export function button(text, onClick, attrs) {
  return h("button", Object.assign({ type: "button", onclick: onClick }, attrs || {}), text);
}

export function setText(node, text) {
  const value = text === undefined || text === null ? "" : String(text);
  if (node.textContent !== value) node.textContent = value;
}

export function setAttr(node, name, value) {
  if (value === undefined || value === null || value === false) {
    if (node.hasAttribute(name)) node.removeAttribute(name);
    return;
  }
  const text = value === true ? "" : String(value);
  if (node.getAttribute(name) !== text) node.setAttribute(name, text);
}

export function setProp(node, name, value) {
  if (node[name] !== value) node[name] = value;
}

export function setClass(node, name, on) {
  if (node.classList.contains(name) !== !!on) node.classList.toggle(name, !!on);
}

export function setHidden(node, hidden) {
  setProp(node, "hidden", !!hidden);
}

// Whether the person is using this control right now: a field being typed
// in, a fader held by the pointer. Polling leaves such a control alone.
export function inUse(control) {
  return control === document.activeElement && (control.tagName !== "INPUT" || control.type !== "range")
    || control._held === true;
}

// A field's value from the engine, unless the person is using it.
export function setValue(control, value) {
  if (inUse(control)) return;
  const text = value === undefined || value === null ? "" : String(value);
  if (control.type === "checkbox") setProp(control, "checked", !!value);
  else if (control.value !== text) control.value = text;
}

// A fader (a range input): marks itself held while the pointer is on it.
export function fader(attrs) {
  const input = h("input", Object.assign({ type: "range" }, attrs));
  const release = () => { input._held = false; };
  input.addEventListener("pointerdown", () => { input._held = true; });
  input.addEventListener("pointerup", release);
  input.addEventListener("pointercancel", release);
  input.addEventListener("blur", release);
  return input;
}

// Options of a <select> from [value, text] pairs, rebuilt only when they differ;
// the chosen value is kept when it is still there.
export function setOptions(select, pairs) {
  const key = JSON.stringify(pairs);
  if (select._options === key) return;
  select._options = key;
  const chosen = select.value;
  select.replaceChildren(...pairs.map(([value, text]) => new Option(text, value)));
  if (pairs.some(([value]) => String(value) === chosen)) select.value = chosen;
}

// Children of a container by key: a new item is made and put in its place
// (new ones at the end grow the list below), a gone one removed, and every
// item's node given to update, which changes only what differs.
export function keyed(container, items, keyOf, make, update) {
  const old = container._keyed || new Map();
  const next = new Map();
  const nodes = [];
  for (const item of items) {
    let key = String(keyOf(item));
    while (next.has(key)) key += "+";
    let node = old.get(key);
    if (!node) node = make(item, key);
    next.set(key, node);
    nodes.push(node);
    if (update) update(node, item, key);
  }
  container._keyed = next;
  for (const [key, node] of old) if (!next.has(key) && node.parentNode === container) container.removeChild(node);
  // The container holds only these children: each in its place, moved only
  // when the order changed.
  let at = container.firstChild;
  for (const node of nodes) {
    if (node === at) at = at.nextSibling;
    else container.insertBefore(node, at);
  }
  while (at) {
    const after = at.nextSibling;
    container.removeChild(at);
    at = after;
  }
  return nodes;
}

// The refusal beside a control: the control's own refusal line (made on first
// use after the control, or at a form's end), or the lines named by a key.
export function refusal(control, text) {
  if (typeof control === "string") {
    for (const box of document.querySelectorAll('.refusal[data-for="' + control + '"]')) setText(box, text || "");
    return;
  }
  if (!control) return;
  let box = control._refusal;
  if (!box) {
    if (!text) return;
    box = h("span", { class: "refusal", role: "status" });
    if (control.tagName === "FORM") control.appendChild(box);
    else control.insertAdjacentElement("afterend", box);
    control._refusal = box;
  }
  setText(box, text || "");
}

// An in-page question before something is removed: true when confirmed.
export function confirmAction(text, buttonText) {
  return new Promise((resolve) => {
    const dialog = h("dialog", { class: "confirm", "aria-label": text });
    const done = (yes) => {
      dialog.close();
      dialog.remove();
      resolve(yes);
    };
    dialog.append(
      h("p", { text }),
      h("div", { class: "buttons" },
        button("Cancel", () => done(false), { class: "confirm-no" }),
        button(buttonText || "Remove", () => done(true), { class: "confirm-yes danger" })));
    dialog.addEventListener("cancel", (event) => { event.preventDefault(); done(false); });
    document.body.appendChild(dialog);
    dialog.showModal();
    dialog.querySelector(".confirm-no").focus();
  });
}

// Values as a person reads them.
export function fmtDb(db) {
  if (typeof db !== "number" || !isFinite(db)) return db === -Infinity ? "−∞ dB" : "–";
  if (db <= -120) return "−∞ dB";
  return (db > 0 ? "+" : db < 0 ? "−" : "") + Math.abs(db).toFixed(1) + " dB";
}

export function fmtMs(ms) {
  if (typeof ms !== "number" || !isFinite(ms)) return "–";
  return (ms < 10 ? ms.toFixed(1) : Math.round(ms)) + " ms";
}

// Seconds as mm:ss (h:mm:ss past an hour; a minus sign for time past zero).
export function fmtClock(seconds) {
  if (typeof seconds !== "number" || !isFinite(seconds)) return "–:–";
  const sign = seconds < 0 ? "−" : "";
  let s = Math.floor(Math.abs(seconds));
  const hours = Math.floor(s / 3600);
  s -= hours * 3600;
  const mm = String(Math.floor(s / 60)).padStart(2, "0");
  const ss = String(s % 60).padStart(2, "0");
  return sign + (hours ? hours + ":" + mm : mm) + ":" + ss;
}

export function fmtTime(epochMs) {
  if (typeof epochMs !== "number" || !isFinite(epochMs) || epochMs <= 0) return "";
  const when = new Date(epochMs);
  const today = new Date();
  return when.toDateString() === today.toDateString() ? when.toLocaleTimeString() : when.toLocaleString();
}

export function onOff(value) {
  return value ? "on" : "off";
}

// A level 0..1 (or 0..127, 0..16383 when told) as a percentage.
export function fmtPercent(value, full) {
  if (typeof value !== "number" || !isFinite(value)) return "–";
  return Math.round((value / (full || 1)) * 100) + " %";
}

export function list(value) {
  return Array.isArray(value) ? value : [];
}

// A key of the engine's ("blackoutOn", "grand_master") as words, for the rare
// record whose keys are open-ended.
export function words(key) {
  const text = String(key).replace(/[_.-]+/g, " ").replace(/([a-z0-9])([A-Z])/g, "$1 $2").toLowerCase().trim();
  return text.charAt(0).toUpperCase() + text.slice(1);
}
