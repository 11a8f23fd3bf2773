#pragma once
// One app per engine socket name: an advisory lock on a file in the data
// folder, and a knock by which a later start asks the holder to show its
// window.
#include <string>
#include <string_view>

namespace orvane::app {

// ".app-" + the socket name + ".lock", with "/" and every byte other than
// ASCII letters, digits, ".", "-" and "_" made "_", so that a socket given as
// a path still names one file in the data folder.
std::string lockFileName(std::string_view socketName);

class InstanceLock {
public:
    enum class Outcome { Ours, HeldElsewhere, Failed };

    InstanceLock() = default;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

    // Opens (creates) the file and takes an exclusive lock without waiting.
    // Failed leaves a sentence for the user in error.
    Outcome take(const std::string& path, std::string& error);

    // What a later start asks of the holder.
    enum class Knock { none, show, quitAll };

    // The holder: a listening socket that later starts knock on (-1 when it
    // cannot be made). Accept with acceptKnock.
    int listenForKnocks();
    // What a connection from this user asks (none for another user's, or a
    // failed accept). Waits a moment for its words; silence is show. A
    // quitAll is answered, so that the asker knows it was taken.
    static Knock acceptKnock(int listenFd);

    // A later start: asks the holder of the file to show itself, or to quit
    // with the engine (then waits up to about two seconds for the holder to
    // say it took it). False when nobody listens or took it.
    bool knock(Knock what = Knock::show) const;

    // For a start that only looks: the holder's lock, opened without making
    // the file. HeldElsewhere when an app holds it; Failed when there is no
    // such file; Ours when no app holds it (then released at once).
    Outcome probe(const std::string& path);

private:
    std::string knockName() const;

    int fd = -1;
    int listenFd = -1;
};

} // namespace orvane::app
