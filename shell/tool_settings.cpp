#include "shell/tool_settings.h"

#include "engine/text.h"

namespace vardomir {

namespace {

struct Key {
    const char* name;
    std::string ToolSettings::*member;
};

constexpr Key kKeys[] = {
    {"LaunchCommand", &ToolSettings::LaunchCommand},
    {"RankingAddress", &ToolSettings::RankingAddress},
    {"PanelAllowList", &ToolSettings::PanelAllowList},
    {"CountryLookupAddress", &ToolSettings::CountryLookupAddress},
    {"CountryLookupKey", &ToolSettings::CountryLookupKey},
    {"WebTimeLimit", &ToolSettings::WebTimeLimit},
    {"PanelPort", &ToolSettings::PanelPort},
    {"AlertWebhook", &ToolSettings::AlertWebhook},
    {"AlertFormat", &ToolSettings::AlertFormat},
};

} // namespace

ToolSettings parseToolSettings(std::string_view text)
{
    ToolSettings settings;
    for (const auto& line : splitLines(text)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = Trim(line.substr(0, eq));
        for (const Key& k : kKeys)
            if (key == k.name)
                settings.*k.member = Trim(line.substr(eq + 1));
    }
    return settings;
}

std::string formatToolSettings(const ToolSettings& settings)
{
    std::string out = "# Vardomir settings that settingona.ini does not hold.\n";
    for (const Key& k : kKeys) {
        // A value is one line: line breaks would start a new key.
        std::string value;
        for (const char c : settings.*k.member)
            if (c != '\r' && c != '\n')
                value += c;
        out += std::string(k.name) + "=" + value + "\n";
    }
    return out;
}

int webTimeLimitMs(const ToolSettings& settings)
{
    const auto seconds = wholeNumber(Trim(settings.WebTimeLimit));
    return seconds && *seconds >= 1 && *seconds <= 300 ? static_cast<int>(*seconds) * 1000 : 10000;
}

std::uint16_t panelPort(const ToolSettings& settings)
{
    const auto port = wholeNumber(Trim(settings.PanelPort));
    return port && *port >= 0 && *port <= 65535 ? static_cast<std::uint16_t>(*port) : 25001;
}

std::vector<std::string> allowedPanelAddresses(std::string_view list)
{
    std::vector<std::string> out;
    std::string current;
    const auto flush = [&] {
        if (!current.empty())
            out.push_back(current);
        current.clear();
    };
    for (const char c : list) {
        if (c == ',' || c == ';' || static_cast<unsigned char>(c) <= ' ')
            flush();
        else
            current += c;
    }
    flush();
    return out;
}

} // namespace vardomir
