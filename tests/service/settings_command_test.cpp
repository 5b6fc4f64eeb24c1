// vardomir-service settings: every setting of both files listed with its
// secrets masked, and one changed with the windows' rules and messages.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "engine/text.h"
#include "platform/files.h"
#include "shell/settings_command.h"
#include "tests/support/doubles.h"

namespace vardomir::testing {
namespace {

std::vector<std::string> keysOf(const std::string& listing)
{
    std::vector<std::string> keys;
    for (const std::string& line : splitLines(listing))
        keys.push_back(line.substr(0, line.find('=')));
    return keys;
}

std::string lineOf(const std::string& listing, const std::string& key)
{
    for (const std::string& line : splitLines(listing))
        if (line.starts_with(key + "="))
            return line;
    return "(none)";
}

TEST(SettingsCommand, ListsEveryFieldOfBothFilesInTheirOrder)
{
    // The record's fields, in its order, as the record itself names them.
    std::vector<std::string> expected = decodeSettingsRecord("").missing;
    for (const std::string& line : splitLines(formatToolSettings({})))
        if (!line.starts_with('#'))
            expected.push_back(line.substr(0, line.find('=')));
    EXPECT_EQ(keysOf(settingsListing({}, {})), expected);
}

TEST(SettingsCommand, SecretsAreMaskedAndTheScheduledCommandsStayOnOneLine)
{
    SettingsRecord record;
    record.RconPassword = "hunter2";
    record.cmd = "sv say a\\b\nsv restart";
    record.prefix = "Hi\x07";
    ToolSettings tool;
    tool.CountryLookupKey = "K3Y-VALUE";
    tool.RankingAddress = "https://op:pa55@rank.example/list.php";
    tool.CountryLookupAddress = "http://api.example/?key=abc&ip=1";
    tool.AlertWebhook = "https://chat.example/hooks/T0KEN1 https://other.example/h/T0KEN2";
    const std::string listing = settingsListing(record, tool);

    EXPECT_EQ(lineOf(listing, "RconPassword"), "RconPassword=********");
    EXPECT_EQ(lineOf(listing, "CountryLookupKey"), "CountryLookupKey=********");
    EXPECT_EQ(lineOf(listing, "RankingAddress"), "RankingAddress=https://op:****@rank.example/list.php");
    EXPECT_EQ(lineOf(listing, "CountryLookupAddress"), "CountryLookupAddress=http://api.example/?key=****&ip=1");
    EXPECT_EQ(lineOf(listing, "AlertWebhook"), "AlertWebhook=********") << "a webhook's URL is its credential";
    EXPECT_EQ(lineOf(listing, "cmd"), "cmd=sv say a\\\\b\\nsv restart");
    EXPECT_EQ(lineOf(listing, "prefix"), "prefix=Hi\u2407");
    for (const char* secret : {"hunter2", "K3Y-VALUE", "pa55", "abc", "T0KEN1", "T0KEN2", "chat.example"})
        EXPECT_EQ(listing.find(secret), std::string::npos) << secret;
    // An empty secret shows as empty: the operator sees that it is not set.
    EXPECT_EQ(lineOf(settingsListing({}, {}), "RconPassword"), "RconPassword=");
    // The web view's token is a secret by its name, whichever file holds it.
    EXPECT_TRUE(secretSetting("WebToken"));
    EXPECT_FALSE(secretSetting("WebListen"));
    // The webhooks are hidden in the event log each alone as well as together.
    EXPECT_EQ(secretValues("pw1", tool),
              (std::vector<std::string>{"pw1", "K3Y-VALUE", tool.AlertWebhook, "https://chat.example/hooks/T0KEN1",
                                        "https://other.example/h/T0KEN2"}));
}

TEST(SettingsCommand, ChangesFollowTheWindowsRules)
{
    struct Case {
        std::string key;
        std::string value;
        // The line shown after the change, or the refusal.
        std::string expected;
    };
    const Case cases[] = {
        {"ServerIP", " 10.1.2.3 ", "ServerIP=10.1.2.3"},
        {"ServerIP", std::string(200, 'a'), "The server address can hold at most 199 characters."},
        {"ServerPort", "26010", "ServerPort=26010"},
        {"ServerPort", "65536", "The server port is a number from 0 to 65535."},
        {"ServerPort", "x", "The server port is a number from 0 to 65535."},
        {"RconPassword", "s3cret", "RconPassword=********"},
        {"RconPassword", "0123456789",
         "The rcon password can hold at most 9 characters: settingona.ini has no room for more."},
        {"RconPassword", "p\xc3\xa4ss",
         "The rcon password can hold only letters without accents, digits and signs: the server receives nothing "
         "else."},
        {"chb", "1", "chb=1"},
        {"panel", "off", "panel=0"},
        {"panel", "maybe", "panel is a check box: 1 ticks it, 0 clears it."},
        // Spin edits hold a number to their range.
        {"tkv", "5", "tkv=5"},
        {"tkv", "9999", "tkv=6000"},
        {"zv", "0", "zv=1"},
        {"interwal", "ten", "interwal is a whole number from 1 to 6000."},
        {"cmd", "sv say a\\\\b\\nsv restart", "cmd=sv say a\\\\b\\nsv restart"},
        {"prefix", "Hello\nthere", "prefix is one line of text."},
        {"sufix", " :) ", "sufix= :) "},
        {"LaunchCommand", " env WINEPREFIX=/srv/w wine ", "LaunchCommand=env WINEPREFIX=/srv/w wine"},
        {"WebTimeLimit", "0", "The web request time limit is a number of seconds from 1 to 300."},
        {"WebTimeLimit", " 30", "WebTimeLimit=30"},
        {"PanelPort", "70000", "The admin panel port is a number from 0 to 65535."},
        {"PanelPort", "25002", "PanelPort=25002"},
        {"PanelAllowList", "10.0.0.1\n10.0.0.2", "PanelAllowList is one line of text."},
        {"CountryLookupKey", "abc", "CountryLookupKey=********"},
        {"CrashCopiesLimit", " 512M ", "CrashCopiesLimit=512M"},
        {"CrashCopiesLimit", "0", "CrashCopiesLimit=0"},
        {"CrashCopiesLimit", "1 GB",
         "The crash copies limit is a size in bytes, or a number with K, M, G or T (1G is 1 GiB); 0 sets no bound."},
        {"EventLogDays", "30", "EventLogDays=30"},
        {"EventLogDays", "0", "EventLogDays=0"},
        {"EventLogDays", "-1", "The event log files are kept for a number of days from 0 (for ever) to 36500."},
        {"EventLogDays", "a week", "The event log files are kept for a number of days from 0 (for ever) to 36500."},
        {"AlertWebhook", "https://a.example/h/1 https://b.example/h/2", "AlertWebhook=********"},
        {"AlertFormat", " Slack ", "AlertFormat=slack"},
        {"AlertFormat", "xml", "The alert format is discord, slack or json."},
        {"serverip", "1.2.3.4", "There is no setting serverip (vardomir-service settings lists them)."},
    };
    for (const Case& c : cases) {
        SettingsRecord record;
        ToolSettings tool;
        const SettingsRecord recordBefore = record;
        const ToolSettings toolBefore = tool;
        const SettingChange change = changeSetting(record, tool, c.key, c.value);
        EXPECT_EQ(change.problem.empty() ? change.shown : change.problem, c.expected) << c.key << " " << c.value;
        if (!change.problem.empty()) {
            EXPECT_EQ(record, recordBefore) << c.key;
            EXPECT_EQ(tool, toolBefore) << c.key;
        }
    }
    // What is stored is what the windows would hold.
    SettingsRecord record;
    ToolSettings tool;
    changeSetting(record, tool, "cmd", "sv say a\\\\b\\nsv restart");
    EXPECT_EQ(record.cmd, "sv say a\\b\nsv restart");
    changeSetting(record, tool, "RconPassword", "s3cret");
    EXPECT_EQ(record.RconPassword, "s3cret");
    changeSetting(record, tool, "LaunchCommand", " env WINEPREFIX=/srv/w wine ");
    EXPECT_EQ(tool.LaunchCommand, "env WINEPREFIX=/srv/w wine");
}

TEST(SettingsCommand, SizesAndDaysOfTheKeptFiles)
{
    struct SizeCase {
        const char* text;
        std::optional<std::uint64_t> bytes;
    };
    const SizeCase sizes[] = {
        {"0", 0},
        {"1073741824", std::uint64_t{1} << 30},
        {"1G", std::uint64_t{1} << 30},
        {"1g", std::uint64_t{1} << 30},
        {"1GiB", std::uint64_t{1} << 30},
        {"1GB", std::uint64_t{1} << 30},
        {"500M", std::uint64_t{500} << 20},
        {"64k", 65536},
        {"2T", std::uint64_t{2} << 40},
        {"8388608T", std::uint64_t{1} << 63},
        {"8388609T", std::nullopt}, // beyond 2^63 bytes
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"G", std::nullopt},
        {"1.5G", std::nullopt},
        {"1 G", std::nullopt},
        {"1X", std::nullopt},
        {"1Gx", std::nullopt},
        {"-1", std::nullopt},
    };
    for (const SizeCase& c : sizes)
        EXPECT_EQ(byteSize(c.text), c.bytes) << c.text;

    // What the settings come to; anything unreadable falls back to the default.
    ToolSettings tool;
    EXPECT_EQ(crashCopiesLimit(tool), std::uint64_t{1} << 30);
    EXPECT_EQ(eventLogDays(tool), 90);
    tool.CrashCopiesLimit = " 10M ";
    tool.EventLogDays = " 7 ";
    EXPECT_EQ(crashCopiesLimit(tool), std::uint64_t{10} << 20);
    EXPECT_EQ(eventLogDays(tool), 7);
    tool.CrashCopiesLimit = "lots";
    tool.EventLogDays = "36501";
    EXPECT_EQ(crashCopiesLimit(tool), std::uint64_t{1} << 30);
    EXPECT_EQ(eventLogDays(tool), 90);
}

TEST(SettingsCommand, SetWritesTheWholeFileOwnerOnlyAndKeepsTheRest)
{
    TempDir dir;
    SettingsRecord before;
    before.ServerIP = "10.0.0.9";
    before.RconPassword = "pw";
    before.tkv = 4;
    files::writeAll(dir / "settingona.ini", encodeSettingsRecord(before));
    ToolSettings tool;
    tool.RankingAddress = "http://rank.example/";
    files::writeAll(dir / "vardomir.conf", formatToolSettings(tool));

    std::string out;
    std::string err;
    EXPECT_EQ(setSettingCommand(dir.path(), "zv", "30", out, err), 0);
    EXPECT_EQ(out, "zv=30\n");
    EXPECT_EQ(err, "");
    SettingsRecord after = before;
    after.zv = 30;
    const auto bytes = files::readAll(dir / "settingona.ini");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, encodeSettingsRecord(after));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "settingona.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    out.clear();
    EXPECT_EQ(setSettingCommand(dir.path(), "PanelPort", "25010", out, err), 0);
    tool.PanelPort = "25010";
    EXPECT_EQ(files::readAll(dir / "vardomir.conf"), formatToolSettings(tool));
    ASSERT_EQ(::stat((dir / "vardomir.conf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(files::readAll(dir / "settingona.ini"), encodeSettingsRecord(after)) << "the other file untouched";

    // A refusal writes nothing and says why in one line.
    out.clear();
    EXPECT_EQ(setSettingCommand(dir.path(), "ServerPort", "-1", out, err), 1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "The server port is a number from 0 to 65535.\n");
    EXPECT_EQ(files::readAll(dir / "settingona.ini"), encodeSettingsRecord(after));
}

TEST(SettingsCommand, AShortRecordIsNotReplacedAndAMissingOneIsMadeFromStartValues)
{
    TempDir dir;
    const std::string shortBytes = encodeSettingsRecord({.ServerIP = "10.0.0.9"}).substr(0, 300);
    files::writeAll(dir / "settingona.ini", shortBytes);
    std::string out;
    std::string err;
    EXPECT_EQ(setSettingCommand(dir.path(), "tkv", "3", out, err), 1);
    EXPECT_EQ(err, "settingona.ini is short (300 of 4744 bytes): start the tool once, which keeps it aside and "
                   "writes it anew\n");
    EXPECT_EQ(files::readAll(dir / "settingona.ini"), shortBytes);
    // vardomir.conf's settings can still be changed.
    err.clear();
    EXPECT_EQ(setSettingCommand(dir.path(), "WebTimeLimit", "20", out, err), 0);
    // The listing says what it shows.
    out.clear();
    EXPECT_EQ(listSettingsCommand(dir.path(), out, err), 0);
    EXPECT_EQ(lineOf(out, "ServerIP"), "ServerIP=10.0.0.9");
    EXPECT_EQ(lineOf(out, "WebTimeLimit"), "WebTimeLimit=20");

    TempDir fresh;
    out.clear();
    err.clear();
    EXPECT_EQ(setSettingCommand(fresh.path(), "ServerIP", "127.0.0.1", out, err), 0);
    SettingsRecord expected;
    expected.ServerIP = "127.0.0.1";
    EXPECT_EQ(files::readAll(fresh / "settingona.ini"), encodeSettingsRecord(expected));
    EXPECT_FALSE(files::exists(fresh / "vardomir.conf"));
}

} // namespace
} // namespace vardomir::testing
