#pragma once
// Two computers on one machine: network namespaces A and B joined by one or
// more veth pairs, network n (counted from 1) being 198.18.n.0/24 with A at
// .1 and B at .2. The benchmark-test range is only ever used inside the
// namespaces, and each side's default route points at the other, so nothing
// leaves the machine. Made when constructed (root only), deleted with
// everything in them when destroyed.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <unistd.h>

namespace orvane::test {

inline int quietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// "198.18.<network>.<host>"
inline std::string testAddress(int network, int host) {
    return "198.18." + std::to_string(network) + "." + std::to_string(host);
}

class TwoHosts {
public:
    explicit TwoHosts(int networks) {
        const std::string tag = std::to_string(getpid());
        a = "orv-paths-a-" + tag;
        b = "orv-paths-b-" + tag;
        if (geteuid() != 0) {
            why = "these tests need root to make network namespaces";
            return;
        }
        removeLeftovers();
        std::vector<std::string> steps = {"ip netns add " + a, "ip netns add " + b, "ip -n " + a + " link set lo up",
                                          "ip -n " + b + " link set lo up"};
        for (int n = 1; n <= networks; ++n) {
            const std::string va = vethA(n), vb = "opb" + std::to_string(n) + "-" + tag;
            steps.push_back("ip -n " + a + " link add " + va + " type veth peer name " + vb + " netns " + b);
            steps.push_back("ip -n " + a + " addr add " + testAddress(n, 1) + "/24 dev " + va);
            steps.push_back("ip -n " + b + " addr add " + testAddress(n, 2) + "/24 dev " + vb);
            steps.push_back("ip -n " + a + " link set " + va + " up");
            steps.push_back("ip -n " + b + " link set " + vb + " up");
        }
        steps.push_back("ip -n " + a + " route add default via " + testAddress(1, 2));
        steps.push_back("ip -n " + b + " route add default via " + testAddress(1, 1));
        for (const auto& step : steps) {
            if (quietly(step) != 0) {
                why = "could not make the test's network namespaces (" + step + ")";
                return;
            }
        }
        // A new veth pair gets its carrier a moment later; until then its
        // addresses are not usable.
        for (int i = 0; i < 250 && (quietly("ip -n " + a + " link show | grep -q NO-CARRIER") == 0 ||
                                    quietly("ip -n " + b + " link show | grep -q NO-CARRIER") == 0);
             ++i)
            usleep(20000);
        original = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        fdA = open(("/var/run/netns/" + a).c_str(), O_RDONLY | O_CLOEXEC);
        fdB = open(("/var/run/netns/" + b).c_str(), O_RDONLY | O_CLOEXEC);
        if (original < 0 || fdA < 0 || fdB < 0) why = "could not open the test's network namespaces";
    }
    ~TwoHosts() {
        if (original >= 0) setns(original, CLONE_NEWNET);
        for (int fd : {original, fdA, fdB})
            if (fd >= 0) close(fd);
        quietly("ip netns del " + a); // takes the veth pairs with it
        quietly("ip netns del " + b);
    }
    TwoHosts(const TwoHosts&) = delete;
    TwoHosts& operator=(const TwoHosts&) = delete;

    bool ready() const { return why.empty(); }
    // The calling thread's new sockets and threads belong to the namespace entered last.
    void enterA() const { ASSERT_EQ(setns(fdA, CLONE_NEWNET), 0); }
    void enterB() const { ASSERT_EQ(setns(fdB, CLONE_NEWNET), 0); }
    void leave() const { ASSERT_EQ(setns(original, CLONE_NEWNET), 0); }
    // A's end of network n.
    std::string vethA(int n) const { return "opa" + std::to_string(n) + "-" + std::to_string(getpid()); }

    std::string why;
    std::string a, b; // namespace names

private:
    // Namespaces of earlier runs that were killed before they could clean up.
    static void removeLeftovers() {
        DIR* dir = opendir("/var/run/netns");
        if (dir == nullptr) return;
        while (dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name.rfind("orv-paths-", 0) != 0) continue;
            const pid_t owner = static_cast<pid_t>(std::atol(name.substr(name.rfind('-') + 1).c_str()));
            if (owner > 0 && kill(owner, 0) != 0 && errno == ESRCH) quietly("ip netns del " + name);
        }
        closedir(dir);
    }

    int original = -1, fdA = -1, fdB = -1;
};

} // namespace orvane::test
