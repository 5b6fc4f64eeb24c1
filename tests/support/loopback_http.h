#pragma once

// A small HTTP server of the tests on 127.0.0.1 and a free port.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace vardomir::testing {

// The values of a query ("a=1&b=%20") after standard percent-decoding ("+"
// is a blank), in order; keys are decoded too.
std::vector<std::pair<std::string, std::string>> decodeQuery(std::string_view query);

class LoopbackHttpServer {
public:
    struct Request {
        std::string head;   // request line and headers
        std::string target; // "/path?query" as sent
        std::string body;   // as many bytes as Content-Length says
        std::string path() const { return target.substr(0, target.find('?')); }
        std::string query() const;
        // A header's value, empty when missing (name compared without case).
        std::string header(std::string_view name) const;
    };
    struct Reply {
        int status = 200;
        std::string body{};
        // More header lines, each ended by CR LF ("Location: /new\r\n").
        std::string headers{};
        // Answer only after this long (measurements; tests never wait for it).
        std::chrono::milliseconds delay{0};
        // Never answer: the connection stays open until the server ends.
        bool hold = false;
        // No Content-Length: the body ends where the connection is closed.
        bool unsized = false;
        // After the answer the connection stays open until the server ends,
        // so an unsized answer never ends.
        bool keepOpen = false;
    };
    using Handler = std::function<Reply(const Request&)>;

    explicit LoopbackHttpServer(Handler handler);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    std::uint16_t port() const { return port_; }
    std::string url(const std::string& path) const;
    std::vector<Request> requests() const;
    // Waits until at least n requests have come in; false if they have not
    // after a generous limit (a fault, not a timing).
    bool waitForRequests(std::size_t n) const;

private:
    struct Pending {
        int fd;
        std::chrono::steady_clock::time_point due;
        std::string bytes;
    };
    void serve();
    bool readRequest(int fd, Request& request);

    Handler handler_;
    int listener_ = -1;
    int stop_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::vector<int> held_;
    std::vector<Pending> delayed_;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<Request> requests_;
    std::thread thread_;
};

} // namespace vardomir::testing
