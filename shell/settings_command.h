#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/settings_record.h"
#include "shell/tool_settings.h"

namespace vardomir {

// Every setting of settingona.ini and vardomir.conf by name, for the
// command line: listed as KEY=VALUE and changed one at a time with the rules
// of the windows.
//
// Values as they are shown and typed: whole numbers in decimal, check boxes
// as 1 or 0, texts as they stand. The scheduled commands (cmd) are several
// lines: a line break is written \n and a backslash \\. Every other value is
// one line.

// A secret setting: the rcon password, the country lookup key, the web view's
// token (any key ending in Password, Key or Token) and the alert webhooks.
bool secretSetting(std::string_view key);
// The value as a listing shows it: a secret's as asterisks (nothing when it is
// empty), the credentials of a URL hidden, control characters made printable.
std::string shownValue(std::string_view key, std::string_view value);
// The values of the secret settings: what the event log must never show.
std::vector<std::string> secretValues(const std::string& rconPassword, const ToolSettings& tool);

struct SettingValue {
    std::string key;
    std::string value; // as typed, unmasked
};
// Every setting, settingona.ini's first in the record's order, then
// vardomir.conf's.
std::vector<SettingValue> allSettings(const SettingsRecord& record, const ToolSettings& tool);
// KEY=VALUE lines of every setting, secrets masked.
std::string settingsListing(const SettingsRecord& record, const ToolSettings& tool);

struct SettingChange {
    enum class File { Record, Tool };
    File file = File::Record;
    // Why the value is refused (the windows' message); empty when it was taken.
    std::string problem;
    // The KEY=VALUE line of the setting as it now stands, secrets masked.
    std::string shown;
};
// Sets key to value in record or tool as the windows would take it: texts
// trimmed where the dialog trims them, the address and password checked, ports
// and the time limit in their ranges, spin values held to their range.
SettingChange changeSetting(SettingsRecord& record, ToolSettings& tool, std::string_view key, std::string_view value);

// The command itself, on the files of folder. list: every setting to out;
// set: the one change, the file it belongs to written whole (owner only),
// its new line to out. Problems go to err as one line; returns the exit code.
int listSettingsCommand(const std::filesystem::path& folder, std::string& out, std::string& err);
int setSettingCommand(const std::filesystem::path& folder, std::string_view key, std::string_view value,
                      std::string& out, std::string& err);

} // namespace vardomir
