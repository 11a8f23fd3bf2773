// Updates: the newest version, its notes, and the steps to install it.
import { ask } from "../lib/engine.js";

var UPDATE_STATES = {
  idle: "Not checked yet.",
  checking: "Looking for an update…",
  current: "This Orvane is up to date.",
  failed: "The last update step failed.",
  downloading: "Downloading the update…",
  verifying: "Checking the update's signature…",
  verified: "The update was downloaded and verified.",
  installing: "Installing: the app restarts in a moment."
};
var BUSY_STATES = ["checking", "downloading", "verifying", "installing"];

function renderUpdate(update) {
  update = update || {};
  var line = "Orvane " + (update.current || "");
  if (update.latest) {
    line += update.available ? " · version " + update.latest + " is available" : " · newest: " + update.latest;
  }
  var said = update.state === "idle" && update.latest ? "" : UPDATE_STATES[update.state];
  document.getElementById("updateLine").textContent = said ? line + " · " + said : line;
  var error = document.getElementById("updateError");
  error.textContent = update.error || "";
  error.hidden = !update.error;
  var signer = document.getElementById("updateSigner");
  signer.textContent = update.signer ? "Signed by " + update.signer : "";
  signer.hidden = !update.signer;
  var notes = document.getElementById("updateNotes");
  notes.textContent = update.notes || "";
  notes.hidden = !update.notes;
  var busy = BUSY_STATES.indexOf(update.state) >= 0;
  ["updateCheck", "updateVerify", "updateInstall"].forEach(function (id) {
    document.getElementById(id).disabled = busy;
  });
  document.getElementById("updateInstall").hidden = !update.available;
}

function updateCommand(req) {
  ask(req).then(function (answer) {
    if (answer.ok) renderUpdate(answer.result);
    else {
      var error = document.getElementById("updateError");
      error.textContent = answer.error;
      error.hidden = false;
    }
  });
}

var drawnKey = "";
export default {
  id: "updates",
  title: "Updates",
  mount: function (section) {
    section.innerHTML = `
    <h2>Updates</h2>
    <p id="updateLine"></p>
    <p id="updateError" class="update-error" hidden></p>
    <p id="updateSigner" class="facts" hidden></p>
    <pre id="updateNotes" class="notes" hidden></pre>
    <div class="buttons">
      <button type="button" id="updateCheck">Check now</button>
      <button type="button" id="updateVerify">Download and verify</button>
      <button type="button" id="updateInstall">Install</button>
    </div>`;
    document.getElementById("updateCheck").addEventListener("click", function () { updateCommand({ cmd: "update.check" }); });
    document.getElementById("updateVerify").addEventListener("click", function () {
      updateCommand({ cmd: "update.install", dryRun: true });
    });
    document.getElementById("updateInstall").addEventListener("click", function () { updateCommand({ cmd: "update.install" }); });
  },
  update: function (state) {
    var key = JSON.stringify((state || {}).update || {});
    if (key === drawnKey) return;
    drawnKey = key;
    renderUpdate((state || {}).update || {});
  }
};
