#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vardomir {

// The tool's settings that settingona.ini has no room for. They live in
// vardomir.conf in the working folder, readable by its owner only.
struct ToolSettings {
    // Program that runs a Windows igi2.exe (one that begins with "MZ"),
    // followed by its own arguments if any; split with the shell's quoting
    // rules (quotes and backslashes, no expansion), never run by a shell.
    std::string LaunchCommand = "wine";
    // Ranking web page: scheme, host and path, without a query. Empty: none.
    std::string RankingAddress;
    // Addresses (IPv4) whose admin-panel queries are answered; blank or comma
    // separated. Empty: nobody.
    std::string PanelAllowList;
    // Country lookup service: its address and key.
    std::string CountryLookupAddress;
    std::string CountryLookupKey;
    // Time limit of each web request (country lookup, ranking report), in
    // whole seconds.
    std::string WebTimeLimit = "10";
    // UDP port of the admin-panel service; 0 lets the system choose a free one.
    std::string PanelPort = "25001";
    // Where the web view listens: "ADDRESS:PORT" ("[ADDRESS]:PORT" for IPv6).
    // Empty: no web view.
    std::string WebListen = "127.0.0.1:26080";
    // The secret that opens the web view; made at random on the first start
    // when empty.
    std::string WebToken;
    // Addresses and CIDR ranges (IPv4 or IPv6) that may read the web view's
    // /metrics without the token; blank or comma separated. Empty: nobody.
    std::string MetricsAllowList{};
    // Total size of the crash copies in logs/ and logs/plyers/: bytes, or a
    // number with K, M, G or T (binary units: 1G is 1 GiB). The oldest copies
    // are removed after a crash until the rest fits; 0: no bound.
    std::string CrashCopiesLimit = "1G";
    // Days that the event log files logs/events-YYYY-MM-DD.log are kept,
    // today's included; 0: kept for ever.
    std::string EventLogDays = "90";
    // Webhooks that alerts are sent to: URLs separated by blanks. Empty: no
    // alerts. A secret, as the lookup key is.
    std::string AlertWebhook{};
    // The alerts' body: discord, slack or json.
    std::string AlertFormat = "discord";

    friend bool operator==(const ToolSettings&, const ToolSettings&) = default;
};

inline constexpr const char* kToolSettingsFile = "vardomir.conf";

// "key=value" lines; unknown keys and lines without "=" are ignored, missing
// keys keep their defaults.
ToolSettings parseToolSettings(std::string_view text);
std::string formatToolSettings(const ToolSettings& settings);

// The time limit of web requests in milliseconds: WebTimeLimit seconds, 1 to
// 300; the default of 10 seconds when it is not such a number.
int webTimeLimitMs(const ToolSettings& settings);
// The admin-panel port: PanelPort when it is a number from 0 to 65535,
// otherwise 25001.
std::uint16_t panelPort(const ToolSettings& settings);

// A size such as CrashCopiesLimit holds: a whole number of bytes, or one with
// a unit K, M, G or T (any case, "iB" or "B" may follow: 1K is 1024 bytes).
// nullopt for anything else or more than 2^63 bytes.
std::optional<std::uint64_t> byteSize(std::string_view text);
inline constexpr std::uint64_t kDefaultCrashCopiesLimit = std::uint64_t{1} << 30;
// The bound of the crash copies in bytes (0: none); 1 GiB when the setting is
// not a size.
std::uint64_t crashCopiesLimit(const ToolSettings& settings);
// EventLogDays when it is a number from 0 to 36500, otherwise 90.
int eventLogDays(const ToolSettings& settings);

// The addresses of PanelAllowList.
std::vector<std::string> allowedPanelAddresses(std::string_view list);

} // namespace vardomir
