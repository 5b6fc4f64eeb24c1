/*
 * Maps every setting name to where it lives, either a SettingsRecord member (kRecordKeys) or a
 * KEY=VALUE line of the tool settings, and uses that map to list settings and to change one at a
 * time. changeSetting checks the record keys first, then the keys the tool settings format writes.
 * It validates the value with the windows' rules, and a refused value leaves the setting as it
 * was. setSettingCommand loads both files, changes one value in memory and then rewrites only the
 * file that owns the key. Every value shown goes through shownValue, so secrets are masked and cmd
 * is escaped.
 */
#include "shell/settings_command.h"

#include <algorithm>

#include "engine/text.h"
#include "platform/files.h"
#include "shell/event_log.h"
#include "shell/settings.h"
#include "stats/alerts.h"

namespace vardomir {

namespace {

constexpr const char* kRecordFile = "settingona.ini";
// Shown in place of any secret that is not empty, so a listing tells only whether the secret is
// set.
constexpr const char* kMasked = "********";

// The spin edits' range in the windows.
constexpr int kSpinMin = 1;
// Spin values outside this range are not refused: they are clamped, so 0 is kept as 1 and 9000 as
// 6000.
constexpr int kSpinMax = 6000;

// Decides how setRecordValue checks and stores a typed value.
enum class Kind { Address, Port, Password, Flag, Spin, Memo, Line };

// Only one member pointer is set, and it matches the kind. recordValue tests text, then number,
// then flag, so a flag entry must leave the first two null.
struct RecordKey {
    const char* name;
    Kind kind;
    std::string SettingsRecord::*text = nullptr;
    std::int32_t SettingsRecord::*number = nullptr;
    bool SettingsRecord::*flag = nullptr;
};

using R = SettingsRecord;
// In the record's own order.
const RecordKey kRecordKeys[] = {
    {"ServerIP", Kind::Address, &R::ServerIP},
    {"ServerPort", Kind::Port, nullptr, &R::ServerPort},
    {"RconPassword", Kind::Password, &R::RconPassword},
    {"chb", Kind::Flag, nullptr, nullptr, &R::chb},
    {"interwal", Kind::Spin, nullptr, &R::interwal},
    {"cmd", Kind::Memo, &R::cmd},
    {"panel", Kind::Flag, nullptr, nullptr, &R::panel},
    {"itemchb", Kind::Flag, nullptr, nullptr, &R::itemchb},
    {"puste", Kind::Flag, nullptr, nullptr, &R::puste},
    {"tk", Kind::Flag, nullptr, nullptr, &R::tk},
    {"tkv", Kind::Spin, nullptr, &R::tkv},
    {"zeruj", Kind::Flag, nullptr, nullptr, &R::zeruj},
    {"zv", Kind::Spin, nullptr, &R::zv},
    {"witaj", Kind::Flag, nullptr, nullptr, &R::witaj},
    {"prefix", Kind::Line, &R::prefix},
    {"sufix", Kind::Line, &R::sufix},
    {"wewy", Kind::Flag, nullptr, nullptr, &R::wewy},
    {"plik", Kind::Flag, nullptr, nullptr, &R::plik},
    {"cenzuruj", Kind::Flag, nullptr, nullptr, &R::cenzuruj},
    {"zrozm", Kind::Flag, nullptr, nullptr, &R::zrozm},
    {"baza", Kind::Flag, nullptr, nullptr, &R::baza},
    {"itemlog", Kind::Flag, nullptr, nullptr, &R::itemlog},
    {"adm", Kind::Flag, nullptr, nullptr, &R::adm},
    {"ranking", Kind::Flag, nullptr, nullptr, &R::ranking},
    {"strangers", Kind::Flag, nullptr, nullptr, &R::strangers},
};

// The match is exact and case-sensitive. A nullptr result sends changeSetting on to the tool keys.
const RecordKey* recordKey(std::string_view key)
{
    for (const RecordKey& k : kRecordKeys)
        if (key == k.name)
            return &k;
    return nullptr;
}

// Text is returned raw; cmd is escaped later, in shownValue. Numbers are decimal and flags are "1"
// or "0", the forms that setRecordValue takes back.
std::string recordValue(const SettingsRecord& record, const RecordKey& k)
{
    if (k.text)
        return record.*k.text;
    if (k.number)
        return std::to_string(record.*k.number);
    return record.*k.flag ? "1" : "0";
}

// The tool settings as vardomir.conf holds them: KEY=VALUE lines.
std::vector<SettingValue> toolValues(const ToolSettings& tool)
{
    // Rebuilds the pairs from the file's own text form, so only keys that formatToolSettings
    // writes can be listed or changed. The value starts after the first '=', so "A=b=c" gives key
    // A and value "b=c".
    std::vector<SettingValue> out;
    for (const std::string& line : splitLines(formatToolSettings(tool))) {
        const auto eq = line.find('=');
        if (line.starts_with('#') || eq == std::string::npos)
            continue;
        out.push_back({line.substr(0, eq), line.substr(eq + 1)});
    }
    return out;
}

// The scheduled commands on one line and back.
std::string escapeLines(std::string_view text)
{
    // Only backslash and line feed are escaped, so "a\b" then a break gives "a\\b\n" on one line.
    // A carriage return passes through unchanged.
    std::string out;
    for (const char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

std::string unescapeLines(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == '\\')) {
            out += text[i + 1] == 'n' ? '\n' : '\\';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool oneLine(std::string_view value)
{
    // Rejects both CR and LF, so a value cannot add a line to vardomir.conf or to the listing.
    return value.find_first_of("\r\n") == std::string_view::npos;
}

std::optional<bool> flagValue(std::string_view value)
{
    // Case and surrounding spaces are ignored, so " Yes " ticks the box. Any other word gives
    // nullopt, and the value is refused.
    const std::string v = LowerCase(Trim(value));
    if (v == "1" || v == "true" || v == "yes" || v == "on")
        return true;
    if (v == "0" || v == "false" || v == "no" || v == "off")
        return false;
    return std::nullopt;
}

std::string line(std::string_view key, std::string_view value)
{
    // The value goes through shownValue, so the line echoed after a change masks secrets just as
    // the listing does.
    return std::string(key) + "=" + shownValue(key, value);
}

// Returns an empty string when the value is taken, or the message to show when it is not. Every
// check comes before the assignment, so a refused value leaves the record unchanged.
std::string setRecordValue(SettingsRecord& record, const RecordKey& k, std::string_view value)
{
    const std::string name = k.name;
    // Only cmd may hold raw line breaks. It also accepts the escaped form, which is unescaped
    // below.
    if (k.kind != Kind::Memo && !oneLine(value))
        return name + " is one line of text.";
    switch (k.kind) {
    case Kind::Address: {
        // The address is trimmed before it is checked and is stored trimmed. The password below is
        // checked and stored exactly as typed.
        std::string address = Trim(value);
        if (auto problem = addressProblem(address))
            return *problem;
        record.*k.text = std::move(address);
        return {};
    }
    case Kind::Port: {
        // Text that is not a number gives -1, which falls outside the range and is refused. Any
        // value taken fits in the 16 bits that Settings::port() uses.
        const auto port = StrToIntDef(Trim(value), -1);
        if (port < 0 || port > 65535)
            return "The server port is a number from 0 to 65535.";
        record.*k.number = port;
        return {};
    }
    case Kind::Password:
        if (auto problem = passwordProblem(value))
            return *problem;
        record.*k.text = std::string(value);
        return {};
    case Kind::Flag: {
        const auto on = flagValue(value);
        if (!on)
            return name + " is a check box: 1 ticks it, 0 clears it.";
        record.*k.flag = *on;
        return {};
    }
    case Kind::Spin: {
        // As the spin edit holds it: a number beyond its range is taken as
        // the nearest end of the range.
        const auto number = wholeNumber(Trim(value));
        if (!number)
            return name + " is a whole number from " + std::to_string(kSpinMin) + " to " + std::to_string(kSpinMax) +
                   ".";
        record.*k.number = static_cast<std::int32_t>(std::clamp<long long>(*number, kSpinMin, kSpinMax));
        return {};
    }
    case Kind::Memo:
        record.*k.text = unescapeLines(value);
        return {};
    case Kind::Line:
        // The prefix and suffix are not trimmed or checked for length. encodeSettingsRecord cuts
        // them to 199 bytes when the record is written.
        record.*k.text = std::string(value);
        return {};
    }
    return {};
}

// The caller has already found key among the tool keys. Every value is trimmed. Checked numbers
// are stored as the parsed decimal, so "007" would be stored as "7".
std::string setToolValue(ToolSettings& tool, std::string_view key, std::string_view value)
{
    if (!oneLine(value))
        return std::string(key) + " is one line of text.";
    std::string taken = Trim(value);
    if (key == "WebTimeLimit") {
        const auto limit = StrToIntDef(taken, -1);
        if (limit < 1 || limit > 300)
            return "The web request time limit is a number of seconds from 1 to 300.";
        taken = std::to_string(limit);
    } else if (key == "PanelPort") {
        const auto port = StrToIntDef(taken, -1);
        if (port < 0 || port > 65535)
            return "The admin panel port is a number from 0 to 65535.";
        taken = std::to_string(port);
    } else if (key == "CrashCopiesLimit") {
        // A size is validated but kept as typed, without being rewritten as a number of bytes.
        if (!byteSize(taken))
            return "The crash copies limit is a size in bytes, or a number with K, M, G or T (1G is 1 GiB); 0 sets "
                   "no bound.";
    } else if (key == "EventLogDays") {
        const auto days = StrToIntDef(taken, -1);
        if (days < 0 || days > 36500)
            return "The event log files are kept for a number of days from 0 (for ever) to 36500.";
        taken = std::to_string(days);
    } else if (key == "AlertFormat") {
        if (!alertFormat(taken))
            return "The alert format is discord, slack or json.";
        // Stored in lower case, so "Slack" is kept as "slack".
        taken = LowerCase(taken);
    }
    // Through the file's own format, so that every key it knows can be set.
    std::string text;
    // Every other key is written back with its current value, and only key takes the new one.
    for (const SettingValue& v : toolValues(tool))
        text += v.key + "=" + (v.key == key ? taken : v.value) + "\n";
    tool = parseToolSettings(text);
    return {};
}

// When the file is missing, exists is false, problem is empty and record holds the start values.
struct LoadedRecord {
    SettingsRecord record;
    bool exists = false;
    // Why the file cannot be taken as it stands; empty when it can.
    std::string problem;
};

// A missing file is not a problem. An unreadable file leaves the start values. A short file keeps
// every field its bytes fully cover: 4000 bytes give ServerIP through interwal, and cmd onward
// stay at start values. Bytes beyond the record are ignored without a problem.
LoadedRecord loadRecord(const std::filesystem::path& folder)
{
    LoadedRecord out;
    const auto path = folder / kRecordFile;
    if (!files::exists(path))
        return out;
    out.exists = true;
    std::string error;
    const auto bytes = files::readAll(path, &error);
    if (!bytes) {
        out.problem = std::string(kRecordFile) + " could not be read (" + error + ")";
        return out;
    }
    auto decoded = decodeSettingsRecord(*bytes);
    out.record = std::move(decoded.record);
    if (!decoded.missing.empty())
        out.problem = std::string(kRecordFile) + " is short (" + std::to_string(bytes->size()) + " of " +
                      std::to_string(kSettingsRecordSize) + " bytes)";
    return out;
}

// A missing or unreadable vardomir.conf gives the defaults without any message.
ToolSettings loadTool(const std::filesystem::path& folder)
{
    if (const auto text = files::readAll(folder / kToolSettingsFile))
        return parseToolSettings(*text);
    return {};
}

} // namespace

bool secretSetting(std::string_view key)
{
    // The suffix match is case-sensitive. RconPassword matches it, and AlertWebhook is named on
    // its own.
    return key.ends_with("Password") || key.ends_with("Key") || key.ends_with("Token") || key == "AlertWebhook";
}

std::string shownValue(std::string_view key, std::string_view value)
{
    if (secretSetting(key))
        return value.empty() ? std::string() : std::string(kMasked);
    // cmd is escaped before printable, so its line breaks appear as \n, the form that set takes
    // back.
    const std::string text = key == "cmd" ? escapeLines(value) : std::string(value);
    return printable(redactSecrets(text, {}));
}

std::vector<std::string> secretValues(const std::string& rconPassword, const ToolSettings& tool)
{
    std::vector<std::string> out;
    if (!rconPassword.empty())
        out.push_back(rconPassword);
    // Empty secret values are left out. The whole AlertWebhook value is added here because its key
    // is secret.
    for (const SettingValue& v : toolValues(tool))
        if (secretSetting(v.key) && !v.value.empty())
            out.push_back(v.value);
    // Each webhook alone too, wherever one of them is shown.
    for (std::string& url : alertWebhooks(tool.AlertWebhook))
        out.push_back(std::move(url));
    return out;
}

std::vector<SettingValue> allSettings(const SettingsRecord& record, const ToolSettings& tool)
{
    std::vector<SettingValue> out;
    // The values here are unmasked: record keys in table order, then tool keys in the order they
    // are formatted.
    for (const RecordKey& k : kRecordKeys)
        out.push_back({k.name, recordValue(record, k)});
    for (SettingValue& v : toolValues(tool))
        out.push_back(std::move(v));
    return out;
}

std::string settingsListing(const SettingsRecord& record, const ToolSettings& tool)
{
    std::string out;
    for (const SettingValue& v : allSettings(record, tool))
        out += line(v.key, v.value) + "\n";
    return out;
}

SettingChange changeSetting(SettingsRecord& record, ToolSettings& tool, std::string_view key, std::string_view value)
{
    SettingChange change;
    // A name known to the record never reaches the tool keys.
    if (const RecordKey* k = recordKey(key)) {
        change.file = SettingChange::File::Record;
        change.problem = setRecordValue(record, *k, value);
        // This is filled even when the value is refused, and then shows the unchanged value.
        change.shown = line(key, recordValue(record, *k));
        return change;
    }
    for (const SettingValue& v : toolValues(tool)) {
        if (v.key != key)
            continue;
        change.file = SettingChange::File::Tool;
        change.problem = setToolValue(tool, key, value);
        // The new value is read back from the reparsed settings, so the shown line is what the
        // settings actually kept.
        for (const SettingValue& now : toolValues(tool))
            if (now.key == key)
                change.shown = line(key, now.value);
        return change;
    }
    // An unknown key leaves file as Record and shown empty. The key is passed through printable
    // before it is echoed.
    change.problem = "There is no setting " + printable(key) + " (vardomir-service settings lists them).";
    return change;
}

// Always exits with 0: a missing or short file is only a warning on err, and the listing still
// goes to out.
int listSettingsCommand(const std::filesystem::path& folder, std::string& out, std::string& err)
{
    const LoadedRecord loaded = loadRecord(folder);
    if (!loaded.exists)
        err += std::string(kRecordFile) + " does not exist yet: its start values are shown\n";
    else if (!loaded.problem.empty())
        err += loaded.problem + ": start values are shown for what it lacks\n";
    out += settingsListing(loaded.record, loadTool(folder));
    return 0;
}

int setSettingCommand(const std::filesystem::path& folder, std::string_view key, std::string_view value,
                      std::string& out, std::string& err)
{
    // Both files are loaded even though only one is written, because changeSetting needs both to
    // find the key.
    LoadedRecord loaded = loadRecord(folder);
    ToolSettings tool = loadTool(folder);
    const SettingChange change = changeSetting(loaded.record, tool, key, value);
    // A refused value exits with 1 before any file is touched.
    if (!change.problem.empty()) {
        err += change.problem + "\n";
        return 1;
    }
    std::string error;
    if (change.file == SettingChange::File::Record) {
        // Writing here would replace the bytes that could not be read with start values. A missing
        // file does not stop the write, because its problem is empty.
        if (!loaded.problem.empty()) {
            // The windows keep such a file aside before they replace it.
            err += loaded.problem + ": start the tool once, which keeps it aside and writes it anew\n";
            return 1;
        }
        // A record made here holds the start values of everything else.
        if (!files::replace(folder / kRecordFile, encodeSettingsRecord(loaded.record), files::Access::OwnerOnly,
                            &error)) {
            err += std::string(kRecordFile) + " could not be written (" + error + ")\n";
            return 1;
        }
    } else if (!files::replace(folder / kToolSettingsFile, formatToolSettings(tool), files::Access::OwnerOnly,
                               &error)) {
        err += std::string(kToolSettingsFile) + " could not be written (" + error + ")\n";
        return 1;
    }
    out += change.shown + "\n";
    return 0;
}

} // namespace vardomir
