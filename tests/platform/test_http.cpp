/*
 * Runs LinuxHttpClient against a LoopbackHttpServer on the loopback interface, whose handler picks
 * each reply and whose requests() keeps what the client sent, head and body. Each test builds an
 * HttpRequest, passes it to get, and checks either the HttpResponse returned or the NetworkError
 * thrown. The same get sends a GET when no body is set and a POST when one is, as the first two
 * tests expect. Between them the tests pin down headers, redirects, error statuses, the time
 * limit, refused connections, the kHttpBodyLimit bound, error texts that repeat word for word, and
 * cookies that are kept only on request.
 */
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
    // The query string must reach the server byte for byte, as the StartsWith check below shows.
    request.url = server.url("/report.php?players=3&map=sandstorm");
    request.userAgent = "Vardomir-Test/1.0";
    request.headers = {"X-Server-Key: abc123", "Accept: text/plain"};

    const HttpResponse response = http.get(request);

    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "hello\nworld");
    // Exactly one request: the client neither retries nor sends anything ahead of the GET.
    ASSERT_EQ(server.requests().size(), 1U);
    // The recorded head lacks the CRLF after its last header line; adding it lets every header,
    // the last included, be matched as a whole "\r\n...\r\n" line.
    const std::string sent = server.requests()[0].head + "\r\n";
    EXPECT_THAT(sent, ::testing::StartsWith("GET /report.php?players=3&map=sandstorm HTTP/1.1\r\n"));
    EXPECT_THAT(sent, HasSubstr("\r\nUser-Agent: Vardomir-Test/1.0\r\n"));
    EXPECT_THAT(sent, HasSubstr("\r\nX-Server-Key: abc123\r\n"));
    EXPECT_THAT(sent, HasSubstr("\r\nAccept: text/plain\r\n"));
}

TEST(LinuxHttpClient, PostsTheBodyWithItsTypeAndReadsTheAnswer)
{
    // A 204 with no body is a success status, so get must return it rather than throw.
    LoopbackHttpServer server([](const Request&) { return Reply{.status = 204}; });
    LinuxHttpClient http;
    HttpRequest request;
    request.url = server.url("/hooks/1");
    request.headers = {"Content-Type: application/json"};
    // Longer than the size at which curl would first ask to continue.
    request.body = "{\"content\":\"" + std::string(3000, 'x') + "\"}";

    EXPECT_EQ(http.get(request).status, 204);
    ASSERT_EQ(server.requests().size(), 1U);
    const Request sent = server.requests()[0];
    EXPECT_THAT(sent.head, ::testing::StartsWith("POST /hooks/1 HTTP/1.1\r\n"));
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    // An empty answer means no Expect header was sent, so the body left together with the head
    // instead of waiting for a 100 Continue.
    EXPECT_EQ(sent.header("Expect"), "") << "no extra round trip";
    EXPECT_EQ(sent.body, *request.body);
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
    // A fresh server and client for each status keep one case's state out of the next.
    for (const int status : {400, 404, 500, 503}) {
        LoopbackHttpServer server([status](const Request&) { return Reply{.status = status, .body = "nope"}; });
        LinuxHttpClient http;
        HttpRequest request;
        request.url = server.url("/");
        try {
            http.get(request);
            // Reached only if get returned normally; the catch below requires the status digits,
            // for example "503", in the message.
            ADD_FAILURE() << status << " did not throw";
        } catch (const NetworkError& e) {
            EXPECT_THAT(e.what(), HasSubstr(std::to_string(status)));
        }
    }
}

TEST(LinuxHttpClient, SilentServerRunsIntoTheTimeLimit)
{
    // hold keeps the connection open without ever answering, so only timeoutMs can end the call.
    LoopbackHttpServer server([](const Request&) { return Reply{.hold = true}; });
    LinuxHttpClient http;
    HttpRequest request;
    request.url = server.url("/");
    request.timeoutMs = 300;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(http.get(request), NetworkError);
    // Five seconds is far above the 300 ms limit: slow machines pass, but a client that ignored
    // timeoutMs would hang well past this.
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

TEST(LinuxHttpClient, AnAnswerIsReadToOneMebibyteAndALongerOneIsAnError)
{
    struct Case {
        std::size_t size;
        bool unsized; // no Content-Length: the client finds out while reading
        bool ok;
    };
    // At the limit a body is accepted and one byte over it is refused, both with and without
    // Content-Length, so the bound is inclusive: 1048576 bytes pass, 1048577 fail.
    for (const Case c : {Case{kHttpBodyLimit, false, true}, Case{kHttpBodyLimit, true, true},
                         Case{kHttpBodyLimit + 1, false, false}, Case{kHttpBodyLimit + 1, true, false}}) {
        SCOPED_TRACE(std::to_string(c.size) + (c.unsized ? " unsized" : " sized"));
        LoopbackHttpServer server(
            [&](const Request&) { return Reply{.body = std::string(c.size, 'x'), .unsized = c.unsized}; });
        LinuxHttpClient http;
        HttpRequest request;
        request.url = server.url("/");
        if (c.ok) {
            EXPECT_EQ(http.get(request).body.size(), c.size);
            continue;
        }
        try {
            http.get(request);
            ADD_FAILURE() << "a longer answer was taken";
        } catch (const NetworkError& e) {
            // The exact text is checked, not only the type, so a time-limit error or any other
            // fault cannot pass for the size error.
            EXPECT_STREQ(e.what(), "The answer is longer than 1048576 bytes");
        }
    }
}

TEST(LinuxHttpClient, ALongAnswerEndsTheTransferAtTheBoundNotAtTheTimeLimit)
{
    // 2 MiB with no length, and then the answer never ends: only a client that
    // stops at the bound gets out before its time limit.
    LoopbackHttpServer server([](const Request&) {
        return Reply{.body = std::string(2 * kHttpBodyLimit, 'x'), .unsized = true, .keepOpen = true};
    });
    LinuxHttpClient http;
    HttpRequest request;
    request.url = server.url("/");
    // With 20 s allowed, a client that waited for the end of the answer would fail with the
    // time-limit text, which the message check below rejects.
    request.timeoutMs = 20000;
    try {
        http.get(request);
        ADD_FAILURE() << "a longer answer was taken";
    } catch (const NetworkError& e) {
        EXPECT_STREQ(e.what(), "The answer is longer than 1048576 bytes") << "not the time limit";
    }
}

TEST(LinuxHttpClient, AFaultMetAgainIsToldTheSameWay)
{
    // No time taken or bytes counted in the text: a report said once can tell
    // a fault met again from a new one.
    std::string refused;
    // The port is saved before the server goes away, because the expected text names it.
    std::uint16_t freePort = 0;
    {
        LoopbackHttpServer closed([](const Request&) { return Reply{}; });
        // The URL carries a query, yet the expected text holds only host and port, so the query
        // must stay out of the error message.
        refused = closed.url("/?key=secret");
        freePort = closed.port();
    } // nobody listens on that port any more
    LoopbackHttpServer silent([](const Request&) { return Reply{.hold = true}; });
    struct Case {
        std::string url;
        int timeoutMs;
        std::string error;
    };
    const Case cases[] = {
        {refused, 10000, "Could not connect to 127.0.0.1 port " + std::to_string(freePort)},
        {silent.url("/"), 300, "No answer from 127.0.0.1 port " + std::to_string(silent.port()) + " within 300 ms"},
    };
    LinuxHttpClient http;
    for (const Case& c : cases) {
        // Two attempts through one client must give the same text exactly; a timing or byte count
        // in the message would make the second differ.
        for (int attempt = 1; attempt <= 2; ++attempt) {
            HttpRequest request;
            request.url = c.url;
            request.timeoutMs = c.timeoutMs;
            try {
                http.get(request);
                ADD_FAILURE() << c.url;
            } catch (const NetworkError& e) {
                EXPECT_EQ(e.what(), c.error) << "attempt " << attempt;
            }
        }
    }
}

TEST(LinuxHttpClient, OnlyRequestsWithCookiesKeepAndSendThem)
{
    // Only /login sets a cookie; the request that follows to /page shows whether it is sent back.
    LoopbackHttpServer server([](const Request& request) {
        if (request.path() == "/login")
            return Reply{.headers = "Set-Cookie: session=42; Path=/\r\n"};
        return Reply{};
    });
    for (const bool cookies : {true, false}) {
        SCOPED_TRACE(cookies ? "cookies on" : "cookies off");
        // A new client for each setting keeps cookies stored in the "on" round out of the "off"
        // round.
        LinuxHttpClient http;
        HttpRequest request;
        request.cookies = cookies;
        request.url = server.url("/login");
        http.get(request);
        request.url = server.url("/page");
        http.get(request);
        // The server lives across both rounds, so back() is the /page request of the round running
        // now.
        const std::string sent = server.requests().back().head + "\r\n";
        if (cookies)
            EXPECT_THAT(sent, HasSubstr("\r\nCookie: session=42\r\n"));
        else
            EXPECT_THAT(sent, Not(HasSubstr("Cookie:")));
    }
}

} // namespace
} // namespace vardomir
