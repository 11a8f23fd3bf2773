#pragma once
// Two network namespaces joined by a veth pair, so that ipMIDI multicast
// never leaves the machine: "this computer" in A at 198.18.0.1, "another
// computer" in B at 198.18.0.2.
#include "support/NetNamespaces.h"

#include <string>
#include <unistd.h>

namespace orvane::test {

constexpr const char* kGroup = "225.0.0.37";
constexpr const char* kHere = "198.18.0.1"; // benchmark-test range, only ever inside the namespaces
constexpr const char* kThere = "198.18.0.2";

class Namespaces : public NamespacePair {
public:
    Namespaces() : NamespacePair("orv-ipmidi-", "ipMIDI tests need root to make network namespaces") {
        const std::string tag = std::to_string(getpid());
        vethB = "oib" + tag;
        const std::string va = "oia" + tag, vb = vethB;
        make({
            "ip -n " + a + " link add " + va + " type veth peer name " + vb + " netns " + b,
            "ip -n " + a + " addr add " + kHere + "/24 dev " + va,
            "ip -n " + b + " addr add " + kThere + "/24 dev " + vb,
            "ip -n " + a + " link set " + va + " up",
            "ip -n " + b + " link set " + vb + " up",
            "ip -n " + a + " route add 224.0.0.0/4 dev " + va,
            "ip -n " + b + " route add 224.0.0.0/4 dev " + vb,
        });
    }

    std::string vethB; // B's end of the pair
};

} // namespace orvane::test
