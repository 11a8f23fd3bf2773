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

    // The holder: a listening socket that later starts knock on (-1 when it
    // cannot be made). Accept with acceptKnock.
    int listenForKnocks();
    // True when the connection came from this user.
    static bool acceptKnock(int listenFd);

    // A later start: asks the holder of the file to show itself. False when
    // nobody listens.
    bool knock() const;

private:
    std::string knockName() const;

    int fd = -1;
    int listenFd = -1;
};

} // namespace orvane::app
