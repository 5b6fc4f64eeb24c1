#include "platform/linux_udp.h"

#include "platform/errors.h"
#include "tests/platform/fixtures.h"

namespace vardomir {
namespace {

constexpr const char* kLoopback = "127.0.0.1";

class UdpTest : public ::testing::Test {
protected:
    LinuxUdpClient client;
    LinuxUdpServerFactory servers;
};

// The connected client socket takes replies from its peer only: a datagram
// from any other port is dropped by the kernel, even when it comes first.
TEST_F(UdpTest, ClientHearsOnlyItsPeer)
{
    const auto server = servers.bind(kLoopback, 0);
    const auto stranger = servers.bind(kLoopback, 0);
    const auto socket = client.open(kLoopback, server->localPort());

    socket->send("status");
    const auto request = server->receive(5000);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->bytes, "status");
    EXPECT_EQ(request->peerAddress, kLoopback);

    stranger->sendTo("forged", request->peerAddress, request->peerPort);
    server->sendTo("reply", request->peerAddress, request->peerPort);
    EXPECT_EQ(socket->receive(5000, 1024), "reply");
    EXPECT_EQ(socket->receive(0, 1024), std::nullopt);
}

TEST_F(UdpTest, ReceiveCutsToMaxBytesAndTimesOut)
{
    const auto server = servers.bind(kLoopback, 0);
    const auto socket = client.open(kLoopback, server->localPort());
    socket->send("hello");
    const auto request = server->receive(5000);
    ASSERT_TRUE(request);
    server->sendTo("0123456789", request->peerAddress, request->peerPort);
    server->sendTo("next", request->peerAddress, request->peerPort);

    EXPECT_EQ(socket->receive(5000, 4), "0123"); // the rest of that datagram is gone
    EXPECT_EQ(socket->receive(5000, 1024), "next");
    EXPECT_EQ(socket->receive(50, 1024), std::nullopt);
    EXPECT_EQ(server->receive(50), std::nullopt);
}

// Nobody listens: the refusal shows as an error or as silence, in bounded time.
TEST_F(UdpTest, RefusedPortNeverHangs)
{
    std::uint16_t port = 0;
    {
        const auto gone = servers.bind(kLoopback, 0);
        port = gone->localPort();
    }
    const auto socket = client.open(kLoopback, port);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) {
        try {
            socket->send("status");
            EXPECT_EQ(socket->receive(200, 1024), std::nullopt);
        } catch (const NetworkError&) {
        }
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(UdpTest, BadOrTakenBindAddressThrows)
{
    EXPECT_THROW(servers.bind("not-an-address", 0), NetworkError);
    const auto taken = servers.bind(kLoopback, 0);
    EXPECT_THROW(servers.bind(kLoopback, taken->localPort()), NetworkError);
}

} // namespace
} // namespace vardomir
