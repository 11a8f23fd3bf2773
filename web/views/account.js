// Account: signing this computer in to the account, which internet links
// need. Only the actions that fit the account's state are offered.
import { panel, facts, h, setText, setHidden } from "./kit.js";
import { button, confirmAction, fmtTime } from "../lib/ui.js";

let els = null;

function open(app, url, control) {
  app.act({ cmd: "app.openUrl", url }, control);
}

export default {
  id: "account",
  title: "Account",
  css: true,
  mount(section, app) {
    section.classList.add("kit-view");
    els = {};
    els.state = h("p", { class: "status" });
    els.who = h("dl", { class: "facts-list" });
    els.signIn = button("Sign in", () => app.act({ cmd: "account.signIn" }, els.signIn), { class: "primary" });
    els.signOut = button("Sign out", async () => {
      if (await confirmAction("Sign out? Links over the internet stop until you sign in again.", "Sign out"))
        app.act({ cmd: "account.signOut" }, els.signOut);
    });
    els.code = h("output", { class: "user-code", "aria-label": "Sign-in code" });
    els.address = h("a", { class: "address", href: "#" });
    els.address.addEventListener("click", (event) => {
      event.preventDefault();
      open(app, els.address.dataset.url, els.address);
    });
    els.openPage = button("Open the page", () => open(app, els.openPage.dataset.url, els.openPage));
    els.waiting = h("p", { class: "waiting", role: "status" });
    els.cancel = button("Cancel signing in", () => app.act({ cmd: "account.cancel" }, els.cancel));
    els.pending = h("div", { class: "pending", hidden: true },
      h("p", { text: "Open this address on any computer or phone and enter the code:" }),
      h("div", { class: "controls" }, els.address, els.openPage),
      els.code, els.waiting, els.cancel);
    els.error = h("p", { class: "refusal" });
    section.append(h("h2", { class: "view-title", text: "Account" }),
      panel("Your account", els.state,
        h("p", { class: "hint", text: "Signed in, this computer links to your other Orvanes and to those you invite over the internet." }),
        els.who, els.error, els.pending, h("div", { class: "controls" }, els.signIn,
        els.signOut)));
  },
  update(state) {
    const a = (state && state.account) || {};
    const pending = a.signIn && a.signIn.userCode ? a.signIn : null;
    setText(els.state, a.signedIn ? "Signed in." : pending ? "Signing in…" :
      a.needsSignIn ? "The sign-in has ended. Sign in again." : "Not signed in.");
    facts(els.who, a.signedIn || a.needsSignIn ? [["Name", a.name], ["E-mail", a.email], ["Account service", a.server]] :
      [["Account service", a.server], ["This computer", a.host]]);
    setText(els.error, a.signInError || "");
    setHidden(els.pending, !pending);
    if (pending) {
      const url = pending.urlComplete || pending.url;
      setText(els.code, pending.userCode);
      setText(els.address, pending.url);
      els.address.dataset.url = pending.url;
      els.openPage.dataset.url = url;
      setText(els.waiting, "Waiting for you to confirm the code" +
        (pending.expires ? " (it runs out at " + fmtTime(pending.expires * 1000) + ")" : "") + "…");
    }
    setHidden(els.signIn, !!a.signedIn || !!pending);
    setHidden(els.signOut, !a.signedIn);
  },
};
