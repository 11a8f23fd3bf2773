#pragma once
// The DNS-SD connection over avahi-daemon, through the native avahi-client
// library: entry groups, service browsers, service resolvers and record
// browsers for a host's IPv4 addresses, on a threaded poll whose lock is the
// connection lock.
#include "platform/dnssd/Connection.h"

namespace orvane::dnssd {

// Empty when the daemon (or the system bus that leads to it) cannot be reached.
std::unique_ptr<Connection> connectAvahi();

} // namespace orvane::dnssd
