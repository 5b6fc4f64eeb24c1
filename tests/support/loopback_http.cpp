/*
 * Runs a one-thread HTTP/1.1 test server on a loopback port. The constructor binds and listens,
 * then a background thread in serve() polls the listener and a stop pipe and reads each request
 * with readRequest. It hands the request to the handler, records it under mutex_ and wakes
 * waitForRequests, then replies at once, later through delayed_, or never while the socket stays
 * in held_. The destructor writes to the stop pipe, joins the thread and only then closes the held
 * and delayed sockets, so the thread never uses a closed descriptor.
 */
#include "tests/support/loopback_http.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace vardomir::testing {

namespace {

// Value of one hex digit in either case, or -1 so that decode can turn down a malformed escape.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "+" becomes a blank and "%" followed by two hex digits becomes that byte; any other "%" passes
// through unchanged, so "%zz" or a trailing "%4" stays as written.
std::string decode(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            // E.g. "%2F" gives 2*16+15 = 47; i then skips the two digits.
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string statusLine(int status)
{
    // The reason phrase is " OK" below 400 and " Error" otherwise, so 302 gives "HTTP/1.1 302 OK".
    return "HTTP/1.1 " + std::to_string(status) + (status < 400 ? " OK" : " Error") + "\r\n";
}

} // namespace

// Splits on '&' before decoding, so an encoded "%26" stays inside its value. Empty parts such as
// the middle of "a=1&&b" are skipped, a part without '=' gets an empty value, and only the first
// '=' splits, so "k=a=b" yields ("k", "a=b").
std::vector<std::pair<std::string, std::string>> decodeQuery(std::string_view query)
{
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t start = 0;
    while (start < query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string_view::npos)
            end = query.size();
        const std::string_view part = query.substr(start, end - start);
        if (!part.empty()) {
            const auto eq = part.find('=');
            if (eq == std::string_view::npos)
                out.emplace_back(decode(part), "");
            else
                out.emplace_back(decode(part.substr(0, eq)), decode(part.substr(eq + 1)));
        }
        // Steps past the '&'; when end was query.size() this ends the loop.
        start = end + 1;
    }
    return out;
}

// Everything after the first '?', or empty when the target has none.
std::string LoopbackHttpServer::Request::query() const
{
    const auto q = target.find('?');
    return q == std::string::npos ? std::string() : target.substr(q + 1);
}

std::string LoopbackHttpServer::Request::header(std::string_view name) const
{
    // Starts after the request line. The first header whose name has exactly name's length before
    // the colon and matches it without case wins; leading blanks of its value are dropped,
    // trailing ones stay.
    std::size_t at = head.find("\r\n");
    while (at != std::string::npos) {
        const std::size_t start = at + 2;
        const std::size_t end = head.find("\r\n", start);
        const std::string line = head.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const auto colon = line.find(':');
        if (colon != std::string::npos && colon == name.size() &&
            std::equal(name.begin(), name.end(), line.begin(),
                       [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            return value;
        }
        // When end is npos the last line has been checked and the loop stops.
        at = end;
    }
    return {};
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : handler_(std::move(handler))
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the kernel picks a free one; getsockname reads it back into port_.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 16) != 0)
        throw std::runtime_error("the test's HTTP server could not listen");
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // The stop pipe must exist before the thread starts, since serve polls its read end from the
    // first pass.
    if (::pipe2(stop_, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    thread_ = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // The byte is never read; it only leaves stop_[0] readable, which ends serve's loop or a
    // readRequest in progress at its next poll.
    [[maybe_unused]] const ssize_t n = ::write(stop_[1], "x", 1);
    thread_.join();
    for (const int fd : held_)
        ::close(fd);
    for (const Pending& p : delayed_)
        ::close(p.fd);
    ::close(listener_);
    ::close(stop_[0]);
    ::close(stop_[1]);
}

std::string LoopbackHttpServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

bool LoopbackHttpServer::waitForRequests(std::size_t n) const
{
    std::unique_lock lock(mutex_);
    // Waits at most 30 seconds; every recorded request notifies arrived_, and the predicate covers
    // spurious wakeups.
    return arrived_.wait_for(lock, std::chrono::seconds(30), [&] { return requests_.size() >= n; });
}

// Reads until the blank line that ends the headers, then as many body bytes as Content-Length
// asks. It returns false on 10 seconds of silence, a stop request, a closed or failing socket, or
// a head or length above 1 MiB. Bytes that arrive with the headers start the body, and bytes past
// the length are cut off.
bool LoopbackHttpServer::readRequest(int fd, Request& request)
{
    std::string& head = request.head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        pollfd p[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (::poll(p, 2, 10000) <= 0 || (p[1].revents & POLLIN))
            return false;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        head.append(buffer, static_cast<std::size_t>(n));
        if (head.size() > 1 << 20)
            return false;
    }
    const std::size_t end = head.find("\r\n\r\n");
    request.body = head.substr(end + 4);
    head.resize(end);
    const std::size_t length =
        static_cast<std::size_t>(std::max(0, std::atoi(request.header("Content-Length").c_str())));
    if (length > 1 << 20)
        return false;
    while (request.body.size() < length) {
        pollfd p[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (::poll(p, 2, 10000) <= 0 || (p[1].revents & POLLIN))
            return false;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        request.body.append(buffer, static_cast<std::size_t>(n));
    }
    request.body.resize(length);
    return true;
}

void LoopbackHttpServer::serve()
{
    using Clock = std::chrono::steady_clock;
    for (;;) {
        // -1 blocks while nothing is delayed; otherwise the wait is the milliseconds until the
        // earliest due reply, never below 0. E.g. replies due in 120 ms and 40 ms give 40.
        int wait = -1;
        const auto now = Clock::now();
        for (const Pending& p : delayed_) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(p.due - now).count();
            wait = wait < 0 ? static_cast<int>(std::max<long long>(0, left))
                            : std::min(wait, static_cast<int>(std::max<long long>(0, left)));
        }
        pollfd p[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        const int rc = ::poll(p, 2, wait);
        if (rc > 0 && (p[1].revents & POLLIN))
            return;
        // Replies whose time has come.
        for (auto it = delayed_.begin(); it != delayed_.end();) {
            if (it->due <= Clock::now()) {
                [[maybe_unused]] const ssize_t n = ::send(it->fd, it->bytes.data(), it->bytes.size(), MSG_NOSIGNAL);
                ::shutdown(it->fd, SHUT_WR);
                ::close(it->fd);
                it = delayed_.erase(it);
            } else {
                ++it;
            }
        }
        // Also reached on a timeout, so that due replies go out; a connection is accepted only
        // when the listener is readable.
        if (rc <= 0 || !(p[0].revents & POLLIN))
            continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        Request request;
        if (!readRequest(client, request)) {
            ::close(client);
            continue;
        }
        // The target is the text between the first two blanks, e.g. "/a?b=1" in "GET /a?b=1
        // HTTP/1.1"; without two blanks it stays empty.
        const auto sp1 = request.head.find(' ');
        const auto sp2 = sp1 == std::string::npos ? std::string::npos : request.head.find(' ', sp1 + 1);
        if (sp2 != std::string::npos)
            request.target = request.head.substr(sp1 + 1, sp2 - sp1 - 1);
        // The handler runs on this thread before the request is recorded, so once a test sees the
        // request its reply has been chosen. Without a handler the reply is a default 200 with an
        // empty body.
        const Reply reply = handler_ ? handler_(request) : Reply{};
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        arrived_.notify_all();
        if (reply.hold) {
            held_.push_back(client);
            continue;
        }
        const std::string length =
            reply.unsized ? std::string() : "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
        std::string bytes =
            statusLine(reply.status) + length + "Connection: close\r\n" + reply.headers + "\r\n" + reply.body;
        // keepOpen outranks delay: the reply goes out at once and the destructor closes the
        // socket.
        if (reply.keepOpen) {
            // A client that stops reading early makes this send fail.
            [[maybe_unused]] const ssize_t n = ::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            held_.push_back(client);
            continue;
        }
        if (reply.delay.count() > 0) {
            delayed_.push_back({client, Clock::now() + reply.delay, std::move(bytes)});
            continue;
        }
        // The shutdown ends the stream after the reply, which is what ends an unsized body.
        [[maybe_unused]] const ssize_t n = ::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        ::shutdown(client, SHUT_WR);
        ::close(client);
    }
}

} // namespace vardomir::testing
