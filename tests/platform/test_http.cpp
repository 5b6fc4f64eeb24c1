#include "platform/linux_http.h"

#include "platform/errors.h"
#include "tests/platform/fixtures.h"
#include "tests/support/loopback_http.h"

namespace vardomir {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using testing::LoopbackHttpServer;
using Reply = LoopbackHttpServer::Reply;
using Request = LoopbackHttpServer::Request;

TEST(LinuxHttpClient, GetsTheBodyAndSendsAgentAndHeaders)
{
    LoopbackHttpServer server([](const Request&) { return Reply{.body = "hello\nworld"}; });
    LinuxHttpClient http;
    HttpRequest request;
    request.url = server.url("/report.php?players=3&map=sandstorm");
    request.userAgent = "Vardomir-Test/1.0";
    request.headers = {"X-Server-Key: abc123", "Accept: text/plain"};

    const HttpResponse response = http.get(request);

    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "hello\nworld");
    ASSERT_EQ(server.requests().size(), 1U);
    const std::string sent = server.requests()[0].head + "\r\n";
    EXPECT_THAT(sent, ::testing::StartsWith("GET /report.php?players=3&map=sandstorm HTTP/1.1\r\n"));
    EXPECT_THAT(sent, HasSubstr("\r\nUser-Agent: Vardomir-Test/1.0\r\n"));
    EXPECT_THAT(sent, HasSubstr("\r\nX-Server-Key: abc123\r\n"));
    EXPECT_THAT(sent, HasSubstr("\r\nAccept: text/plain\r\n"));
}

TEST(LinuxHttpClient, FollowsRedirects)
{
    LoopbackHttpServer server([](const Request& request) {
        if (request.path() == "/old")
            return Reply{.status = 302, .headers = "Location: /new\r\n"};
        return Reply{.body = "moved here"};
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
        LoopbackHttpServer server([status](const Request&) { return Reply{.status = status, .body = "nope"}; });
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
    LoopbackHttpServer server([](const Request&) { return Reply{.hold = true}; });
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
        LoopbackHttpServer closed([](const Request&) { return Reply{}; });
        url = closed.url("/");
    } // the port is free again and nobody listens on it
    LinuxHttpClient http;
    HttpRequest request;
    request.url = url;
    EXPECT_THROW(http.get(request), NetworkError);
}

TEST(LinuxHttpClient, OnlyRequestsWithCookiesKeepAndSendThem)
{
    LoopbackHttpServer server([](const Request& request) {
        if (request.path() == "/login")
            return Reply{.headers = "Set-Cookie: session=42; Path=/\r\n"};
        return Reply{};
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
        const std::string sent = server.requests().back().head + "\r\n";
        if (cookies)
            EXPECT_THAT(sent, HasSubstr("\r\nCookie: session=42\r\n"));
        else
            EXPECT_THAT(sent, Not(HasSubstr("Cookie:")));
    }
}

} // namespace
} // namespace vardomir
