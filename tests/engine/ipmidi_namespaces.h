#pragma once
// Two network namespaces joined by a veth pair, so that ipMIDI multicast
// never leaves the machine: "this computer" in A at 198.18.0.1, "another
// computer" in B at 198.18.0.2. Made when constructed (root only), deleted
// with everything in them when destroyed.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <string>
#include <unistd.h>

namespace orvane::test {

constexpr const char* kGroup = "225.0.0.37";
constexpr const char* kHere = "198.18.0.1"; // benchmark-test range, only ever inside the namespaces
constexpr const char* kThere = "198.18.0.2";

inline int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

class Namespaces {
public:
    Namespaces() {
        const std::string tag = std::to_string(getpid());
        a = "orv-ipmidi-a-" + tag;
        b = "orv-ipmidi-b-" + tag;
        vethB = "oib" + tag;
        if (geteuid() != 0) {
            why = "ipMIDI tests need root to make network namespaces";
            return;
        }
        removeLeftovers();
        const std::string va = "oia" + tag, vb = vethB;
        const std::string steps[] = {
            "ip netns add " + a,
            "ip netns add " + b,
            "ip -n " + a + " link add " + va + " type veth peer name " + vb + " netns " + b,
            "ip -n " + a + " link set lo up",
            "ip -n " + b + " link set lo up",
            "ip -n " + a + " addr add " + kHere + "/24 dev " + va,
            "ip -n " + b + " addr add " + kThere + "/24 dev " + vb,
            "ip -n " + a + " link set " + va + " up",
            "ip -n " + b + " link set " + vb + " up",
            "ip -n " + a + " route add 224.0.0.0/4 dev " + va,
            "ip -n " + b + " route add 224.0.0.0/4 dev " + vb,
        };
        for (const auto& step : steps) {
            if (run(step) != 0) {
                why = "could not make the test's network namespaces (" + step + ")";
                return;
            }
        }
        original = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        fdA = open(("/var/run/netns/" + a).c_str(), O_RDONLY | O_CLOEXEC);
        fdB = open(("/var/run/netns/" + b).c_str(), O_RDONLY | O_CLOEXEC);
        if (original < 0 || fdA < 0 || fdB < 0) why = "could not open the test's network namespaces";
    }
    ~Namespaces() {
        if (original >= 0) setns(original, CLONE_NEWNET);
        for (int fd : {original, fdA, fdB})
            if (fd >= 0) close(fd);
        run("ip netns del " + a); // takes the veth pair with it
        run("ip netns del " + b);
    }
    bool ready() const { return why.empty(); }

    // The calling thread's new sockets belong to the namespace entered last.
    void enterA() const { ASSERT_EQ(setns(fdA, CLONE_NEWNET), 0); }
    void enterB() const { ASSERT_EQ(setns(fdB, CLONE_NEWNET), 0); }

    std::string why;
    std::string a, b;  // namespace names
    std::string vethB; // B's end of the pair

private:
    // Namespaces of earlier runs that were killed before they could clean up.
    static void removeLeftovers() {
        DIR* dir = opendir("/var/run/netns");
        if (dir == nullptr) return;
        while (dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name.rfind("orv-ipmidi-", 0) != 0) continue;
            const pid_t owner = static_cast<pid_t>(std::atol(name.substr(name.rfind('-') + 1).c_str()));
            if (owner > 0 && kill(owner, 0) != 0 && errno == ESRCH) run("ip netns del " + name);
        }
        closedir(dir);
    }

    int original = -1, fdA = -1, fdB = -1;
};

} // namespace orvane::test
