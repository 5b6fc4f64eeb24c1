/*
 * Linux IPv4 factories: open returns a socket connected to one peer, and bind returns a server
 * socket on an address and port.
 */
#pragma once

#include "platform/udp.h"

namespace vardomir {

// UDP over POSIX sockets (IPv4).
class LinuxUdpClient final : public UdpClient {
public:
    std::unique_ptr<UdpSocket> open(const std::string& host, std::uint16_t port) override;
};

class LinuxUdpServerFactory final : public UdpServerFactory {
public:
    std::unique_ptr<UdpServerSocket> bind(const std::string& address, std::uint16_t port) override;
};

} // namespace vardomir
