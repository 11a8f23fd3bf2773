// The bridge to the engine through the app: a request goes out with an id,
// its reply comes back by id.
import { refusal } from "./ui.js";

const backend = window.__JUCE__ && window.__JUCE__.backend;
let nextId = 1;
const waiting = new Map();
if (backend) {
  backend.addEventListener("orvaneReply", (reply) => {
    const done = reply && waiting.get(reply.id);
    if (!done) return;
    waiting.delete(reply.id);
    done(reply);
  });
}

// {ok: true, result} or {ok: false, error} with a sentence for the user.
// The page's own questions (its polls, the records it reads) are marked as
// reads: the app's script raises no notice for what their answers hold.
export function ask(req) {
  return request(req, true);
}

function request(req, read) {
  return new Promise((resolve) => {
    if (!backend) {
      resolve({ ok: false, error: "This page only works inside the Orvane app." });
      return;
    }
    const id = nextId++;
    waiting.set(id, (reply) => {
      if (!reply.ok) {
        resolve({ ok: false, error: reply.error === "engine" ? "The engine does not answer." : reply.error });
        return;
      }
      let answer;
      try {
        answer = JSON.parse(reply.body);
      } catch (e) {
        answer = null;
      }
      if (!answer || typeof answer !== "object") resolve({ ok: false, error: "The engine's answer could not be read." });
      else if (answer.ok === undefined && answer.error === undefined) resolve({ ok: true, result: answer }); // the app's own
      else if (answer.ok !== true) resolve({ ok: false, error: answer.error || "The engine refused the request." });
      else resolve({ ok: true, result: answer.result });
    });
    backend.emitEvent("orvane", read ? { id, req, read: true } : { id, req });
  });
}

let pollNow = () => {};
export function onAct(poll) {
  pollNow = poll;
}

// Sends one choice of the person: the engine's refusal goes beside the
// control (or a line named by a key), a success clears it, and the state is
// asked for again at once. Only such a choice may bring up a notice of what
// this computer lacks.
export async function act(req, control) {
  refusal(control, "");
  const answer = await request(req, false);
  if (!answer.ok) refusal(control, answer.error);
  pollNow();
  return answer;
}
