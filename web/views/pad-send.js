// What a pad sends, chosen by its kind and filled in labelled fields that
// build the engine's send text ("note 1 36", "osc host:port /go"). A text of
// any other shape stays as it was typed.
import { h, setHidden, setProp, setText } from "../lib/ui.js";

export const SEND_KINDS = [["", "Nothing"], ["note", "Note"], ["cc", "Control change"], ["pc", "Program change"],
  ["osc", "OSC message"], ["msc", "Show control (MSC)"], ["announce", "Announcement"], ["talk", "Talkback"],
  ["typed", "Other, typed as text"]];
const MSC_COMMANDS = [["go", "Go"], ["stop", "Stop"], ["resume", "Resume"], ["load", "Load"], ["go_off", "Go off"],
  ["all_off", "All off"], ["restore", "Restore"], ["reset", "Reset"], ["fire", "Fire a macro"],
  ["set", "Set a control"]];
// The engine takes these spellings too; the fields write the first.
const MSC_SPELLINGS = { "all-off": "all_off", allOff: "all_off", "go-off": "go_off", goOff: "go_off" };
const CUED = MSC_COMMANDS.map(([c]) => c).filter((c) => c !== "fire" && c !== "set");
const NOTE_NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"];

// Each field: its name, its words, the kinds (and show control commands) it
// belongs to, its control and its starting value. A field that may be left
// empty and has a starting value sends that value when empty: the send text
// has no empty words, so an empty field would hand its place to the next.
const FIELDS = [
  { name: "channel", label: "Channel", kinds: ["note", "cc", "pc"], select: [...Array(16)].map((_, i) => [String(i + 1),
    String(i + 1)]), start: "1" },
  { name: "note", label: "Note", kinds: ["note"], min: 0, max: 127, required: true, unit: (v) => noteName(v) },
  { name: "velocity", label: "Velocity", kinds: ["note"], min: 1, max: 127, start: "127" },
  { name: "controller", label: "Controller", kinds: ["cc"], min: 0, max: 127, required: true },
  { name: "pressed", label: "Value when pressed", kinds: ["cc"], min: 0, max: 127, start: "127" },
  { name: "released", label: "Value when let go", kinds: ["cc"], min: 0, max: 127, start: "0" },
  { name: "program", label: "Program", kinds: ["pc"], min: 1, max: 128, required: true },
  { name: "host", label: "Host", kinds: ["osc"], text: true, required: true, placeholder: "127.0.0.1 or a name",
    pattern: "[^\\s:]+", wrong: "A host has no blanks or colons." },
  { name: "port", label: "Port", kinds: ["osc"], min: 1, max: 65535, required: true },
  { name: "address", label: "Address", kinds: ["osc"], text: true, required: true, placeholder: "/go",
    pattern: "/\\S*", wrong: "An OSC address starts with / and has no blanks." },
  { name: "args", label: "Values", kinds: ["osc"], text: true, placeholder: "none: 1 when pressed, 0 when let go",
    size: 30 },
  { name: "mscDevice", label: "Show control device", kinds: ["msc"], min: 0, max: 127, required: true, start: "127",
    unit: (v) => v === "127" ? "every device" : "" },
  { name: "command", label: "Command", kinds: ["msc"], select: MSC_COMMANDS, start: "go" },
  { name: "cue", label: "Cue", kinds: ["msc"], commands: CUED, text: true, size: 8, placeholder: "optional",
    pattern: "\\d+(\\.\\d+)?", wrong: "A cue number is digits with one dot at most (12.5)." },
  { name: "cueList", label: "Cue list", kinds: ["msc"], commands: CUED, text: true, size: 8, placeholder: "optional",
    pattern: "\\d+(\\.\\d+)?", wrong: "A cue list number is digits with one dot at most (2 or 2.5)." },
  { name: "macro", label: "Macro", kinds: ["msc"], commands: ["fire"], min: 0, max: 127, required: true },
  { name: "control", label: "Control", kinds: ["msc"], commands: ["set"], min: 0, max: 16383, required: true },
  { name: "value", label: "Value", kinds: ["msc"], commands: ["set"], min: 0, max: 16383, required: true },
  { name: "announce", label: "Announcement", kinds: ["announce"], text: true, required: true, size: 30,
    placeholder: "Doors in 5 minutes" },
  { name: "talk", label: "Talk to", kinds: ["talk"], text: true, placeholder: "all", unit: () => "a name, or all" },
  { name: "typed", label: "Send text", kinds: ["typed"], text: true, size: 30,
    placeholder: "orvane deck-1 go · note 1 36 · osc host:port /go" },
];

function noteName(value) {
  const n = Number(value);
  if (value === "" || !Number.isInteger(n) || n < 0 || n > 127) return "";
  return NOTE_NAMES[n % 12] + (Math.floor(n / 12) - 1);
}

// A whole number word as the engine reads one (a sign and digits), within
// the range, or null.
function whole(word, lo, hi) {
  if (word === undefined || !/^[+-]?\d+$/.test(word)) return null;
  const n = Number(word);
  return n >= lo && n <= hi ? String(n) : null;
}

function cueNumber(word) {
  return word !== undefined && word.length <= 16 && /^\d+(\.\d+)?$/.test(word);
}

// The send text as a kind and its fields, when it is one the fields can
// say whole; any other text is "typed".
export function parseSend(text) {
  const all = String(text ?? "");
  const w = all.split(/[ \t]+/).filter(Boolean);
  const typed = { kind: "typed", typed: all };
  if (!w.length) return { kind: "" };
  const first = w[0];
  if (first === "note" || first === "cc" || first === "pc") {
    const channel = whole(w[1], 1, 16);
    const number = whole(w[2], 0, 127);
    if (first === "note" && w.length <= 4) {
      const velocity = w.length === 4 ? whole(w[3], 1, 127) : "127";
      if (channel && number && velocity) return { kind: "note", channel, note: number, velocity };
    } else if (first === "cc" && w.length <= 5) {
      const pressed = w.length >= 4 ? whole(w[3], 0, 127) : "127";
      const released = w.length === 5 ? whole(w[4], 0, 127) : "0";
      if (channel && number && pressed && released) return { kind: "cc", channel, controller: number, pressed, released };
    } else if (first === "pc" && w.length === 3) {
      const program = whole(w[2], 1, 128);
      if (channel && program) return { kind: "pc", channel, program };
    }
    return typed;
  }
  if (first === "osc") {
    const colon = w.length >= 3 ? w[1].lastIndexOf(":") : -1;
    if (colon <= 0 || !w[2].startsWith("/")) return typed;
    const port = /^\d+$/.test(w[1].slice(colon + 1)) ? whole(w[1].slice(colon + 1), 1, 65535) : null;
    const host = w[1].slice(0, colon);
    if (!port || host.includes(":")) return typed;
    return { kind: "osc", host, port, address: w[2], args: w.slice(3).join(" ") };
  }
  if (first === "msc") {
    const mscDevice = whole(w[1], 0, 127);
    const command = MSC_SPELLINGS[w[2]] || w[2];
    const rest = w.slice(3);
    if (!mscDevice || !MSC_COMMANDS.some(([c]) => c === command)) return typed;
    if (command === "fire") {
      const macro = whole(rest[0], 0, 127);
      return macro && rest.length === 1 ? { kind: "msc", mscDevice, command, macro } : typed;
    }
    if (command === "set") {
      const control = whole(rest[0], 0, 16383);
      const value = whole(rest[1], 0, 16383);
      return control && value && rest.length === 2 ? { kind: "msc", mscDevice, command, control, value } : typed;
    }
    if (rest.length > 2 || rest.some((word) => !cueNumber(word))) return typed;
    return { kind: "msc", mscDevice, command, cue: rest[0] || "", cueList: rest[1] || "" };
  }
  // The text after the keyword and the one character after it, less its
  // leading blanks, as the engine takes it.
  const rest = (keyword) => {
    const at = all.indexOf(keyword);
    return all.length > at + keyword.length + 1 ? all.slice(at + keyword.length + 1).replace(/^ +/, "") : null;
  };
  if (first === "announce") {
    const announce = rest("announce");
    return announce ? { kind: "announce", announce } : typed;
  }
  if (first === "talk") {
    const talk = rest("talk");
    if (talk === null) return w.length === 1 ? { kind: "talk", talk: "all" } : typed;
    return talk ? { kind: "talk", talk } : typed;
  }
  return typed;
}

// The send text the fields of a kind build.
export function buildSend(f) {
  switch (f.kind) {
    case "note":
      return "note " + f.channel + " " + f.note + (f.velocity !== "127" ? " " + f.velocity : "");
    case "cc":
      return "cc " + f.channel + " " + f.controller +
        (f.released !== "0" ? " " + f.pressed + " " + f.released : f.pressed !== "127" ? " " + f.pressed : "");
    case "pc":
      return "pc " + f.channel + " " + f.program;
    case "osc": {
      const args = String(f.args || "").trim().split(/\s+/).filter(Boolean);
      return ["osc", f.host + ":" + f.port, f.address, ...args].join(" ");
    }
    case "msc": {
      const words = ["msc", f.mscDevice, f.command];
      if (f.command === "fire") words.push(f.macro);
      else if (f.command === "set") words.push(f.control, f.value);
      else if (f.cue) words.push(f.cue, ...(f.cueList ? [f.cueList] : []));
      return words.join(" ");
    }
    case "announce":
      return "announce " + f.announce;
    case "talk":
      return "talk " + (String(f.talk || "").trim() || "all");
    case "typed":
      return f.typed || "";
    default:
      return "";
  }
}

// The kind picker and the rows of fields, for a form of labelled rows;
// labelled (words, control) makes one row.
export function padSendEditor(labelled) {
  const kind = h("select", { "aria-label": "Sends" }, SEND_KINDS.map(([v, t]) => new Option(t, v)));
  const fields = FIELDS.map((def) => {
    const control = def.select
      ? h("select", { name: def.name, "aria-label": def.label }, def.select.map(([v, t]) => new Option(t, v)))
      : h("input", def.text
        ? { name: def.name, "aria-label": def.label, type: "text", size: def.size || 16, placeholder: def.placeholder,
          pattern: def.pattern, autocomplete: "off" }
        : { name: def.name, "aria-label": def.label, type: "number", min: def.min, max: def.max, step: 1,
          placeholder: def.placeholder ?? (def.required ? undefined : def.start) });
    control.required = !!def.required;
    const unit = def.unit ? h("span", { class: "hint" }) : null;
    const row = labelled(def.label, unit ? h("span", { class: "with-unit" }, control, unit) : control);
    const field = { def, control, unit, row };
    if (unit) control.addEventListener("input", () => setText(unit, def.unit(control.value)));
    return field;
  });
  const byName = Object.fromEntries(fields.map((f) => [f.def.name, f]));

  // A number as the engine reads one ("1e2" is 100 here, not a word there).
  const valueOf = (f) => {
    const value = f.control.value.trim();
    if (value === "") return f.def.start ?? "";
    return f.def.text || f.def.select || !Number.isFinite(Number(value)) ? value : String(Number(value));
  };
  const values = () => {
    const out = { kind: kind.value };
    for (const f of fields) out[f.def.name] = valueOf(f);
    return out;
  };
  const show = () => {
    const command = byName.command.control.value;
    for (const f of fields) {
      const shown = f.def.kinds.includes(kind.value) && (!f.def.commands || f.def.commands.includes(command));
      setHidden(f.row, !shown);
      // A hidden field is not checked when the form is sent.
      setProp(f.control, "disabled", !shown);
    }
  };
  let shownKind = "";
  kind.addEventListener("change", () => {
    // Typing on from what the fields built.
    if (kind.value === "typed" && shownKind && shownKind !== "typed")
      byName.typed.control.value = buildSend(Object.assign(values(), { kind: shownKind }));
    shownKind = kind.value;
    show();
  });
  byName.command.control.addEventListener("change", show);

  return {
    kind,
    rows: fields.map((f) => f.row),
    // Shows a send text: its kind and fields, or the text as typed.
    set(text) {
      const parsed = parseSend(text);
      for (const f of fields) {
        f.control.value = parsed[f.def.name] ?? f.def.start ?? "";
        if (f.unit) setText(f.unit, f.def.unit(f.control.value));
      }
      kind.value = parsed.kind;
      shownKind = parsed.kind;
      show();
    },
    text: () => buildSend(values()),
    // Why the fields can't be sent, in a sentence; "" when they can.
    fault() {
      for (const f of fields) {
        const c = f.control;
        if (c.disabled || c.checkValidity()) continue;
        const what = f.def.label.charAt(0).toLowerCase() + f.def.label.slice(1);
        if (c.validity.valueMissing) return "The " + what + " is missing.";
        if (c.validity.patternMismatch) return f.def.wrong;
        return "The " + what + " is a whole number from " + f.def.min + " to " + f.def.max + ".";
      }
      const v = values();
      if (v.kind === "msc" && v.cueList && !v.cue) return "A cue list goes with a cue.";
      return "";
    },
    focusFault() {
      const bad = fields.find((f) => !f.control.disabled && !f.control.checkValidity());
      if (bad) bad.control.focus();
    },
  };
}
