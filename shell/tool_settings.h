#pragma once

#include <cstdint>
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

// The addresses of PanelAllowList.
std::vector<std::string> allowedPanelAddresses(std::string_view list);

} // namespace vardomir
