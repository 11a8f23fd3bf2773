#pragma once
// Two network namespaces, A and B, for tests of "two computers" on one
// machine. Made when asked (root only), deleted with everything in them when
// destroyed; the links between them are the caller's steps.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace orvane::test {

inline int quietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

class NamespacePair {
public:
    // Namespaces "<prefix>a-<pid>" and "<prefix>b-<pid>"; `notRoot` is the
    // reason given when they cannot be made.
    NamespacePair(const std::string& prefix, const std::string& notRoot) : prefix_(prefix) {
        const std::string tag = std::to_string(getpid());
        a = prefix + "a-" + tag;
        b = prefix + "b-" + tag;
        if (geteuid() != 0) why = notRoot;
    }
    ~NamespacePair() {
        if (original_ >= 0) setns(original_, CLONE_NEWNET);
        for (int fd : {original_, fdA_, fdB_})
            if (fd >= 0) close(fd);
        if (made_) {
            for (const std::string& name : {a, b}) {
                endProcessesIn(name);
                quietly("ip netns del " + name); // takes the veth pairs with it
            }
        }
    }
    NamespacePair(const NamespacePair&) = delete;
    NamespacePair& operator=(const NamespacePair&) = delete;

    bool ready() const { return why.empty(); }
    // The calling thread's new sockets and threads belong to the namespace entered last.
    void enterA() const { ASSERT_EQ(setns(fdA_, CLONE_NEWNET), 0); }
    void enterB() const { ASSERT_EQ(setns(fdB_, CLONE_NEWNET), 0); }
    void leave() const { ASSERT_EQ(setns(original_, CLONE_NEWNET), 0); }

    std::string why;
    std::string a, b; // namespace names

protected:
    // Both namespaces with their loopback up, then `steps`; false with `why` set.
    bool make(const std::vector<std::string>& steps) {
        if (!why.empty()) return false;
        removeLeftovers();
        made_ = true;
        std::vector<std::string> all = {"ip netns add " + a, "ip netns add " + b, "ip -n " + a + " link set lo up",
                                        "ip -n " + b + " link set lo up"};
        all.insert(all.end(), steps.begin(), steps.end());
        for (const auto& step : all) {
            if (quietly(step) != 0) {
                why = "could not make the test's network namespaces (" + step + ")";
                return false;
            }
        }
        original_ = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        fdA_ = open(("/var/run/netns/" + a).c_str(), O_RDONLY | O_CLOEXEC);
        fdB_ = open(("/var/run/netns/" + b).c_str(), O_RDONLY | O_CLOEXEC);
        if (original_ < 0 || fdA_ < 0 || fdB_ < 0) why = "could not open the test's network namespaces";
        return why.empty();
    }

private:
    // A daemon a tool started for itself in the namespace would outlive its
    // deletion, cut off from every network and still running: it goes first.
    static void endProcessesIn(const std::string& name) {
        FILE* list = popen(("ip netns pids " + name + " 2>/dev/null").c_str(), "r");
        if (list == nullptr) return;
        for (long pid; std::fscanf(list, "%ld", &pid) == 1;)
            if (pid > 0 && pid != getpid()) kill(static_cast<pid_t>(pid), SIGKILL);
        pclose(list);
    }

    // Namespaces of earlier runs that were killed before they could clean up.
    void removeLeftovers() const {
        DIR* dir = opendir("/var/run/netns");
        if (dir == nullptr) return;
        while (dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name.rfind(prefix_, 0) != 0) continue;
            const pid_t owner = static_cast<pid_t>(std::atol(name.substr(name.rfind('-') + 1).c_str()));
            if (owner > 0 && kill(owner, 0) != 0 && errno == ESRCH) quietly("ip netns del " + name);
        }
        closedir(dir);
    }

    std::string prefix_;
    bool made_ = false;
    int original_ = -1, fdA_ = -1, fdB_ = -1;
};

} // namespace orvane::test
