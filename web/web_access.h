#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Who may open the web view, as plain rules on plain data: the listening
// address, the token and the session cookie it is exchanged for, the Origin
// of a WebSocket, and the limits on wrong tokens and on a page's actions.
namespace vardomir::web {

// Where the web view listens.
struct ListenAddress {
    std::string host; // an IPv4 or IPv6 address, as written (without brackets)
    std::uint16_t port = 0;
    friend bool operator==(const ListenAddress&, const ListenAddress&) = default;
};

// "ADDRESS:PORT", with an IPv6 address in brackets ("[::1]:26080"); the
// address is a numeric IPv4 or IPv6 address or "localhost" (127.0.0.1), the
// port 0 to 65535 (0: one the system chooses). Blanks around the whole are
// ignored. nullopt with problem empty for an empty text (the web view is
// off), nullopt with problem set for anything else that is not such a text.
std::optional<ListenAddress> parseListenAddress(std::string_view text, std::string* problem);

// The address of the page with its token, as the operator pastes it into a
// browser: "http://127.0.0.1:26080/?token=...".
std::string webViewUrl(const ListenAddress& address, std::string_view token);
// The line the program writes to standard error at every start.
std::string webViewLine(const ListenAddress& address, std::string_view token);

// The length of a made token: 32 random bytes as 64 lower-case hex digits.
inline constexpr std::size_t kTokenHexDigits = 64;
// A new token (or session id) from the system's cryptographically secure
// random source.
std::string makeToken();
// A token worth keeping: at least 32 characters (128 bits as hex digits),
// each a letter, a digit, '-' or '_', so that it stands in an address as it is.
bool strongToken(std::string_view token);

// Equality of two secrets in a time that does not depend on where they first
// differ (only on their lengths).
bool sameSecret(std::string_view a, std::string_view b);

// The values of the cookies named name in a Cookie header ("a=1; b=2"), at
// most 16 of them.
std::vector<std::string> cookieValues(std::string_view header, std::string_view name);

// A WebSocket's Origin header names the host and port that the request was
// sent to (its Host header): "http://h:1" and "h:1". The scheme may be http
// or https (a reverse proxy with TLS in front); a missing port is the
// scheme's own. Host names compare without regard to case.
bool sameHostOrigin(std::string_view origin, std::string_view host);

// The token of an Authorization header "Bearer TOKEN" (the scheme in any
// case); nullopt for a header of another kind or without a token.
std::optional<std::string> bearerToken(std::string_view header);

// An address, or the first prefix bits of one: an entry of MetricsAllowList.
struct AddressRange {
    std::string address; // IPv4 or IPv6, as Qt writes it
    int prefix = 0;      // bits that must match: up to 32 (IPv4) or 128 (IPv6)
    friend bool operator==(const AddressRange&, const AddressRange&) = default;
};

struct AllowList {
    std::vector<AddressRange> ranges;
    // Entries that are neither an address nor a range, printable; left out.
    std::vector<std::string> rejected;
};

// The entries of a MetricsAllowList: numeric IPv4 or IPv6 addresses and CIDR
// ranges ("10.0.0.0/8", "fd00::/8") separated by blanks or commas; an
// address alone stands for itself only. At most kMaxAllowEntries are read.
inline constexpr std::size_t kMaxAllowEntries = 256;
AllowList parseAllowList(std::string_view text);

// Whether peer (an address as the socket reports it) lies in one of ranges;
// an IPv4 address written as an IPv6 one (::ffff:127.0.0.1) counts as the
// IPv4 address.
bool addressAllowed(const std::vector<AddressRange>& ranges, std::string_view peer);

// Ten wrong tokens within a minute from one address lock that address out
// for a minute. Times are milliseconds of a monotonic clock. Keeps at most
// kMaxAddresses addresses, forgetting those whose wrong tokens are oldest.
class WrongTokenLimit {
public:
    static constexpr int kLimit = 10;
    static constexpr std::int64_t kWindowMs = 60'000;
    static constexpr std::int64_t kLockMs = 60'000;
    static constexpr std::size_t kMaxAddresses = 4096;

    bool locked(const std::string& address, std::int64_t now) const;
    void wrongToken(const std::string& address, std::int64_t now);
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::deque<std::int64_t> wrong; // at most kLimit, oldest first
        std::int64_t lockedUntil = 0;
    };
    void prune(std::int64_t now);
    std::map<std::string, Entry> entries_;
};

// At most kPerSecond actions in any second from one connection; the rest
// are refused.
class ActionThrottle {
public:
    static constexpr std::size_t kPerSecond = 50;
    // True when an action at now may go on (and counts it).
    bool allow(std::int64_t now);

private:
    std::deque<std::int64_t> recent_;
};

// What the web view of a folder listens on and the token that opens it.
struct WebAccess {
    std::optional<ListenAddress> listen; // nullopt: off
    std::string token;
    // Who may read /metrics without the token.
    AllowList metricsAllowList;
    // Lines for standard error about settings that were left out; the web
    // view starts all the same.
    std::vector<std::string> notes;
    // Why the web view does not start (a WebListen that is not an address,
    // a token that could not be stored), empty when nothing is wrong.
    std::string problem;
};

// Reads WebListen, WebToken and MetricsAllowList from vardomir.conf in folder (listen, when
// given, stands in for WebListen). When WebToken is missing or weak, a new
// one is made and the whole file written back, readable by its owner alone,
// with every other setting as it was; the web view only starts with a token
// that is stored.
WebAccess loadWebAccess(const std::filesystem::path& folder, const std::optional<std::string>& listen = std::nullopt);

} // namespace vardomir::web
