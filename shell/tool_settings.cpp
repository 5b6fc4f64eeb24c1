/*
 * Reads and writes the key=value text of ToolSettings and turns its string fields into checked
 * numbers and lists. kKeys pairs each key name with a member pointer, so parseToolSettings and
 * formatToolSettings walk the same list in the same order. Each numeric reader trims the text,
 * parses it, checks a range and falls back to a fixed default.
 */
#include "shell/tool_settings.h"

#include "engine/text.h"

namespace vardomir {

namespace {

// One key of the file: its name and the ToolSettings string member it fills.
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
    {"WebListen", &ToolSettings::WebListen},
    {"WebToken", &ToolSettings::WebToken},
    {"MetricsAllowList", &ToolSettings::MetricsAllowList},
    {"CrashCopiesLimit", &ToolSettings::CrashCopiesLimit},
    {"EventLogDays", &ToolSettings::EventLogDays},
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
        // The key is trimmed; the value is everything after the first '=', trimmed, so a value may
        // itself hold '='. A key given twice takes its last line's value.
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
        // Dropping CR and LF lets parseToolSettings read back the same values, apart from blanks
        // at either end, which it trims.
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
    // "30" gives 30000; "0", "301" or "abc" give 10000. At most 300000, which fits an int.
    return seconds && *seconds >= 1 && *seconds <= 300 ? static_cast<int>(*seconds) * 1000 : 10000;
}

std::uint16_t panelPort(const ToolSettings& settings)
{
    const auto port = wholeNumber(Trim(settings.PanelPort));
    // "0" passes and is returned as 0; "70000" gives 25001.
    return port && *port >= 0 && *port <= 65535 ? static_cast<std::uint16_t>(*port) : 25001;
}

std::optional<std::uint64_t> byteSize(std::string_view text)
{
    std::size_t digits = 0;
    // Only leading digits form the number; whatever follows is read as the unit.
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    // 19 digits hold any size up to the bound; more is nonsense.
    if (digits == 0 || digits > 19)
        return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < digits; ++i)
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    const std::string unit = LowerCase(text.substr(digits));
    int shift = 0;
    if (!unit.empty()) {
        const std::string_view units = "kmgt";
        const auto at = units.find(unit[0]);
        const std::string rest = unit.substr(1);
        // "2GiB" gives at 2, rest "ib" and shift 30; "2x" or "2kbit" give nullopt.
        if (at == std::string_view::npos || !(rest.empty() || rest == "b" || rest == "ib"))
            return std::nullopt;
        shift = 10 * static_cast<int>(at + 1);
    }
    // Up to 19 digits stay below 2^64, so the loop above cannot overflow. The check keeps the
    // shifted result at most 2^63: "8388608T" (2^23 TiB) passes, "8388609T" does not.
    constexpr std::uint64_t kMost = std::uint64_t{1} << 63;
    if (value > (kMost >> shift))
        return std::nullopt;
    return value << shift;
}

std::uint64_t crashCopiesLimit(const ToolSettings& settings)
{
    // "0" parses to 0, which the header documents as no bound.
    return byteSize(Trim(settings.CrashCopiesLimit)).value_or(kDefaultCrashCopiesLimit);
}

int eventLogDays(const ToolSettings& settings)
{
    const auto days = wholeNumber(Trim(settings.EventLogDays));
    return days && *days >= 0 && *days <= 36500 ? static_cast<int>(*days) : 90;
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
