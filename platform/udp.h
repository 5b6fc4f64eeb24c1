#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vardomir {

// One UDP exchange with one peer. The socket is connected, so the kernel drops
// datagrams from any other sender: nobody else can feed replies into it.
class UdpSocket {
public:
    virtual ~UdpSocket() = default;
    // Sends one datagram; throws NetworkError on failure.
    virtual void send(std::string_view bytes) = 0;
    // Waits at most timeoutMs for one datagram. nullopt when none came in time;
    // throws NetworkError on a receive error (for example a refused port).
    // At most maxBytes of the datagram are returned; the rest is dropped.
    virtual std::optional<std::string> receive(int timeoutMs, std::size_t maxBytes) = 0;
};

class UdpClient {
public:
    virtual ~UdpClient() = default;
    // Resolves host, opens a socket on a free local port and connects it to
    // host:port. Throws NetworkError when the host cannot be resolved.
    virtual std::unique_ptr<UdpSocket> open(const std::string& host, std::uint16_t port) = 0;
};

// A datagram received by a UdpServer, with its sender.
struct UdpDatagram {
    std::string bytes;
    std::string peerAddress; // dotted IPv4
    std::uint16_t peerPort = 0;
};

// A bound UDP socket that receives from anyone and answers to a given peer.
class UdpServerSocket {
public:
    virtual ~UdpServerSocket() = default;
    virtual std::uint16_t localPort() const = 0;
    // Waits at most timeoutMs (-1: forever) for one datagram.
    virtual std::optional<UdpDatagram> receive(int timeoutMs) = 0;
    virtual void sendTo(std::string_view bytes, const std::string& address, std::uint16_t port) = 0;
    // Wakes a receive that waits on another thread; from then on every
    // receive returns nullopt at once. May be called from any thread.
    virtual void cancel() {}
};

class UdpServerFactory {
public:
    virtual ~UdpServerFactory() = default;
    // Binds to address:port (port 0: any free port). Throws NetworkError.
    virtual std::unique_ptr<UdpServerSocket> bind(const std::string& address, std::uint16_t port) = 0;
};

} // namespace vardomir
