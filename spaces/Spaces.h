#pragma once
// All spaces of this Orvane: named groups of Orvanes that share a show.
// The front drives them through the "space" commands and shows them
// through their state view; they keep their copies in step with the other
// members through space messages on the reliable lane, and what cannot go
// yet waits in the outbox; "spaces.json" keeps everything across restarts.
//
// Locks, always in this order: the state lock (recursive) guards the
// spaces, the person's name, the outbox and the banners; then the gate
// lock, the engine's lock or the device host's locks. The gate lock guards
// only the gate snapshot, the one copy of space state that threads outside
// the state lock read (service mode and device requests). The inbox lock
// (inside the frame receiver) is never held with another lock.
#include "spaces/Space.h"
#include "spaces/SpaceFrames.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace orvane {

class Engine;
class DeviceHost;

// What scenes need of the device host: every hosted device's settings, one
// device's description, and one setting.
class SceneHost {
public:
    struct Device {
        std::string id;
        std::vector<std::pair<std::string, std::string>> settings; // in order; keys may repeat
    };
    virtual ~SceneHost() = default;
    virtual std::vector<Device> saved() = 0;
    // Empty for an unknown id.
    virtual std::string describe(const std::string& id) = 0;
    virtual bool set(const std::string& id, const std::string& key, const std::string& value, std::string& error) = 0;
};

// The device host seen as a scene host.
std::unique_ptr<SceneHost> hostScenes(DeviceHost& devices);

// Whether one of the non-empty prefixes begins the key.
bool isSafe(const std::string& key, const std::vector<std::string>& prefixes);
bool startsWith(std::string_view text, std::string_view prefix);

class Spaces {
public:
    // One text waiting for an Orvane that could not take it yet.
    struct Outgoing {
        std::string orvane; // the addressee
        std::string text;
        int64_t deadlineMs = 0; // no longer worth sending after this; 0: never
        int64_t queuedMs = 0;
        std::string what; // for the user: "space definition", "cue confirmation"...
    };
    // A banner shown here: an announcement received, or a cue's.
    struct Shown {
        std::string id;
        std::string space;
        std::string from;
        std::string fromOrvane; // empty for a cue's banner
        std::string text;
        bool askSeen = true;
        int64_t at = 0;
    };
    // A space as the guards see it.
    struct GateSpace {
        std::string id;
        std::string name;
        std::map<std::string, Role> roles; // a name listed twice keeps its later role
        std::vector<std::string> devices;
        std::vector<std::string> shared;
        bool blocked = false; // service mode is on
    };

    // Moves on every change of what "spaces.json" holds; the front saves
    // the file when it moved.
    std::atomic<uint64_t> changes{0};

    // Installs the lane-control callback in the engine: frames are received
    // from now on, also before start.
    Spaces(Engine& engine, DeviceHost* host);
    // With scenes reaching the devices through another host.
    Spaces(Engine& engine, SceneHost& scenes);
    ~Spaces();
    Spaces(const Spaces&) = delete;
    Spaces& operator=(const Spaces&) = delete;

    // The spaces' thread (every 10 ms); start twice runs one.
    void start();
    void stop();
    // One pass of the thread.
    void tickNow();
    // The timed work, with the state lock held.
    void tickLocked(uint64_t now);
    // The link watch, with the state lock held.
    void peersChanged(uint64_t now);

    // One space message from another Orvane; the state lock is held.
    void onMessage(const std::string& sender, const std::string& text);

    // Scenes: this Orvane's part as it is now, and bringing it back; the
    // problems joined by "; ", empty when everything went through.
    std::vector<SceneItem> capture();
    std::string recall(const std::vector<SceneItem>& items, const std::vector<std::string>& safe, int32_t& changes,
                       int32_t& sceneSafe);
    // The show; the state lock is held.
    // seq: the sender's count of cues run, for a cue that came from another Orvane.
    void runCue(Space& space, int32_t index, const std::string& by, uint64_t seq = 0);
    void sendAnnouncement(Space& space, Announcement& announcement);
    void fireEvent(Space& space, SpaceEvent& event);

    // One "space..." command: true with the reply's JSON text, or false with
    // one sentence for the user (and the reply "{}").
    bool command(const std::string& request, std::string& reply, std::string& error);
    // The state view: everything the interface shows of the spaces.
    std::string json();
    // The "spaces.json" document, and reading one back: all or nothing.
    std::string save();
    bool load(const std::string& text);
    uint64_t changeCount() const { return changes.load(); }

    // True while service mode is on in a space, with the first such
    // space's sentence. Takes only the gate lock.
    bool changesBlocked(std::string& why);
    // Whether changing a device setting changes the set-up (3) or only
    // operates the device (2).
    static Need needFor(std::string_view path);
    // 1: a space allows it; 0: no space speaks for this device and asker;
    // -1: refused, with why. Takes only the gate lock.
    int32_t gate(const std::string& from, const std::string& device, Need need, std::string& why);
    // The whole decision on a device request from another computer.
    bool gateRequest(const std::string& from, bool letUse, const std::string& text, std::string& why);
    // 16 hexadecimal digits, or "" for no PIN.
    static std::string pinHash(const std::string& spaceId, const std::string& pin);
    // Rebuilds the gate snapshot; the state lock is held.
    void refreshGate();

    static std::vector<std::vector<uint8_t>> frames(std::string_view text) { return spaceFrames(text); }
    // The lane-control callback's work (engine thread, inbox lock only).
    void receiveFrame(int32_t peer, const std::string& name, const std::vector<uint8_t>& frame);
    // Every complete text received, in order, as (sender, text).
    std::vector<std::pair<std::string, std::string>> takeInbox();

    // Messages out; the state lock is held.
    void sendTo(const std::string& to, const std::string& text, int64_t deadlineMs, const std::string& what);
    void toMembers(const Space& space, const std::string& text, int64_t deadlineMs, const std::string& what);
    // body: the operation's members, "op" first, as JSON text.
    void op(const Space& space, std::string_view body, int64_t deadlineMs, const std::string& what);
    // A new revision of the definition, sent to the members.
    void bump(Space& space);
    // Drops what passed its deadline while waiting, with a log line.
    void expireOutboxLocked(uint64_t now);
    // Hands an Orvane's waiting texts to its connected peer.
    void flushOutboxLocked(const std::string& orvane, int32_t peer, uint64_t now);
    size_t outboxSize();
    // This Orvane's name (its engine's session name).
    const std::string& self() const { return own; }
    Space* find(const std::string& id);

    // The role of the first member entry with that name; 0 without one.
    static Role roleOf(const Space& space, const std::string& orvane);
    // Whether this Orvane's role meets the need; else why not.
    bool allowedLocked(const Space& space, Need need, std::string& why) const;
    // Appends to the space's log (500 entries at most); the state lock is held.
    void addLog(Space& space, std::string who, std::string kind, std::string level, std::string event,
                std::string detail);

    // The documents at the wall-clock time now.
    std::string defJson(const Space& space, bool forSave) const;
    std::string liveJson(const Space& space) const;
    // False (the space untouched) unless the text is an object with an id.
    static bool defFrom(const std::string& text, Space& space);
    static void applyLive(Space& space, const std::string& text);

    std::recursive_mutex& stateLock() { return state; }
    SceneHost* sceneHost() const { return host; }
    // New space ids and new timer ids; under the state lock.
    std::mt19937& spaceIds();
    std::mt19937& timerIds();

    // Under the state lock: the spaces in the order they were made or
    // arrived, the name of the person at this computer, the texts waiting
    // for their Orvanes (oldest first), and the banners shown here.
    std::vector<Space> list;
    std::string person;
    std::deque<Outgoing> outbox;
    std::vector<Shown> banners;
    // Spaces this Orvane left or declined, by id: the owners whose copy
    // without it has not come yet, and when the entry is forgotten anyway.
    // A copy an owner sent before it saw the leave still names this Orvane
    // and would otherwise come back as an invitation.
    struct Left {
        std::vector<std::string> owners;
        uint64_t until = 0;
    };
    std::map<std::string, Left> left;
    // Ends the thread's idle wait: call it after adding a space or a text.
    void poke();

private:
    friend class SpaceCommand; // routes the cue MIDI through the engine
    Spaces(Engine& engine, SceneHost* scenes, int);
    void run();
    void queue(const std::string& to, const std::string& text, int64_t deadlineMs, const std::string& what,
               uint64_t now);
    void dropLogged(const Outgoing& entry, const char* ending);
    void removeSpace(const Space& space);

    Engine& engine;
    std::unique_ptr<SceneHost> ownHost; // the device host's adapter
    SceneHost* host = nullptr;          // none: device items are neither captured nor applied
    const std::string own;
    std::recursive_mutex state;
    std::mutex gateLock;
    std::vector<GateSpace> gateSnapshot;
    FrameReceiver receiver;
    std::thread thread;
    std::atomic<bool> stopping{false};
    bool started = false;
    // The thread's wait: 10 ms while there are spaces or queued texts, else
    // until a frame, a new space or text, or the stop ends it.
    std::mutex waitLock;
    std::condition_variable waitWake;
    bool poked = false; // under waitLock
    std::atomic<bool> idle{false};
    // Under the state lock: the last link text of every Orvane watched.
    std::map<std::string, std::string> links;
    uint64_t lastWatch = 0;
};

} // namespace orvane
