// The page's views, in the navigation's order.
import peers from "./peers.js";
import show from "./show.js";
import spaces from "./spaces.js";
import devices from "./devices.js";
import more from "./more.js";
import updates from "./updates.js";
import settings from "./settings.js";

export default [peers, show, spaces, devices, more, updates, settings];
