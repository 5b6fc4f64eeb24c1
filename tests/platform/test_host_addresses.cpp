#include "platform/host_addresses.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

namespace vardomir {
namespace {

// The source address the kernel picks for a datagram to `to` (nothing is
// sent); nullopt without a route there.
std::optional<std::string> sourceAddressTowards(const char* to)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return std::nullopt;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(9);
    ::inet_pton(AF_INET, to, &peer.sin_addr);
    std::optional<std::string> out;
    sockaddr_in local{};
    socklen_t size = sizeof local;
    char text[INET_ADDRSTRLEN] = {};
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) == 0 &&
        ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text))
        out = text;
    ::close(fd);
    return out;
}

// Whether a socket can be bound to address: the kernel takes only the
// host's own.
bool bindable(const std::string& address)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    const bool ok = ::inet_pton(AF_INET, address.c_str(), &local.sin_addr) == 1 &&
                    ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
    ::close(fd);
    return ok;
}

TEST(HostAddresses, EveryOneIsTheHostsAndNoneIsMissed)
{
    const auto addresses = hostIpv4Addresses();
    ASSERT_TRUE(addresses);
    const auto has = [&](const std::string& a) {
        return std::find(addresses->begin(), addresses->end(), a) != addresses->end();
    };
    EXPECT_TRUE(has("127.0.0.1"));
    for (const std::string& address : *addresses)
        EXPECT_TRUE(bindable(address)) << address;
    // The address this host sends from to the outside world, when it has a
    // route there.
    if (const auto outward = sourceAddressTowards("192.0.2.77")) {
        EXPECT_TRUE(has(*outward)) << *outward;
    }
    if (const auto outward = sourceAddressTowards("198.51.100.1")) {
        EXPECT_TRUE(has(*outward)) << *outward;
    }
}

} // namespace
} // namespace vardomir
