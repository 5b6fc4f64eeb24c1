#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vardomir {

// Lets a request that is under way be given up from another thread.
class HttpCancel {
public:
    // Gives the request up: it ends at once with a NetworkError.
    void cancel();
    bool cancelled() const;
    // The client performing the request says how to wake it while it waits;
    // an empty function when it no longer waits. Runs wake at once when the
    // request was given up already.
    void setWake(std::function<void()> wake);

private:
    mutable std::mutex mutex_;
    bool cancelled_ = false;
    std::function<void()> wake_;
};

struct HttpRequest {
    std::string url;
    std::string userAgent;
    std::vector<std::string> headers; // "Name: value"
    bool cookies = true;
    int timeoutMs = 10000;
    // When set, the request is a POST of these bytes (a header names their
    // type); otherwise a GET.
    std::optional<std::string> body{};
    // When set, the request can be given up through it.
    std::shared_ptr<HttpCancel> cancel{};
};

struct HttpResponse {
    long status = 0;
    std::string body;
};

// The longest answer body read. A longer answer is an error, and its
// transfer ends as soon as it is known to be longer.
inline constexpr std::size_t kHttpBodyLimit = std::size_t{1} << 20;

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // Performs the request: a GET, or a POST when it has a body. Throws NetworkError when no response arrives
    // (unreachable host, time limit, given up), the answer is longer than
    // kHttpBodyLimit or the server answers with an error status. The error
    // texts stay the same for the same fault (no times or byte counts in
    // them), so a fault met again can be told from a new one.
    virtual HttpResponse get(const HttpRequest& request) = 0;
};

// A value for a URL's query: every byte but the unreserved characters
// (letters, digits, "-", ".", "_", "~") as %XX, so that standard decoding
// gives the value back unchanged ("&", "=", "+", "%", "#", blanks, UTF-8).
std::string encodeQueryValue(std::string_view value);

// The outcome of a request run by an HttpWorker.
struct HttpResult {
    bool ok = false;
    HttpResponse response{};
    // Why it failed, when it did.
    std::string error{};
};

// Runs requests beside its caller, one after another, on a thread of its
// own (started with the first request). done receives each outcome on that
// thread; it must hand it on (for example as an event of the engine) rather
// than act on it there. Destroying the worker, or stop(), gives up the
// request under way and drops the waiting ones: their done is never called.
class HttpWorker {
public:
    using Done = std::function<void(HttpResult)>;
    explicit HttpWorker(HttpClient& client);
    ~HttpWorker();
    HttpWorker(const HttpWorker&) = delete;
    HttpWorker& operator=(const HttpWorker&) = delete;

    void get(HttpRequest request, Done done);
    // Gives up every request and ends the thread; later requests are dropped.
    void stop();

private:
    struct Job {
        HttpRequest request;
        Done done;
    };
    void run();

    HttpClient& client_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    std::shared_ptr<HttpCancel> current_;
    bool stopped_ = false;
    std::thread thread_;
};

} // namespace vardomir
