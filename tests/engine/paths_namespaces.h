#pragma once
// Two computers on one machine: network namespaces A and B joined by one or
// more veth pairs, network n (counted from 1) being 198.18.n.0/24 with A at
// .1 and B at .2. The benchmark-test range is only ever used inside the
// namespaces, and each side's default route points at the other, so nothing
// leaves the machine. Made when constructed (root only), deleted with
// everything in them when destroyed.
#include "support/NetNamespaces.h"

#include <string>
#include <unistd.h>
#include <vector>

namespace orvane::test {

// "198.18.<network>.<host>"
inline std::string testAddress(int network, int host) {
    return "198.18." + std::to_string(network) + "." + std::to_string(host);
}

class TwoHosts : public NamespacePair {
public:
    explicit TwoHosts(int networks) : NamespacePair("orv-paths-", "these tests need root to make network namespaces") {
        const std::string tag = std::to_string(getpid());
        std::vector<std::string> steps;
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
        if (!make(steps)) return;
        // A new veth pair gets its carrier a moment later; until then its
        // addresses are not usable.
        for (int i = 0; i < 250 && (quietly("ip -n " + a + " link show | grep -q NO-CARRIER") == 0 ||
                                    quietly("ip -n " + b + " link show | grep -q NO-CARRIER") == 0);
             ++i)
            usleep(20000);
    }

    // A's end of network n.
    std::string vethA(int n) const { return "opa" + std::to_string(n) + "-" + std::to_string(getpid()); }
};

} // namespace orvane::test
