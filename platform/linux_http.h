#pragma once

#include <memory>

#include "platform/http.h"

namespace vardomir {

// HTTP over libcurl. Requests with cookies on share one cookie store that
// lives as long as this client. Redirects are followed (http and https
// only); curl never raises signals, so requests may run on any thread.
class LinuxHttpClient final : public HttpClient {
public:
    LinuxHttpClient();
    ~LinuxHttpClient() override;
    LinuxHttpClient(const LinuxHttpClient&) = delete;
    LinuxHttpClient& operator=(const LinuxHttpClient&) = delete;

    // A GET, or a POST of the request's body. Throws NetworkError with curl's
    // error text when no response arrives,
    // and for a status of 400 or more.
    HttpResponse get(const HttpRequest& request) override;

private:
    struct CookieStore;
    std::unique_ptr<CookieStore> cookies_;
};

} // namespace vardomir
