/*
 * Sends HTTP requests through libcurl and runs them one at a time on a background worker. get
 * builds an easy handle with its headers, body, limits and optional shared cookies. perform then
 * drives it through a multi handle, so that HttpCancel can wake the wait and give up; appendBody
 * stores arriving bytes up to kHttpBodyLimit. HttpWorker queues requests and starts its thread on
 * first use. It gives each running request a fresh HttpCancel in current_, and stop cancels that
 * request, empties the queue and joins the thread.
 */
#include "platform/linux_http.h"

#include <curl/curl.h>

#include <array>
#include <cstdio>
#include <mutex>

#include "platform/errors.h"

namespace vardomir {

namespace {

void globalInit()
{
    static std::once_flag once;
    // If the lambda throws, call_once leaves the flag unset, so a later client tries the
    // initialisation again.
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw NetworkError("The HTTP library could not be initialised");
    });
}

// The body as it arrives, up to the bound.
struct Body {
    // A reference to the response's body, so bytes land directly in the HttpResponse.
    std::string& text;
    bool tooLong = false;
};

std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* target)
{
    auto& body = *static_cast<Body*>(target);
    // The test below subtracts from the limit instead of adding n, so it cannot overflow. With a
    // limit of 1000, 990 held and n of 20, 20 > 10 sets tooLong.
    const std::size_t n = size * count;
    // Returning fewer bytes than were given ends the transfer with a write
    // error.
    if (n > kHttpBodyLimit - body.text.size()) {
        body.tooLong = true;
        return 0;
    }
    try {
        body.text.append(data, n);
        return n;
    } catch (...) {
        return 0;
    }
}

std::string tooLongText()
{
    return "The answer is longer than " + std::to_string(kHttpBodyLimit) + " bytes";
}

// "host port N" of the address a transfer went to last; empty when unknown.
std::string hostAndPort(CURL* easy)
{
    char* url = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || !url)
        return {};
    CURLU* parsed = curl_url();
    if (!parsed)
        return {};
    std::string out;
    char* host = nullptr;
    char* port = nullptr;
    // CURLU_DEFAULT_PORT fills in 80 or 443 when the URL names no port, giving for example "host
    // port 443".
    if (curl_url_set(parsed, CURLUPART_URL, url, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
        out = std::string(host) + " port " + port;
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(parsed);
    return out;
}

std::string secondsText(int ms)
{
    // 5000 gives "5 s" and 2500 gives "2500 ms".
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// curl's own text for these faults holds the time they took; the same fault
// is told the same way each time instead.
std::string failureText(CURL* easy, CURLcode rc, const char* detail, const HttpRequest& request)
{
    const std::string where = hostAndPort(easy);
    switch (rc) {
    case CURLE_FILESIZE_EXCEEDED:
        return tooLongText();
    case CURLE_OPERATION_TIMEDOUT:
        return "No answer" + (where.empty() ? std::string() : " from " + where) + " within " +
               secondsText(request.timeoutMs);
    case CURLE_COULDNT_CONNECT:
        return "Could not connect" + (where.empty() ? std::string() : " to " + where);
    default:
        // curl fills the error buffer only for some faults; when it is empty, the generic text for
        // the code is used.
        return detail[0] ? std::string(detail) : std::string(curl_easy_strerror(rc));
    }
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// Runs one transfer through a multi handle, so that a wait for the network
// can be woken up and the request given up from another thread.
CURLcode perform(CURL* easy, HttpCancel* cancel)
{
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!multi || curl_multi_add_handle(multi.get(), easy) != CURLM_OK)
        throw NetworkError("The HTTP request could not be prepared");
    // Declared after multi, so it is destroyed first: the handle is removed and the wake cleared
    // before curl_multi_cleanup runs, whether the function returns or throws.
    struct Detach {
        CURLM* multi;
        CURL* easy;
        HttpCancel* cancel;
        ~Detach()
        {
            // No wake-up may reach the multi handle once it is gone.
            if (cancel)
                cancel->setWake({});
            curl_multi_remove_handle(multi, easy);
        }
    } detach{multi.get(), easy, cancel};
    if (cancel) {
        CURLM* m = multi.get();
        // setWake calls the wake at once if the request is already cancelled, so the first poll
        // returns immediately.
        cancel->setWake([m] { curl_multi_wakeup(m); });
    }
    for (;;) {
        // Checked before each perform, so a cancel takes effect at the latest after the wait that
        // its wake cut short.
        if (cancel && cancel->cancelled())
            throw NetworkError("The HTTP request was given up");
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK)
            throw NetworkError("The HTTP request failed");
        if (running == 0)
            break;
        // The transfer's own time limit ends the wait; the timeout here only
        // bounds one wait.
        if (curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr) != CURLM_OK)
            throw NetworkError("The HTTP request failed");
    }
    int left = 0;
    // When no DONE message arrives for this handle, the result is reported as CURLE_RECV_ERROR.
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &left))
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
            return message->data.result;
    return CURLE_RECV_ERROR;
}

} // namespace

// curl calls lock and unlock with this object as userdata, and each kind of lock data gets its own
// mutex. An index outside the array falls back to mutex 0. Copies are deleted because the share
// holds this address.
struct LinuxHttpClient::CookieStore {
    CookieStore()
    {
        share = curl_share_init();
        if (!share)
            throw NetworkError("The HTTP cookie store could not be created");
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &CookieStore::lock);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &CookieStore::unlock);
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    }
    CookieStore(const CookieStore&) = delete;
    CookieStore& operator=(const CookieStore&) = delete;
    ~CookieStore() { curl_share_cleanup(share); }

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self)
    {
        static_cast<CookieStore*>(self)->mutexFor(data).lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self)
    {
        static_cast<CookieStore*>(self)->mutexFor(data).unlock();
    }
    std::mutex& mutexFor(curl_lock_data data)
    {
        const auto index = static_cast<std::size_t>(data);
        return mutexes[index < mutexes.size() ? index : 0];
    }

    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes;
};

LinuxHttpClient::LinuxHttpClient()
{
    // Initialisation must happen before any curl handle or share is created.
    globalInit();
    cookies_ = std::make_unique<CookieStore>();
}

LinuxHttpClient::~LinuxHttpClient() = default;

HttpResponse LinuxHttpClient::get(const HttpRequest& request)
{
    std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle)
        throw NetworkError("The HTTP request could not be prepared");
    CURL* h = handle.get();

    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const auto& header : request.headers) {
        // Each append returns the list head. release followed by reset hands ownership to that
        // head without freeing the list. On failure, the old list stays owned and is freed.
        curl_slist* list = curl_slist_append(headers.get(), header.c_str());
        if (!list)
            throw NetworkError("The HTTP request could not be prepared");
        headers.release();
        headers.reset(list);
    }

    HttpResponse response;
    // The error buffer lives on this frame until failureText has read it, so it outlives the
    // transfer.
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    if (request.body) {
        // Sent whole at once: no "Expect: 100-continue" round trip first.
        curl_slist* list = curl_slist_append(headers.get(), "Expect:");
        if (!list)
            throw NetworkError("The HTTP request could not be prepared");
        headers.release();
        headers.reset(list);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        // curl does not copy POSTFIELDS, so request.body must stay unchanged until perform
        // returns.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
#else
    curl_easy_setopt(h, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
    if (!request.userAgent.empty())
        curl_easy_setopt(h, CURLOPT_USERAGENT, request.userAgent.c_str());
    if (headers)
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    // With a timeout of zero or less there is no time limit, and only a cancel ends a stalled
    // transfer.
    if (request.timeoutMs > 0)
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeoutMs));
    if (request.cookies) {
        curl_easy_setopt(h, CURLOPT_SHARE, cookies_->share);
        curl_easy_setopt(h, CURLOPT_COOKIEFILE, ""); // switches the cookie engine on, reads no file
    }
    // An answer that says beforehand that it is longer is refused at once;
    // one that does not is cut off where it passes the bound.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kHttpBodyLimit));
    Body body{response.body};
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &appendBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);

    const CURLcode rc = perform(h, request.cancel.get());
    // Checked before rc, because the refused write surfaces as a write error whose text would not
    // name the limit.
    if (body.tooLong)
        throw NetworkError(tooLongText());
    if (rc != CURLE_OK)
        throw NetworkError(failureText(h, rc, error, request));
    // The status is that of the last response, after any redirects.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    if (response.status >= 400)
        throw NetworkError("HTTP error " + std::to_string(response.status));
    return response;
}

} // namespace vardomir

namespace vardomir {

void HttpCancel::cancel()
{
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    // The wake is called under the mutex, so setWake cannot clear or replace it between the test
    // and the call.
    if (wake_)
        wake_();
}

bool HttpCancel::cancelled() const
{
    std::lock_guard lock(mutex_);
    return cancelled_;
}

void HttpCancel::setWake(std::function<void()> wake)
{
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
    // This covers a cancel that arrived before perform installed its wake.
    if (cancelled_ && wake_)
        wake_();
}

std::string encodeQueryValue(std::string_view value)
{
    std::string out;
    // Reserves the worst case of three output bytes per input byte.
    out.reserve(value.size() * 3);
    for (const char ch : value) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += ch;
        } else {
            char hex[4];
            // A space becomes "%20"; four characters hold the three written plus the terminator.
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

HttpWorker::HttpWorker(HttpClient& client) : client_(client) {}

HttpWorker::~HttpWorker()
{
    stop();
}

void HttpWorker::get(HttpRequest request, Done done)
{
    std::lock_guard lock(mutex_);
    // After stop, a request is dropped and its done is never called.
    if (stopped_)
        return;
    queue_.push_back({std::move(request), std::move(done)});
    if (!thread_.joinable())
        thread_ = std::thread([this] { run(); });
    wake_.notify_one();
}

void HttpWorker::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        queue_.clear();
        if (current_)
            current_->cancel();
        wake_.notify_all();
    }
    // A stop made from done on the worker thread itself does not join, since a thread cannot join
    // itself.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

void HttpWorker::run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            // stopped_ is checked first, so no queued request runs once stop has begun.
            wake_.wait(lock, [this] { return stopped_ || !queue_.empty(); });
            if (stopped_)
                return;
            job = std::move(queue_.front());
            queue_.pop_front();
            // Each job gets its own HttpCancel, so stop cancels only the request that is running.
            current_ = std::make_shared<HttpCancel>();
            job.request.cancel = current_;
        }
        HttpResult result;
        try {
            result.response = client_.get(job.request);
            result.ok = true;
        } catch (const std::exception& error) {
            result.error = error.what();
        } catch (...) {
            result.error = "The HTTP request failed";
        }
        {
            std::lock_guard lock(mutex_);
            current_.reset();
            // A stop during the request discards its result, and done is not called.
            if (stopped_)
                return;
        }
        // Outside the lock: done may queue the next request.
        if (job.done)
            job.done(std::move(result));
    }
}

} // namespace vardomir
