// The page's views, in the navigation's order.
import peers from "./peers.js";
import show from "./show.js";
import spaces from "./spaces.js";
import devices from "./devices.js";
import sound from "./sound.js";
import networkMidi from "./network-midi.js";
import links from "./links.js";
import account from "./account.js";
import profiles from "./profiles.js";
import updates from "./updates.js";
import settings from "./settings.js";

export default [peers, show, spaces, devices, sound, networkMidi, links, account, profiles, updates, settings];
