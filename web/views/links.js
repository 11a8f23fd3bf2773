// Links: Orvanes reached over the internet, directly or through the relay.
// Invitations are made here and accepted by pasting their code.
import { panel, field, toggle, choose, facts, stateWords, h, keyed, setText, setProp, setHidden, setValue } from "./kit.js";
import { button, confirmAction, fmtMs, fmtTime, list } from "../lib/ui.js";

const PLACES = [["auto", "Found by the relay"], ["city", "A city I name"], ["hidden", "Hidden"]];

let els = null;

// A time the relay gives in seconds or milliseconds since 1970.
function whenText(value) {
  if (typeof value !== "number" || value <= 0) return "";
  return fmtTime(value < 1e12 ? value * 1000 : value);
}

function pathWords(path) {
  return path === "direct" ? "direct" : path === "relay" ? "through the relay" : "no path yet";
}

function placeWords(geo) {
  if (!geo || !geo.city) return "";
  return geo.city + (geo.cc ? ", " + geo.cc : "");
}

async function copy(text, control) {
  try {
    await navigator.clipboard.writeText(text);
  } catch (e) {
    // Without the clipboard interface: the selected field and the copy command.
    els.code.select();
    document.execCommand("copy");
  }
  setText(control, "Copied");
  window.setTimeout(() => setText(control, "Copy"), 2000);
}

function mountInvite(app) {
  const make = button("Make an invitation", async () => {
    const answer = await app.act({ cmd: "wan.invite" }, make);
    if (!answer.ok) return;
    const result = answer.result || {};
    els.code.value = result.code || "";
    setText(els.codeUntil, result.expires ? "Good until " + whenText(result.expires) + "." : "");
    setHidden(els.codeBox, !result.code);
  });
  els.code = h("input", { class: "code", readonly: "", "aria-label": "Invitation code", size: 16 });
  const copyButton = button("Copy", () => copy(els.code.value, copyButton));
  els.codeUntil = h("span", { class: "hint" });
  els.codeBox = h("div", { class: "controls invite-code", hidden: true }, els.code, copyButton, els.codeUntil);

  const paste = h("input", { class: "code", placeholder: "7KQ2-M4R9-XT3F", "aria-label": "Code to accept",
    autocomplete: "off", size: 16 });
  const accept = h("form", { class: "controls" }, field("Code", paste), h("button", { type: "submit", text: "Accept" }));
  accept.addEventListener("submit", async (event) => {
    event.preventDefault();
    const answer = await app.act({ cmd: "wan.accept", code: paste.value.trim() }, accept);
    if (answer.ok) paste.value = "";
  });
  els.invite = make;
  return panel("Invitations",
    h("p", { class: "hint", text: "An invitation lets someone with another account link their Orvane to this one." }),
    make, els.codeBox, h("h3", { text: "Accept an invitation" }), accept);
}

function mountSelf(app) {
  els.selfState = h("p", { class: "status" });
  els.signIn = button("Sign in on the Account view", () => app.show("account"));
  els.selfFacts = h("dl", { class: "facts-list" });
  els.forceRelay = toggle("Every link through the relay", (on) => app.act({ cmd: "wan.forceRelay", on },
    els.forceRelay.node));
  const place = h("select", { "aria-label": "Place" });
  const city = h("input", { placeholder: "City", "aria-label": "City" });
  const cc = h("input", { placeholder: "Country code", "aria-label": "Country code", size: 3 });
  const lat = h("input", { type: "number", step: "0.01", placeholder: "Latitude", "aria-label": "Latitude", class: "port" });
  const lon = h("input", { type: "number", step: "0.01", placeholder: "Longitude", "aria-label": "Longitude", class: "port" });
  const setPlace = h("button", { type: "submit", text: "Set the place" });
  const cityFields = h("span", { class: "controls" }, city, cc, lat, field("", lon, "degrees"), setPlace);
  const placeForm = h("form", { class: "controls" }, field("Tell others my place", place), cityFields);
  place.addEventListener("change", () => {
    setHidden(cityFields, place.value !== "city");
    if (place.value !== "city") app.act({ cmd: "wan.place", mode: place.value }, placeForm);
  });
  placeForm.addEventListener("submit", (event) => {
    event.preventDefault();
    app.act({ cmd: "wan.place", mode: place.value, city: city.value, cc: cc.value, lat: Number(lat.value),
      lon: Number(lon.value) }, placeForm);
  });
  Object.assign(els, { place, cityFields, setPlace });
  return panel("This computer", els.selfState, els.signIn, els.selfFacts, els.forceRelay.node, placeForm);
}

function linkRow(app) {
  const stop = button("Stop sharing", async () => {
    const row = li._row;
    if (!(await confirmAction("Stop sharing with " + (row.name || "this Orvane") + "? It needs a new invitation to link again.",
      "Stop sharing"))) return;
    app.act({ cmd: "wan.unshare", link: li._share }, stop);
  });
  const connect = button("Connect", () => app.act({ cmd: "wan.connect", device: li._row.device, name: li._row.name }, connect));
  const disconnect = button("Disconnect", () => app.act({ cmd: "wan.disconnect", device: li._row.device }, disconnect));
  const li = h("li", {},
    h("span", { class: "name" }), h("span", { class: "state" }), h("span", { class: "figures" }),
    h("span", { class: "safety" }), connect, disconnect, stop);
  Object.assign(li, { _stop: stop, _connect: connect, _disconnect: disconnect });
  return li;
}

function mountLinks() {
  els.links = h("ul", { class: "rows links" });
  els.linksEmpty = h("p", { class: "empty", text: "No internet links yet." });
  return panel("Links", els.links, els.linksEmpty);
}

export default {
  id: "links",
  title: "Links",
  css: true,
  records(app) {
    const wan = (app.state && app.state.wan) || {};
    return wan.signedIn ? [{ key: "wanDevices", req: { cmd: "wan.devices" } }] : [];
  },
  mount(section, app) {
    section.classList.add("kit-view");
    els = { section };
    section.append(h("h2", { class: "view-title", text: "Links" }),
      h("div", { class: "columns" },
        h("div", { class: "column" }, mountLinks(), mountInvite(app)),
        h("div", { class: "column" }, mountSelf(app))));
  },
  update(state, app) {
    const wan = state && state.wan;
    if (!wan) {
      setText(els.selfState, "Internet links are not running in this engine.");
      setHidden(els.signIn, true);
      return;
    }
    setText(els.selfState, !wan.signedIn ? "Not signed in: links over the internet need your account." :
      wan.relayUp ? "Signed in as " + (wan.account || "your account") + "; the relay answers." :
        "Signed in as " + (wan.account || "your account") + "; waiting for the relay…");
    setHidden(els.signIn, !!wan.signedIn);
    setProp(els.invite, "disabled", !wan.signedIn);
    facts(els.selfFacts, [
      ["This computer", wan.deviceName],
      ["Safety code", wan.fingerprint],
      ["Seen from outside as", wan.publicAddress],
      ["Place", placeWords(wan.place === "city" ? wan.placeGeo : wan.selfGeo)],
      ["Last problem", wan.error],
    ]);
    setValue(els.forceRelay.input, !!wan.forceRelay);
    if (document.activeElement !== els.place) {
      choose(els.place, PLACES, wan.place || "auto");
      setHidden(els.cityFields, els.place.value !== "city");
    }

    // The links, with the devices of the account and those shared by invitation.
    const devices = (app.records.wanDevices && app.records.wanDevices.ok && app.records.wanDevices.result) || {};
    const shared = new Map(list(devices.shared).map((d) => [d.id, d]));
    const links = list(wan.links).slice();
    const linked = new Set(links.map((l) => l.device));
    for (const d of list(devices.mine).concat(list(devices.shared))) {
      if (!d.thisDevice && !linked.has(d.id)) {
        links.push({ device: d.id, name: d.name, state: "none", path: "none",
          fingerprint: d.fingerprint, rtt: -1, notLinked: true, online: d.online });
        linked.add(d.id);
      }
    }
    keyed(els.links, links, (l) => l.device, () => linkRow(app), (li, l) => {
      li._row = l;
      const share = shared.get(l.device);
      li._share = share ? share.link : "";
      setText(li.children[0], l.name + (share && share.accountName ? " · " + share.accountName : ""));
      setText(li.children[1], l.notLinked ? (l.online ? "online, not linked" : "not online") :
        stateWords(l.state) + (l.state === "up" ? " · " + pathWords(l.path) : "") +
        (l.reason && l.state !== "up" ? " · " + l.reason : ""));
      setText(li.children[2], l.rtt >= 0 ? "round trip " + fmtMs(l.rtt) : "");
      setText(li.children[3], l.fingerprint ? "safety code " + l.fingerprint : "");
      setHidden(li._connect, !l.notLinked || !l.online);
      setHidden(li._disconnect, l.notLinked || !l.wanted);
      setHidden(li._stop, !li._share);
    });
    setHidden(els.linksEmpty, links.length > 0);
  },
};
