#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vardomir {

// The tool's settings that settingona.ini has no room for. They live in
// vardomir.conf in the working folder, readable by its owner only.
struct ToolSettings {
    // Program that runs a Windows igi2.exe (one that begins with "MZ"),
    // followed by its own arguments if any; split at blanks, never run by a shell.
    std::string LaunchCommand = "wine";
    // Ranking web page: scheme, host and path, without a query. Empty: none.
    std::string RankingAddress;
    // Addresses (IPv4) whose admin-panel queries are answered; blank or comma
    // separated. Empty: nobody.
    std::string PanelAllowList;
    // Country lookup service: its address and key.
    std::string CountryLookupAddress;
    std::string CountryLookupKey;

    friend bool operator==(const ToolSettings&, const ToolSettings&) = default;
};

inline constexpr const char* kToolSettingsFile = "vardomir.conf";

// "key=value" lines; unknown keys and lines without "=" are ignored, missing
// keys keep their defaults.
ToolSettings parseToolSettings(std::string_view text);
std::string formatToolSettings(const ToolSettings& settings);

// The addresses of PanelAllowList.
std::vector<std::string> allowedPanelAddresses(std::string_view list);

} // namespace vardomir
