/*
 * Gives the process one shared MIDI client, passes the MIDI system's setup notifications to
 * listeners, and reads names and ids of MIDI objects. The first request for the client starts a
 * detached thread, which starts the system and then stays to deliver notifications; callers wait
 * until that start has succeeded or failed. Listeners run on that thread, one notification at a
 * time.
 */
#include "host/MidiClient.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace orvane::mac::midi {

namespace {

class Hub {
public:
    // The start is tried once. After a failure started_ stays set, so later callers get null and
    // the same error at once.
    midisys::MidiSystem* client(std::string& error) {
        std::unique_lock lock(state_);
        if (!started_) {
            started_ = true;
            std::thread([this] {
                pthread_setname_np(pthread_self(), "midi-client");
                run();
            }).detach();
        }
        ready_wake_.wait(lock, [&] { return ready_; });
        if (client_) return client_;
        error = error_;
        return nullptr;
    }

    int addListener(Listener listener) {
        std::lock_guard lock(state_);
        int id = nextId_++;
        listeners_.emplace(id, std::move(listener));
        return id;
    }

    // Once this returns, the listener is not running and won't be called again. A listener must
    // not call it, because its own dispatch already holds dispatch_; nor may a caller hold a lock
    // that a listener waits for.
    void removeListener(int id) {
        std::lock_guard dispatch(dispatch_); // a dispatch under way ends first
        std::lock_guard lock(state_);
        listeners_.erase(id);
    }

private:
    // The client thread: makes the client, then hands out the system's
    // setup notifications for the rest of the process's life.
    void run() {
        midisys::MidiSystem& system = midisys::current();
        // Run without state_, so listeners can be added while the system starts.
        int status = system.start("Orvane");
        {
            std::lock_guard lock(state_);
            status_ = status;
            if (status == 0) {
                client_ = &system;
            } else if (std::string(system.name()) == "none" && std::string(system.facility()).empty()) {
                error_ = "MIDI ports are not available on this computer: neither the ALSA sequencer nor a JACK "
                         "server answered.";
            } else {
                error_ = std::string(system.facility()) + " didn't start (error " + std::to_string(status) +
                         "). Restarting the computer usually fixes this.";
            }
            ready_ = true;
        }
        ready_wake_.notify_all();
        if (status != 0) return; // nothing will ever be told
        for (;;) {
            midisys::Notification n;
            if (system.nextNotification(n, 1000)) notify(n);
        }
    }

    // Listeners are called from copies with state_ released, so one may add another, which hears
    // from the next notification on. dispatch_ stays held throughout for removeListener() to wait
    // on.
    void notify(const midisys::Notification& n) {
        std::lock_guard dispatch(dispatch_);
        std::vector<Listener> copies;
        {
            std::lock_guard lock(state_);
            for (auto& [id, listener] : listeners_) copies.push_back(listener);
        }
        for (auto& listener : copies) listener(n);
    }

    // Guards the fields below except dispatch_; where both are needed, dispatch_ is taken first.
    std::mutex state_;
    std::condition_variable ready_wake_;
    bool started_ = false;
    bool ready_ = false;
    midisys::MidiSystem* client_ = nullptr;
    int status_ = 0;
    std::string error_;
    std::map<int, Listener> listeners_;
    std::mutex dispatch_;
    int nextId_ = 1;
};

Hub& hub() {
    // Never destroyed: its thread runs until the process ends.
    static Hub& h = *new Hub;
    return h;
}

} // namespace

midisys::MidiSystem* client(std::string& error) { return hub().client(error); }
int addListener(Listener listener) { return hub().addListener(std::move(listener)); }
void removeListener(int id) { hub().removeListener(id); }

std::string stringProperty(midisys::Ref object, midisys::Property property) {
    std::string out;
    if (midisys::current().getString(object, property, out) != midisys::kOk) return {};
    return out;
}

// Falls back to the plain name when the display name is empty or can't be read.
std::string displayName(midisys::Ref object) {
    std::string name = stringProperty(object, midisys::Property::DisplayName);
    return name.empty() ? stringProperty(object, midisys::Property::Name) : name;
}

// 0 also stands for an id that couldn't be read.
int32_t uniqueId(midisys::Ref object) {
    int32_t uid = 0;
    if (midisys::current().getInteger(object, midisys::Property::UniqueId, uid) != midisys::kOk) return 0;
    return uid;
}

uint64_t nowMs() { return midisys::current().nowMs(); }

} // namespace orvane::mac::midi

namespace orvane {

std::wstring portName(const std::wstring& prefix, const std::wstring& name) {
    std::wstring out = prefix + name;
    // A prefix of 7 characters leaves 24 for the name. The cut can end just after a space, so
    // trailing spaces are stripped afterwards, not before.
    if (out.size() > 31) out.resize(31);
    while (!out.empty() && out.back() == L' ') out.pop_back();
    return out;
}

} // namespace orvane
