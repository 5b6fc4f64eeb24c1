/*
 * Turns the web view's settings and request headers into plain decisions. parseListenAddress and
 * splitAuthority read "host:port" texts. makeToken, strongToken and sameSecret make and compare
 * the access token, and cookieValues, sameHostOrigin and bearerToken pull credentials out of HTTP
 * headers. parseAllowList and addressAllowed build and test address ranges with QHostAddress.
 * WrongTokenLimit and ActionThrottle keep time windows as deques of millisecond stamps, so callers
 * must pass the same monotonic clock's now to every call. loadWebAccess ties these together: it
 * reads the settings file, checks the listen address, replaces a weak token with a stored new one
 * and gathers notes on rejected allow-list entries.
 */
#include "web/web_access.h"

#include <algorithm>
#include <charconv>

#include <QHostAddress>
#include <QRandomGenerator>
#include <QUrl>

#include "engine/text.h"
#include "platform/files.h"
#include "shell/tool_settings.h"

namespace vardomir::web {

namespace {

// ASCII-only lowering that does not depend on the C locale, so host and scheme comparisons behave
// the same in any locale.
char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Lengths must match first; bytes above 127 must then match exactly, since only A to Z are folded.
bool equalNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// Accepts at most five decimal digits with a value up to 65535. "8080" gives 8080, "00080" gives
// 80, and "65536", "80x" and "" give nullopt. The length cap also keeps the unsigned parse far
// from overflow.
std::optional<std::uint16_t> portNumber(std::string_view text)
{
    if (text.empty() || text.size() > 5)
        return std::nullopt;
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// Strips every byte at or below the space (NUL, tab, CR, LF and the rest) from both ends. The
// comparison is on unsigned char, so UTF-8 bytes are kept.
std::string trimmed(std::string_view text)
{
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ')
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
        text.remove_suffix(1);
    return std::string(text);
}

// "host:port" or "[v6]:port" split; the port may be missing.
struct Authority {
    std::string host;
    std::optional<std::uint16_t> port;
    // True only when the host is non-empty and whatever follows it is ":" with a valid port.
    bool valid = false;
};

Authority splitAuthority(std::string_view text)
{
    Authority a;
    std::string_view rest;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string_view::npos)
            return a;
        a.host = std::string(text.substr(1, close - 1));
        rest = text.substr(close + 1);
    } else {
        const auto colon = text.find(':');
        a.host = std::string(text.substr(0, colon));
        // rest keeps its colon, so the check below treats both forms alike.
        rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
    }
    if (!rest.empty()) {
        if (rest.front() != ':')
            return a;
        a.port = portNumber(rest.substr(1));
        if (!a.port)
            return a;
    }
    a.valid = !a.host.empty();
    return a;
}

} // namespace

std::optional<ListenAddress> parseListenAddress(std::string_view text, std::string* problem)
{
    const std::string t = trimmed(text);
    const auto fail = [&](std::string why) -> std::optional<ListenAddress> {
        if (problem)
            *problem = std::move(why);
        return std::nullopt;
    };
    if (t.empty())
        return fail("");
    const std::string expected = "WebListen is not ADDRESS:PORT (such as 127.0.0.1:26080): " + printable(t);
    const Authority a = splitAuthority(t);
    if (!a.valid || !a.port)
        return fail(expected);
    std::string host = a.host;
    if (equalNoCase(host, "localhost"))
        host = "127.0.0.1";
    const QHostAddress address(QString::fromStdString(host));
    if (address.isNull())
        return fail(expected);
    // An IPv6 address must be written in brackets, an IPv4 one without.
    const bool v6 = address.protocol() == QAbstractSocket::IPv6Protocol;
    if (v6 != (t.front() == '['))
        return fail(expected);
    if (problem)
        problem->clear();
    // The host is returned as written (or mapped from localhost), not in the form QHostAddress
    // would print it.
    return ListenAddress{host, *a.port};
}

std::string webViewUrl(const ListenAddress& address, std::string_view token)
{
    const bool v6 = address.host.find(':') != std::string::npos;
    const std::string host = v6 ? "[" + address.host + "]" : address.host;
    return "http://" + host + ":" + std::to_string(address.port) + "/?token=" + std::string(token);
}

std::string webViewLine(const ListenAddress& address, std::string_view token)
{
    return "Web view: " + webViewUrl(address, token);
}

// Each 32-bit word from the system generator gives eight hex digits, lowest nibble first, so 64
// digits take eight words. The inner bound stops part way through a word when the length is not a
// multiple of eight.
std::string makeToken()
{
    static const char digits[] = "0123456789abcdef";
    std::string token;
    token.reserve(kTokenHexDigits);
    QRandomGenerator* random = QRandomGenerator::system();
    while (token.size() < kTokenHexDigits) {
        const quint32 word = random->generate();
        for (int shift = 0; shift < 32 && token.size() < kTokenHexDigits; shift += 4)
            token += digits[(word >> shift) & 0xF];
    }
    return token;
}

// Accepts 32 to 512 characters from 0-9, a-z, A-Z, '-' and '_'. A token from makeToken always
// passes.
bool strongToken(std::string_view token)
{
    if (token.size() < 32 || token.size() > 512)
        return false;
    return std::all_of(token.begin(), token.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
    });
}

bool sameSecret(std::string_view a, std::string_view b)
{
    // Every byte of the longer one is looked at whatever the others hold.
    const std::size_t n = std::max(a.size(), b.size());
    // A length mismatch starts diff at 1, so "ab" still differs from "ab" followed by a zero byte,
    // even though the shorter text is padded with zeros below.
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        diff = static_cast<unsigned char>(diff | (x ^ y));
    }
    // Keeps the compiler from ending the loop early on a difference.
    volatile unsigned char result = diff;
    return result == 0;
}

// Splits the header on ';', trims each name and value, and keeps the values whose name matches
// exactly, with case counting. Scanning stops after 64 pairs or 16 matches, which bounds the work
// on a long header. at can reach size + 1 after the last pair, which ends the loop; an empty
// header visits one empty pair. Repeated names give every value in header order, so the caller can
// try each one.
std::vector<std::string> cookieValues(std::string_view header, std::string_view name)
{
    std::vector<std::string> values;
    std::size_t at = 0;
    for (int pairs = 0; at <= header.size() && pairs < 64 && values.size() < 16; ++pairs) {
        const auto end = std::min(header.find(';', at), header.size());
        const std::string_view pair = header.substr(at, end - at);
        const auto eq = pair.find('=');
        if (eq != std::string_view::npos && trimmed(pair.substr(0, eq)) == name)
            values.push_back(trimmed(pair.substr(eq + 1)));
        at = end + 1;
    }
    return values;
}

bool sameHostOrigin(std::string_view origin, std::string_view host)
{
    const QUrl url(QString::fromUtf8(origin.data(), static_cast<qsizetype>(origin.size())), QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty() || !url.path().isEmpty() || url.hasQuery() || !url.userInfo().isEmpty())
        return false;
    const Authority requested = splitAuthority(trimmed(host));
    if (!requested.valid)
        return false;
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    const int originPort = url.port(defaultPort);
    const int hostPort = requested.port ? *requested.port : defaultPort;
    return originPort == hostPort && equalNoCase(url.host().toStdString(), requested.host);
}

// The text is trimmed and split at its first blank; the first word must be "bearer" in any case,
// and the trimmed rest is the token. "Bearer" alone, "Bearer   " and "Basic x" all give nullopt.
std::optional<std::string> bearerToken(std::string_view header)
{
    const std::string text = trimmed(header);
    const auto blank = text.find(' ');
    if (blank == std::string::npos || !equalNoCase(std::string_view(text).substr(0, blank), "bearer"))
        return std::nullopt;
    std::string token = trimmed(std::string_view(text).substr(blank + 1));
    if (token.empty())
        return std::nullopt;
    return token;
}

// An entry is a run of bytes that are neither commas nor at or below the space, optionally
// followed by "/bits". Without a slash the prefix is the full width (32 or 128), so a lone address
// matches only itself. Accepted and rejected entries both count toward kMaxAllowEntries; text
// after that many entries is ignored.
AllowList parseAllowList(std::string_view text)
{
    AllowList list;
    std::size_t at = 0;
    std::size_t entries = 0;
    const auto separator = [](char c) { return c == ',' || static_cast<unsigned char>(c) <= ' '; };
    while (entries < kMaxAllowEntries) {
        while (at < text.size() && separator(text[at]))
            ++at;
        if (at == text.size())
            break;
        std::size_t end = at;
        while (end < text.size() && !separator(text[end]))
            ++end;
        const std::string_view entry = text.substr(at, end - at);
        at = end;
        ++entries;

        const auto slash = entry.find('/');
        const std::string_view addressText = entry.substr(0, slash);
        const QHostAddress address(QString::fromUtf8(addressText.data(), static_cast<qsizetype>(addressText.size())));
        const bool v4 = address.protocol() == QAbstractSocket::IPv4Protocol;
        const bool v6 = address.protocol() == QAbstractSocket::IPv6Protocol;
        const int most = v4 ? 32 : 128;
        int prefix = most;
        if (slash != std::string_view::npos) {
            const std::string_view bits = entry.substr(slash + 1);
            const auto [end2, ec] = std::from_chars(bits.data(), bits.data() + bits.size(), prefix);
            if (bits.empty() || bits.size() > 3 || ec != std::errc() || end2 != bits.data() + bits.size())
                prefix = -1;
        }
        // An IPv4 address in its four decimal parts only: "10.1" or a part
        // with a leading zero (octal to some readers) is no address here.
        const bool dottedQuad = !v4 || address.toString().toStdString() == addressText;
        // Entries with a scope id, such as fe80::1%eth0, are rejected along with non-addresses and
        // bad prefixes.
        if ((!v4 && !v6) || !dottedQuad || !address.scopeId().isEmpty() || prefix < 0 || prefix > most) {
            list.rejected.push_back(printable(entry));
            continue;
        }
        // Stored in Qt's form, not as typed: "FD00:0::" becomes "fd00::".
        list.ranges.push_back({address.toString().toStdString(), prefix});
    }
    return list;
}

bool addressAllowed(const std::vector<AddressRange>& ranges, std::string_view peer)
{
    QHostAddress address(QString::fromUtf8(peer.data(), static_cast<qsizetype>(peer.size())));
    if (address.isNull())
        return false;
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped)
        address = QHostAddress(v4);
    return std::any_of(ranges.begin(), ranges.end(), [&](const AddressRange& range) {
        return address.isInSubnet(QHostAddress(QString::fromStdString(range.address)), range.prefix);
    });
}

// Only a lock still running counts; wrong tokens below the limit never make this true. Being
// const, it prunes nothing.
bool WrongTokenLimit::locked(const std::string& address, std::int64_t now) const
{
    const auto it = entries_.find(address);
    return it != entries_.end() && now < it->second.lockedUntil;
}

// Prunes every address first, records now, and drops stamps older than the window. Reaching kLimit
// sets a lock and starts the count afresh. Example: ten wrong tokens at 0, 1000, ... 9000 ms lock
// the address until 9000 + 60000 = 69000.
void WrongTokenLimit::wrongToken(const std::string& address, std::int64_t now)
{
    prune(now);
    // prune leaves fewer than kMaxAddresses entries, so this insertion keeps the map within
    // kMaxAddresses.
    Entry& e = entries_[address];
    e.wrong.push_back(now);
    while (e.wrong.size() > static_cast<std::size_t>(kLimit) ||
           (!e.wrong.empty() && e.wrong.front() <= now - kWindowMs))
        e.wrong.pop_front();
    if (e.wrong.size() >= static_cast<std::size_t>(kLimit)) {
        e.lockedUntil = now + kLockMs;
        e.wrong.clear();
    }
}

// An entry is forgotten once it is unlocked and its newest wrong token has left the window.
// Eviction under pressure scans the whole map once for each entry removed.
void WrongTokenLimit::prune(std::int64_t now)
{
    std::erase_if(entries_, [now](const auto& item) {
        const Entry& e = item.second;
        return now >= e.lockedUntil && (e.wrong.empty() || e.wrong.back() <= now - kWindowMs);
    });
    while (entries_.size() >= kMaxAddresses) {
        // The address whose latest wrong token is oldest goes (a locked one last).
        auto oldest = entries_.begin();
        const auto latest = [](const Entry& e) {
            return std::max(e.lockedUntil, e.wrong.empty() ? std::int64_t{0} : e.wrong.back());
        };
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (latest(it->second) < latest(oldest->second))
                oldest = it;
        entries_.erase(oldest);
    }
}

// A sliding one-second window. Stamps 1000 ms old or older leave first, and a refused action is
// not recorded, so refusals do not prolong the window. Example: after 50 actions at 0 ms, one at
// 999 ms is refused and one at 1000 ms is allowed.
bool ActionThrottle::allow(std::int64_t now)
{
    while (!recent_.empty() && recent_.front() <= now - 1000)
        recent_.pop_front();
    if (recent_.size() >= kPerSecond)
        return false;
    recent_.push_back(now);
    return true;
}

// The order of checks matters. The listen address is checked first, so a view that is off returns
// before the file is touched. A file that exists but cannot be read stops the view rather than
// being overwritten with defaults. Only then is a weak or missing token replaced and the file
// written back. The view runs only with a token that is in the file.
WebAccess loadWebAccess(const std::filesystem::path& folder, const std::optional<std::string>& listen)
{
    WebAccess access;
    const auto path = folder / kToolSettingsFile;
    std::string readError;
    const auto text = files::readAll(path, &readError);
    // A missing file reads as default settings; whether it exists is checked again below.
    ToolSettings settings = text ? parseToolSettings(*text) : ToolSettings{};
    std::string problem;
    // A given listen text replaces WebListen entirely; an empty one turns the view off.
    access.listen = parseListenAddress(listen.value_or(settings.WebListen), &problem);
    if (!access.listen) {
        access.problem = problem;
        return access;
    }
    if (!text && files::exists(path)) {
        // A file that is there but cannot be read is never replaced.
        access.listen.reset();
        access.problem = std::string(kToolSettingsFile) + " could not be read (" + readError + "); no web view";
        return access;
    }
    if (!strongToken(settings.WebToken)) {
        settings.WebToken = makeToken();
        std::string error;
        if (!files::replace(path, formatToolSettings(settings), files::Access::OwnerOnly, &error)) {
            access.listen.reset();
            access.problem = "The web view's token could not be stored in " + std::string(kToolSettingsFile) + " (" +
                             error + "); no web view";
            return access;
        }
    }
    access.token = settings.WebToken;
    access.metricsAllowList = parseAllowList(settings.MetricsAllowList);
    // Bad allow-list entries only produce notes; the view starts with the ranges that were
    // accepted.
    for (const std::string& entry : access.metricsAllowList.rejected)
        access.notes.push_back("MetricsAllowList: " + entry + " is not an address or an address range; left out");
    return access;
}

} // namespace vardomir::web
