#pragma once

#include <string>
#include <vector>

namespace vardomir {

struct HttpRequest {
    std::string url;
    std::string userAgent;
    std::vector<std::string> headers; // "Name: value"
    bool cookies = true;
    int timeoutMs = 10000;
};

struct HttpResponse {
    long status = 0;
    std::string body;
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // Performs a GET request. Throws NetworkError when no response arrives
    // (unreachable host, time limit) or the server answers with an error status.
    virtual HttpResponse get(const HttpRequest& request) = 0;
};

} // namespace vardomir
