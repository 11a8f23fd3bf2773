// The device definitions the engine carries, so that ready-made devices need
// no file in the profiles folder.
#include "mixer/ProfileStore.h"

namespace orvane {

// Each entry is one complete JSON text with its own id, and the kind field tells which further
// fields it carries, such as strips, playbacks or a grid. The compiler sees only strings, so a
// slip in the JSON does not stop the build. The json delimiter on the raw literals is needed:
// names such as "DAW controller (HUI, 8 strips)" contain a bracket followed by a quote, which
// would end a plain raw string. The extent must follow the list: too many entries fail to compile,
// too few leave null pointers at the end. Both panels fill their grid exactly, 4 x 2 with eight
// items and 5 x 2 with ten.
const char* const kBuiltIn[9] = {
    R"json({"schema": "qz.orvane.device/1", "id": "daw-mackie-8", "version": "1.0.0", "status": "built",
  "kind": "daw", "name": "DAW controller (Mackie Control, 8 strips)",
  "does": "transport, jog / shuttle / scrub, markers, 8 strips: faders, mute, solo, arm, select, V-Pots; names, timecode, meters and lights from the DAW",
  "tested": "Mackie messages checked against a stand-in DAW; not yet with Logic, Cubase, Reaper, Studio One or Ableton",
  "protocol": "mackie", "strips": 8,
  "markers": ["Intro", "Verse", "Chorus", "Bridge", "Solo", "Out", "M7", "M8"]})json",

    R"json({"schema": "qz.orvane.device/1", "id": "daw-mackie-16", "version": "1.0.0", "status": "built",
  "kind": "daw", "name": "DAW controller (Mackie Control + XT, 16 strips)",
  "does": "as the 8-strip one; strips 9-16 on a second port (the DAW sees an XT extender)",
  "tested": "checked against a stand-in DAW on two ports; not yet with a DAW",
  "protocol": "mackie", "strips": 16})json",

    R"json({"schema": "qz.orvane.device/1", "id": "daw-hui-8", "version": "1.0.0", "status": "built",
  "kind": "daw", "name": "DAW controller (HUI, 8 strips)",
  "does": "transport, jog, scrub / shuttle, 8 strips: faders, mute, solo, arm, select; names and timecode from the DAW; answers the HUI ping",
  "tested": "HUI zone / port messages checked against a stand-in; not yet with Pro Tools",
  "protocol": "hui", "strips": 8})json",

    R"json({"schema": "qz.orvane.device/1", "id": "rehearsal-8", "version": "1.0.0", "status": "built",
  "kind": "mixer", "name": "Rehearsal 8 + 2 buses",
  "does": "a virtual 8-channel mixer with two monitor buses (PLAN.md appendix A)",
  "tested": "the settings load into Y-Lume; drive it with a target profile of your desk",
  "target": {"profile": "none"},
  "size": {"channels": 8, "buses": 2, "dca": 0, "fxReturns": 1, "matrices": 0},
  "channels": [{"n": 1, "name": "Kick"}, {"n": 2, "name": "Snare"}, {"n": 6, "name": "Vox Maren"}],
  "buses": [{"n": 1, "name": "Mon 1"}, {"n": 2, "name": "Mon 2"}],
  "bindings": {"ch:*.fader": {"osc": "/ch/{n}/fader", "range": [0, 1], "feedback": true},
               "ch:*.mute": {"osc": "/ch/{n}/mute"}}})json",

    R"json({"schema": "qz.orvane.device/1", "id": "lights-8", "version": "1.0.0", "status": "built",
  "kind": "lights", "name": "Lighting controller (8 playbacks)",
  "does": "cue stack GO / BACK, 8 playbacks with flash, 6 groups, a colour palette on RGB fixtures, MSC in, MTC timecode link",
  "tested": "Art-Net / sACN checked against stand-in receivers; MSC and MTC against stand-in senders",
  "universes": 1, "playbacks": 8,
  "groups": [{"name": "Front wash", "members": "1.1-12", "rgb": "1.1,1.4,1.7,1.10"},
             {"name": "Back light", "members": "1.13-24", "rgb": "1.13,1.16,1.19,1.22"},
             {"name": "Movers"}, {"name": "Strobes"}, {"name": "House"}, {"name": "Choir"}],
  "msc": {"id": 1}})json",

    R"json({"schema": "qz.orvane.device/1", "id": "msc-lights", "version": "1.0.0", "status": "built",
  "kind": "lights", "name": "Lights from MIDI Show Control",
  "does": "a Deck that takes MSC (lighting format and all-call): GO / STOP / RESUME / LOAD / GO_OFF / RESET / SET",
  "tested": "MSC messages from the MIDI 1.0 detailed specification, checked against a stand-in sender; not yet with QLab or a show controller",
  "universes": 1, "playbacks": 8, "msc": {"id": 1}})json",

    R"json({"schema": "qz.orvane.device/1", "id": "mtc-lights", "version": "1.0.0", "status": "built",
  "kind": "lights", "name": "Lights on timecode (MTC)",
  "does": "a Deck whose cues fire at their timecode (MTC full and quarter frames), chases on a locate",
  "tested": "MTC from a stand-in sender at 25 fps; not yet with a DAW or a timecode generator",
  "universes": 1, "playbacks": 8, "timecode": {"on": true, "rate": "25"}})json",

    R"json({"schema": "qz.orvane.device/1", "id": "stage-panel", "version": "1.0.0", "status": "built",
  "kind": "panel", "name": "Stage panel",
  "does": "a 4 x 2 grid of pads: video cues over OSC, slides by MIDI notes, one-of lighting looks",
  "tested": "pads checked against stand-in MIDI and OSC receivers",
  "grid": [4, 2],
  "items": [
    {"label": "Video 1", "type": "pad", "send": "osc 127.0.0.1:53000 /video/1", "group": 1},
    {"label": "Video 2", "type": "pad", "send": "osc 127.0.0.1:53000 /video/2", "group": 1},
    {"label": "Video 3", "type": "pad", "send": "osc 127.0.0.1:53000 /video/3", "group": 1},
    {"label": "Lyrics", "type": "pad", "send": "note 1 36"},
    {"label": "Walk-in", "type": "pad", "send": "note 1 38"},
    {"label": "Countdown", "type": "toggle", "send": "cc 1 20"},
    {"label": "Stage FX", "type": "toggle", "send": "cc 1 21"},
    {"label": "Black", "type": "pad", "send": "note 1 43", "color": 1}]})json",

    R"json({"schema": "qz.orvane.device/1", "id": "talk-announce", "version": "1.0.0", "status": "built",
  "kind": "panel", "name": "Talkback and announce",
  "does": "talk buttons (held = talking; the voice is phase 3) and announcement presets",
  "tested": "the button states and events are checked; no voice yet",
  "grid": [5, 2],
  "items": [
    {"label": "Talk to FOH", "type": "talk", "send": "talk FOH"},
    {"label": "Talk to monitors", "type": "talk", "send": "talk Monitors"},
    {"label": "Talk to stage", "type": "talk", "send": "talk Stage"},
    {"label": "Talk to north campus", "type": "talk", "send": "talk North campus"},
    {"label": "Talk to all", "type": "talk", "send": "talk all", "color": 1},
    {"label": "Doors in 5 min", "type": "announce", "send": "announce Doors in 5 min"},
    {"label": "Stand by", "type": "announce", "send": "announce Stand by"},
    {"label": "Next song", "type": "announce", "send": "announce Next song"},
    {"label": "Break 10 min", "type": "announce", "send": "announce Break 10 min"},
    {"label": "We are live", "type": "announce", "send": "announce We are live", "color": 2}]})json",
};

} // namespace orvane
