/*
 * Implements the UDP client and server sockets over IPv4 POSIX sockets. LinuxUdpClient::open
 * resolves the host once and returns a socket connected to that peer, while
 * LinuxUdpServerFactory::bind binds a socket that answers whoever writes to it. Both socket kinds
 * poll before each read, so a timeout yields nullopt instead of blocking in recv. Every failing
 * call other than an interrupted one becomes a NetworkError carrying the strerror text.
 * Descriptors are owned by Fd and closed with the socket object.
 */
#include "platform/linux_udp.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "platform/errors.h"

namespace vardomir {

namespace {

std::string errnoText(const std::string& what, int error)
{
    return what + ": " + std::strerror(error);
}

// Owns one descriptor and closes it on destruction. Copying is deleted so the descriptor is closed
// once. A negative value from a failed socket or eventfd call is kept but never closed, so
// constructors can test get() and throw.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// Takes the first IPv4 result only. The service argument is null, so the port is filled in
// afterwards. A zero return code with no result still throws, and then the message carries no
// resolver text.
sockaddr_in resolve(const std::string& host, std::uint16_t port)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* result = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &result);
    if (rc != 0 || !result)
        throw NetworkError("Host not found: " + host + (rc != 0 ? std::string(" (") + ::gai_strerror(rc) + ")" : ""));
    sockaddr_in addr{};
    std::memcpy(&addr, result->ai_addr, sizeof addr);
    ::freeaddrinfo(result);
    addr.sin_port = htons(port);
    return addr;
}

// Waits for the socket to become readable; false on timeout. timeoutMs < 0
// waits forever. EINTR restarts the wait with the time left.
bool waitReadable(int fd, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    // With a negative timeout this deadline is never read, because wait stays -1.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        int wait = -1;
        if (timeoutMs >= 0) {
            // The time left is recomputed on each pass, so restarting after EINTR does not stretch
            // the total wait. Once the deadline has passed, poll runs once with 0 and does not
            // block; for example, a 50 ms timeout with 60 ms elapsed polls with 0.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        pollfd p{fd, POLLIN, 0};
        const int rc = ::poll(&p, 1, wait);
        if (rc > 0)
            return true;
        if (rc == 0)
            return false;
        if (errno != EINTR)
            throw NetworkError(errnoText("poll", errno));
    }
}

class LinuxUdpSocket final : public UdpSocket {
public:
    // SOCK_CLOEXEC keeps the socket from being inherited by programs exec'd from this process.
    explicit LinuxUdpSocket(const sockaddr_in& peer) : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        if (fd_.get() < 0)
            throw NetworkError(errnoText("socket", errno));
        // Connected: the kernel delivers only datagrams from the peer.
        if (::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0)
            throw NetworkError(errnoText("connect", errno));
    }

    void send(std::string_view bytes) override
    {
        for (;;) {
            // A datagram is sent whole or not at all, so there is no loop over partial sends.
            const ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), 0);
            if (n >= 0)
                return;
            if (errno == EINTR)
                continue;
            // A refusal reported for an earlier datagram is not this send's failure.
            if (errno == ECONNREFUSED)
                continue;
            throw NetworkError(errnoText("send", errno));
        }
    }

    std::optional<std::string> receive(int timeoutMs, std::size_t maxBytes) override
    {
        if (!waitReadable(fd_.get(), timeoutMs))
            return std::nullopt;
        // A datagram longer than maxBytes is cut to maxBytes and the rest is lost. With maxBytes
        // 0, the datagram is consumed and an empty string is returned.
        std::string buffer(maxBytes, '\0');
        for (;;) {
            const ssize_t n = ::recv(fd_.get(), buffer.data(), buffer.size(), 0);
            if (n >= 0) {
                buffer.resize(static_cast<std::size_t>(n));
                return buffer;
            }
            if (errno == EINTR)
                continue;
            throw NetworkError(errnoText("receive", errno));
        }
    }

private:
    Fd fd_;
};

class LinuxUdpServerSocket final : public UdpServerSocket {
public:
    LinuxUdpServerSocket(const std::string& address, std::uint16_t port)
        : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)), cancel_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        if (fd_.get() < 0)
            throw NetworkError(errnoText("socket", errno));
        if (cancel_.get() < 0)
            throw NetworkError(errnoText("eventfd", errno));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        if (address.empty() || address == "0.0.0.0")
            addr.sin_addr.s_addr = htonl(INADDR_ANY);
        else if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1)
            throw NetworkError("Not an IPv4 address: " + address);
        if (::bind(fd_.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
            throw NetworkError(errnoText("Could not bind socket to port " + std::to_string(port), errno));
        // With port 0 the kernel picks a free port. getsockname reads back the real port so that
        // localPort reports it; its return value is ignored.
        socklen_t len = sizeof addr;
        ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }

    std::uint16_t localPort() const override { return port_; }

    std::optional<UdpDatagram> receive(int timeoutMs) override
    {
        if (!waitReadableOrCancelled(timeoutMs))
            return std::nullopt;
        // 65536 bytes hold any UDP payload, so datagrams are never truncated here.
        std::string buffer(65536, '\0');
        sockaddr_in from{};
        socklen_t len = sizeof from;
        for (;;) {
            const ssize_t n =
                ::recvfrom(fd_.get(), buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n >= 0) {
                buffer.resize(static_cast<std::size_t>(n));
                char text[INET_ADDRSTRLEN] = {};
                ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
                // The sender's dotted address and port are returned so that a reply can go back
                // through sendTo.
                return UdpDatagram{std::move(buffer), text, ntohs(from.sin_port)};
            }
            if (errno == EINTR)
                continue;
            // A refusal left over from an answer we sent; not a datagram.
            if (errno == ECONNREFUSED)
                return std::nullopt;
            throw NetworkError(errnoText("receive", errno));
        }
    }

    void sendTo(std::string_view bytes, const std::string& address, std::uint16_t port) override
    {
        // Resolves on every call, so host names work here, unlike in the constructor.
        const sockaddr_in to = resolve(address, port);
        if (::sendto(fd_.get(), bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0)
            throw NetworkError(errnoText("send", errno));
    }

    void cancel() override
    {
        // Adds one to the eventfd counter, which wakes a receive blocked in poll and every later
        // one. The write result is ignored.
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(cancel_.get(), &one, sizeof one);
    }

private:
    // Waits for a datagram; false on timeout and once cancel was called (the
    // event counter is never read, so it stays signalled).
    bool waitReadableOrCancelled(int timeoutMs)
    {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
        for (;;) {
            int wait = -1;
            if (timeoutMs >= 0) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
                wait = left > 0 ? static_cast<int>(left) : 0;
            }
            // Both descriptors are polled together, so cancel can interrupt a wait that has no
            // timeout.
            pollfd p[2] = {{fd_.get(), POLLIN, 0}, {cancel_.get(), POLLIN, 0}};
            const int rc = ::poll(p, 2, wait);
            // Cancellation wins: when a datagram and the cancel event are both ready, this returns
            // false and the datagram stays queued.
            if (rc > 0)
                return (p[1].revents & POLLIN) == 0;
            if (rc == 0)
                return false;
            if (errno != EINTR)
                throw NetworkError(errnoText("poll", errno));
        }
    }

    Fd fd_;
    Fd cancel_;
    std::uint16_t port_ = 0;
};

} // namespace

// resolve may throw NetworkError before any socket is created.
std::unique_ptr<UdpSocket> LinuxUdpClient::open(const std::string& host, std::uint16_t port)
{
    return std::make_unique<LinuxUdpSocket>(resolve(host, port));
}

std::unique_ptr<UdpServerSocket> LinuxUdpServerFactory::bind(const std::string& address, std::uint16_t port)
{
    return std::make_unique<LinuxUdpServerSocket>(address, port);
}

} // namespace vardomir
