#include "platform/linux_http.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <mutex>

#include "platform/errors.h"
#include "tests/platform/fixtures.h"

namespace vardomir {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string reply(int status, const std::string& body, const std::string& headers = "")
{
    return "HTTP/1.1 " + std::to_string(status) + " Whatever\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n" + headers + "\r\n" + body;
}

// A one-thread HTTP server on 127.0.0.1 and a free port. The handler gets
// each request head and returns the whole reply, or nullopt to hold the
// connection open without a word.
class TinyHttpServer {
public:
    using Handler = std::function<std::optional<std::string>(const std::string& request)>;

    explicit TinyHttpServer(Handler handler) : handler_(std::move(handler))
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener_, 8) != 0)
            throw std::runtime_error("test server could not listen");
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        if (::pipe2(stop_, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        thread_ = std::thread([this] { serve(); });
    }
    TinyHttpServer(const TinyHttpServer&) = delete;
    TinyHttpServer& operator=(const TinyHttpServer&) = delete;
    ~TinyHttpServer()
    {
        [[maybe_unused]] const ssize_t n = ::write(stop_[1], "x", 1);
        thread_.join();
        for (const int fd : held_)
            ::close(fd);
        ::close(listener_);
        ::close(stop_[0]);
        ::close(stop_[1]);
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    std::vector<std::string> requests() const
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    // Waits for fd or the stop signal; false on stop.
    bool wait(int fd)
    {
        pollfd p[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        while (::poll(p, 2, -1) < 0) {
        }
        return !(p[1].revents & POLLIN);
    }

    void serve()
    {
        while (wait(listener_)) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                if (!wait(client)) {
                    ::close(client);
                    return;
                }
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            const auto answer = handler_(request);
            if (!answer) {
                held_.push_back(client);
                continue;
            }
            [[maybe_unused]] const ssize_t n = ::send(client, answer->data(), answer->size(), MSG_NOSIGNAL);
            ::shutdown(client, SHUT_WR);
            ::close(client);
        }
    }

    Handler handler_;
    int listener_ = -1;
    int stop_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::vector<int> held_;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

TEST(LinuxHttpClient, GetsTheBodyAndSendsAgentAndHeaders)
{
    TinyHttpServer server([](const std::string&) { return reply(200, "hello\nworld"); });
    LinuxHttpClient http;
    HttpRequest request;
    request.url = server.url("/report.php?players=3&map=sandstorm");
    request.userAgent = "Vardomir-Test/1.0";
    request.headers = {"X-Server-Key: abc123", "Accept: text/plain"};

    const HttpResponse response = http.get(request);

    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "hello\nworld");
    ASSERT_EQ(server.requests().size(), 1U);
    const std::string sent = server.requests()[0];
    EXPECT_THAT(sent, ::testing::StartsWith("GET /report.php?players=3&map=sandstorm HTTP/1.1\r\n"));
    EXPECT_THAT(sent, HasSubstr("\r\nUser-Agent: Vardomir-Test/1.0\r\n"));
    EXPECT_THAT(sent, HasSubstr("\r\nX-Server-Key: abc123\r\n"));
    EXPECT_THAT(sent, HasSubstr("\r\nAccept: text/plain\r\n"));
}

TEST(LinuxHttpClient, FollowsRedirects)
{
    TinyHttpServer server([](const std::string& request) {
        if (request.starts_with("GET /old "))
            return reply(302, "", "Location: /new\r\n");
        return reply(200, "moved here");
    });
    LinuxHttpClient http;
    HttpRequest request;
    request.url = server.url("/old");
    EXPECT_EQ(http.get(request).body, "moved here");
    EXPECT_EQ(server.requests().size(), 2U);
}

TEST(LinuxHttpClient, ErrorStatusThrowsWithTheStatus)
{
    for (const int status : {400, 404, 500, 503}) {
        TinyHttpServer server([status](const std::string&) { return reply(status, "nope"); });
        LinuxHttpClient http;
        HttpRequest request;
        request.url = server.url("/");
        try {
            http.get(request);
            ADD_FAILURE() << status << " did not throw";
        } catch (const NetworkError& e) {
            EXPECT_THAT(e.what(), HasSubstr(std::to_string(status)));
        }
    }
}

TEST(LinuxHttpClient, SilentServerRunsIntoTheTimeLimit)
{
    TinyHttpServer server([](const std::string&) { return std::nullopt; });
    LinuxHttpClient http;
    HttpRequest request;
    request.url = server.url("/");
    request.timeoutMs = 300;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(http.get(request), NetworkError);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(LinuxHttpClient, RefusedConnectionThrows)
{
    std::string url;
    {
        TinyHttpServer closed([](const std::string&) { return reply(200, ""); });
        url = closed.url("/");
    } // the port is free again and nobody listens on it
    LinuxHttpClient http;
    HttpRequest request;
    request.url = url;
    EXPECT_THROW(http.get(request), NetworkError);
}

TEST(LinuxHttpClient, OnlyRequestsWithCookiesKeepAndSendThem)
{
    TinyHttpServer server([](const std::string& request) {
        if (request.starts_with("GET /login "))
            return reply(200, "", "Set-Cookie: session=42; Path=/\r\n");
        return reply(200, "");
    });
    for (const bool cookies : {true, false}) {
        SCOPED_TRACE(cookies ? "cookies on" : "cookies off");
        LinuxHttpClient http;
        HttpRequest request;
        request.cookies = cookies;
        request.url = server.url("/login");
        http.get(request);
        request.url = server.url("/page");
        http.get(request);
        const std::string sent = server.requests().back();
        if (cookies)
            EXPECT_THAT(sent, HasSubstr("\r\nCookie: session=42\r\n"));
        else
            EXPECT_THAT(sent, Not(HasSubstr("Cookie:")));
    }
}

} // namespace
} // namespace vardomir
