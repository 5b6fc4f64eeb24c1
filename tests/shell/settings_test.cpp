// The settings record, the first run and the settings window's handlers.

#include <sys/stat.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "engine/controls.h"
#include "engine/text.h"
#include "platform/files.h"
#include "shell/settings_record.h"
#include "tests/support/doubles.h"

namespace vardomir::testing {
namespace {

// A settings record laid out by hand, field by field, from the record table.
struct HandRecord {
    std::string bytes = std::string(4744, '\0');
    HandRecord& text(std::size_t offset, std::string_view value)
    {
        bytes.replace(offset, value.size(), value);
        return *this;
    }
    HandRecord& integer(std::size_t offset, std::int32_t value)
    {
        const auto v = static_cast<std::uint32_t>(value);
        for (std::size_t k = 0; k < 4; ++k)
            bytes[offset + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
        return *this;
    }
    HandRecord& flag(std::size_t offset, bool on)
    {
        bytes[offset] = on ? 1 : 0;
        return *this;
    }
};

// What a newly created file holds besides the three answers.
HandRecord newFile(std::string_view ip, std::int32_t port, std::string_view rcon)
{
    HandRecord r;
    r.text(0, ip).integer(200, port).text(204, rcon).flag(214, false).integer(216, 180);
    r.flag(4316, true).flag(4317, true).flag(4318, true).flag(4319, true).integer(4320, 2);
    r.flag(4324, true).integer(4328, 15).flag(4332, true).text(4333, "Hello ").text(4533, "!!");
    for (std::size_t o : {4733, 4734, 4735, 4736, 4737, 4739})
        r.flag(o, true);
    return r;
}

std::string fileBytes(const Rig& rig)
{
    return files::readAll(rig.dir / "settingona.ini").value_or("<missing>");
}

TEST(SettingsRecord, NewRecordMatchesTheLayoutByteForByte)
{
    SettingsRecord r;
    r.ServerIP = "10.1.2.3";
    r.ServerPort = 26005;
    r.RconPassword = "pw";
    EXPECT_EQ(encodeSettingsRecord(r), newFile("10.1.2.3", 26005, "pw").bytes);
}

TEST(SettingsRecord, EveryFieldRoundTripsAtItsOffset)
{
    SettingsRecord r;
    r.ServerIP = "game.example";
    r.ServerPort = -2; // only the low 16 bits are a port, the record keeps all 32
    r.RconPassword = "ninechars";
    r.chb = true;
    r.interwal = 6000;
    r.cmd = "sv restartmap\nlo announce (\"hi\")";
    r.panel = r.itemchb = r.puste = r.tk = r.zeruj = r.witaj = false;
    r.tkv = 5;
    r.zv = 30;
    r.prefix = "Witaj ąę ";
    r.sufix = "";
    r.wewy = r.plik = r.cenzuruj = r.zrozm = r.baza = r.adm = false;
    r.itemlog = r.ranking = r.strangers = true;

    const std::string bytes = encodeSettingsRecord(r);
    ASSERT_EQ(bytes.size(), kSettingsRecordSize);
    HandRecord hand;
    hand.text(0, "game.example").integer(200, -2).text(204, "ninechars").flag(214, true).integer(216, 6000);
    hand.text(220, "sv restartmap\r\nlo announce (\"hi\")");
    hand.integer(4320, 5).integer(4328, 30).text(4333, "Witaj \xB9\xEA ");
    hand.flag(4738, true).flag(4740, true).flag(4741, true);
    EXPECT_EQ(bytes, hand.bytes);

    const auto decoded = decodeSettingsRecord(bytes);
    EXPECT_TRUE(decoded.missing.empty());
    EXPECT_EQ(decoded.record, r);
}

TEST(SettingsRecord, LongTextsAreCutInsideTheirFields)
{
    SettingsRecord r;
    r.ServerIP = std::string(250, 'a');
    r.RconPassword = "twelve_chars";
    r.cmd = std::string(5000, 'c');
    r.chb = true;
    r.prefix = std::string(300, 'p');
    const std::string bytes = encodeSettingsRecord(r);
    ASSERT_EQ(bytes.size(), kSettingsRecordSize);
    EXPECT_EQ(bytes.substr(0, 200), std::string(199, 'a') + '\0');
    EXPECT_EQ(bytes.substr(204, 10), std::string("twelve_ch") + '\0');
    EXPECT_EQ(bytes[214], 1) << "the password must not run into chb";
    EXPECT_EQ(bytes.substr(220, 4096), std::string(4095, 'c') + '\0');
    EXPECT_EQ(bytes[4316], 1) << "the command list must not run into panel";
    EXPECT_EQ(bytes.substr(4333, 200), std::string(199, 'p') + '\0');
    EXPECT_EQ(bytes.substr(4533, 3), std::string("!!") + '\0');
}

TEST(SettingsRecord, ShortOrOddBytesKeepStartValues)
{
    const std::string full = encodeSettingsRecord(SettingsRecord{.ServerIP = "1.2.3.4", .interwal = 77, .tkv = 9});
    const auto shortOne = decodeSettingsRecord(full.substr(0, 300));
    EXPECT_EQ(shortOne.record.ServerIP, "1.2.3.4");
    EXPECT_EQ(shortOne.record.interwal, 77);
    EXPECT_EQ(shortOne.record.tkv, 2) << "beyond the end: start value";
    EXPECT_EQ(shortOne.record.prefix, "Hello ");
    EXPECT_EQ(shortOne.missing.front(), "cmd");

    std::string noZero = full;
    noZero.replace(204, 10, "ABCDEFGHIJ");
    EXPECT_EQ(decodeSettingsRecord(noZero).record.RconPassword, "ABCDEFGHI");
    EXPECT_EQ(decodeSettingsRecord("").missing.size(), 25u);
}

TEST(FirstRun, AsksThreeQuestionsAndWritesTheNewFile)
{
    Rig rig;
    rig.dialogs.inputs = {"10.0.0.1", "26005", "secret"};
    rig.load(std::nullopt);

    ASSERT_EQ(rig.dialogs.shown.size(), 3u);
    const auto& s = rig.dialogs.shown;
    EXPECT_EQ(s[0].title, "First start-up  *Zef*");
    EXPECT_EQ(s[0].text, "Enter, your server IP");
    EXPECT_EQ(s[0].defaultText, "");
    EXPECT_EQ(s[1].title, "Put your server port ");
    EXPECT_EQ(s[1].text, "Enter your port.");
    EXPECT_EQ(s[1].defaultText, "26001");
    EXPECT_EQ(s[2].title, "Put your server Rcon ");
    EXPECT_EQ(s[2].text, "Enter your server Rcon.    ");
    EXPECT_EQ(s[2].echo, Echo::Hidden) << "the password is typed without echo";

    EXPECT_EQ(fileBytes(rig), newFile("10.0.0.1", 26005, "secret").bytes);
    struct stat st {};
    ASSERT_EQ(::stat((rig.dir / "settingona.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the file holds the rcon password";

    const Engine& e = *rig.engine;
    EXPECT_EQ(e.settings.ServerIP, "10.0.0.1");
    EXPECT_EQ(e.settings.ServerPort, 26005);
    EXPECT_EQ(e.settings.RconPassword, "secret");
    EXPECT_EQ(e.settings.MaxWarnings, 2);
    EXPECT_FALSE(e.Timer3.enabled());
    EXPECT_EQ(e.ui.text(ctl::itemchb), "Control Items   (0)");
    for (const auto& line : rig.logTexts())
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

TEST(FirstRun, CancelGivesTheDefaultsAndABadPortWritesNothing)
{
    Rig cancelled;
    cancelled.dialogs.inputs = {std::nullopt, std::nullopt, std::nullopt};
    cancelled.load(std::nullopt);
    EXPECT_EQ(fileBytes(cancelled), newFile("", 26001, "").bytes);

    Rig bad;
    bad.dialogs.inputs = {"10.0.0.1", "26x01", "secret"};
    bad.load(std::nullopt);
    ASSERT_EQ(bad.dialogs.errors.size(), 1u);
    EXPECT_EQ(bad.dialogs.errors[0], "'26x01' is not a valid integer value");
    EXPECT_EQ(bad.dialogs.shown.size(), 2u) << "the rest of the loading is skipped";
    EXPECT_FALSE(files::exists(bad.dir / "settingona.ini"));
    // Closing afterwards writes nothing either: the next start asks again.
    bad.dialogs.answers = {MessageResult::No};
    bad.engine->dispatch({.kind = UiEvent::Kind::CloseQuery, .control = "Form1"});
    EXPECT_FALSE(files::exists(bad.dir / "settingona.ini"));
}

TEST(FirstRun, AnswersTheFileCannotHoldAreRefusedAndAskedAgain)
{
    Rig rig;
    const std::string longAddress(200, 'a');
    rig.dialogs.inputs = {longAddress, "10.0.0.1", "26005", "1234567890", "p\u00e4ss", "123456789"};
    rig.load(std::nullopt);
    std::vector<std::string> titles;
    for (const auto& shown : rig.dialogs.shown)
        titles.push_back(shown.title + (shown.kind == "message" ? " (box)" : ""));
    EXPECT_EQ(titles, (std::vector<std::string>{
                          "First start-up  *Zef*", "First start-up  *Zef* (box)", "First start-up  *Zef*",
                          "Put your server port ", "Put your server Rcon ", "Put your server Rcon  (box)",
                          "Put your server Rcon ", "Put your server Rcon  (box)", "Put your server Rcon "}));
    EXPECT_NE(rig.dialogs.shown[1].text.find("at most 199 characters"), std::string::npos);
    EXPECT_NE(rig.dialogs.shown[5].text.find("at most 9 characters"), std::string::npos);
    EXPECT_EQ(fileBytes(rig), newFile("10.0.0.1", 26005, "123456789").bytes);
    EXPECT_EQ(rig.engine->settings.RconPassword, "123456789");
}

TEST(FirstRun, AFileThatCannotBeWrittenKeepsTheAnswersAndSaysWhy)
{
    Rig rig;
    rig.dialogs.inputs = {"10.0.0.1", "26005"};
    rig.load(std::nullopt);
    // While the password is asked, something takes the file's place.
    std::filesystem::create_directory(rig.dir / "settingona.ini");
    rig.answer(Answer{.text = "secret"});
    const Engine& e = *rig.engine;
    EXPECT_EQ(e.settings.ServerIP, "10.0.0.1");
    EXPECT_EQ(e.settings.ServerPort, 26005);
    EXPECT_EQ(e.settings.RconPassword, "secret");
    ASSERT_FALSE(rig.logTexts().empty());
    EXPECT_EQ(rig.logTexts().back(), "settingona.ini could not be written (is a folder)");
    EXPECT_EQ(e.ui.lines(ctl::log).back().color, colors::red);
}

TEST(LoadSettings, AppliesTheRecordToControlsValuesAndTimers)
{
    struct Case {
        const char* name;
        SettingsRecord record;
        int maxWarnings;
        bool warningReset;
        int resetPeriodMs;
        bool scheduled;
    };
    const Case cases[] = {
        {"tkv 5", {.tkv = 5}, 5, true, 15 * 60000, false},
        {"tkv 0 reads as the minimum", {.tkv = 0}, 1, true, 15 * 60000, false},
        {"zeruj with zv 30", {.zeruj = true, .zv = 30}, 2, true, 30 * 60000, false},
        {"zeruj off", {.zeruj = false}, 2, false, 15 * 60000, false},
        {"zv 9999 clamped", {.zv = 9999}, 2, true, 6000 * 60000, false},
        {"chb on", {.chb = true, .interwal = 20}, 2, true, 15 * 60000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.load(c.record);
        const Engine& e = *rig.engine;
        EXPECT_TRUE(rig.dialogs.shown.empty());
        EXPECT_EQ(e.settings.MaxWarnings, c.maxWarnings);
        EXPECT_EQ(e.Timer5.enabled(), c.warningReset);
        EXPECT_EQ(e.Timer5.interval(), c.resetPeriodMs);
        EXPECT_EQ(e.Timer2.enabled(), c.scheduled);
        EXPECT_FALSE(e.Timer3.enabled()) << "loading never starts the item watchdog";
        EXPECT_FALSE(e.Timer4.enabled()) << "loading never starts the log tailer";
    }
}

TEST(LoadSettings, ShortFileLoadsWhatItHoldsAndSaysSo)
{
    Rig rig;
    const std::string full = encodeSettingsRecord({.ServerIP = "127.0.0.1", .ServerPort = 26010, .RconPassword = "pw"});
    files::writeAll(rig.dir / "settingona.ini", full.substr(0, 216));
    rig.load(std::nullopt);
    const Engine& e = *rig.engine;
    EXPECT_EQ(e.settings.ServerIP, "127.0.0.1");
    EXPECT_EQ(e.settings.ServerPort, 26010);
    EXPECT_EQ(e.settings.RconPassword, "pw");
    EXPECT_EQ(e.ui.value(ctl::interwal), 180);
    EXPECT_EQ(e.ui.text(ctl::prefix), "Hello ");
    ASSERT_FALSE(rig.logTexts().empty());
    EXPECT_NE(rig.logTexts().back().find("216 of 4744 bytes"), std::string::npos) << rig.logTexts().back();
}

TEST(LoadSettings, AFileThatCannotBeReadIsKeptAsideBeforeTheFirstWrite)
{
    // Short: what it holds is loaded, and the old bytes are kept at the next save.
    Rig shortFile;
    const std::string full = encodeSettingsRecord({.ServerIP = "127.0.0.1", .ServerPort = 26010, .RconPassword = "pw"});
    files::writeAll(shortFile.dir / "settingona.ini", full.substr(0, 216));
    shortFile.load(std::nullopt);
    shortFile.engine->settings.SaveSettings();
    EXPECT_EQ(files::readAll(shortFile.dir / "settingona.ini.old"), full.substr(0, 216));
    EXPECT_EQ(fileBytes(shortFile).size(), 4744u);
    EXPECT_EQ(shortFile.logTexts().back(),
              "The old settingona.ini, which could not be read whole, is kept as settingona.ini.old");
    // Only once: the next save replaces the file written by this run.
    shortFile.engine->settings.SaveSettings();
    EXPECT_FALSE(files::exists(shortFile.dir / "settingona.ini.old1"));

    // A folder in its place: the reason in plain words, and no write over it.
    Rig folder;
    std::filesystem::create_directory(folder.dir / "settingona.ini");
    folder.load(std::nullopt);
    EXPECT_EQ(folder.logTexts().at(0), "settingona.ini could not be read (is a folder); start values used");
    folder.engine->settings.SaveSettings();
    EXPECT_EQ(folder.logTexts().back(), "settingona.ini could not be written (is a folder)");
    EXPECT_TRUE(std::filesystem::is_directory(folder.dir / "settingona.ini"));
}

TEST(SaveSettings, ReplacesTheFileWholeThroughARename)
{
    Rig rig;
    rig.load(SettingsRecord{.ServerIP = "1.1.1.1", .RconPassword = "pw"});
    const auto path = rig.dir / "settingona.ini";
    ::chmod(path.c_str(), 0644);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    rig.engine->ui.setChecked(ctl::ranking, true);
    rig.engine->settings.SaveSettings();
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino) << "a new file renamed over the old one, never rewritten in place";
    EXPECT_EQ(after.st_mode & 0777, 0600u);
    EXPECT_EQ(fileBytes(rig)[4740], 1);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(rig.dir.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"igi2.exe", "logs", "settingona.ini"})) << "no temporary file left";
}

TEST(SaveSettings, LoadThenSaveGivesTheSameBytesAndNineCharacterPasswordsSurvive)
{
    SettingsRecord r;
    r.RconPassword = "123456789";
    r.cmd = "a\n\nb";
    r.chb = true;
    r.itemlog = true;
    r.witaj = false;
    Rig rig;
    rig.load(r);
    std::filesystem::remove(rig.dir / "settingona.ini");
    rig.engine->settings.SaveSettings();
    EXPECT_EQ(fileBytes(rig), encodeSettingsRecord(r));
    EXPECT_EQ(rig.engine->settings.RconPassword, "123456789");
}

TEST(CloseQuery, SavesWhateverTheAnswerAndTheWatchGoesOnWhileItIsOpen)
{
    Rig rig;
    rig.load(SettingsRecord{.ServerIP = "1.1.1.1"});
    std::filesystem::remove(rig.dir / "settingona.ini");
    rig.engine->ui.setChecked(ctl::ranking, true);
    rig.engine->dispatch({.kind = UiEvent::Kind::CloseQuery, .control = "Form1"});
    ASSERT_EQ(rig.dialogs.open.size(), 1u) << "the question waits for the operator";
    EXPECT_EQ(fileBytes(rig)[4740], 1) << "written before the answer";
    // Meanwhile every tick is handled.
    rig.engine->Timer8.setEnabled(true);
    rig.clock.ms = 59000;
    rig.engine->fire(rig.engine->Timer8);
    EXPECT_EQ(rig.engine->ui.text(ctl::Label4), "Program is running from: 59 sec.");
    rig.answer(MessageResult::No);
    EXPECT_FALSE(rig.engine->stopped());
    std::filesystem::remove(rig.dir / "settingona.ini");
    rig.dialogs.answers = {MessageResult::No};
    rig.engine->dispatch({.kind = UiEvent::Kind::CloseQuery, .control = "Form1"});
    EXPECT_FALSE(rig.engine->stopped());
    EXPECT_EQ(fileBytes(rig)[4740], 1) << "written although the answer was No";
    EXPECT_EQ(rig.dialogs.shown.back().text, "Are u sure to close program. ");
    EXPECT_EQ(rig.dialogs.shown.back().title, "Confirmed! ");

    rig.dialogs.answers = {MessageResult::Yes};
    try {
        rig.engine->dispatch({.kind = UiEvent::Kind::CloseQuery, .control = "Form1"});
        FAIL() << "Yes ends the program";
    } catch (const ProgramExit& exit) {
        EXPECT_EQ(exit.code, 0);
    }
    EXPECT_TRUE(rig.engine->stopped());
}

int exitCodeOf(Engine& engine, const UiEvent& event)
{
    try {
        engine.dispatch(event);
    } catch (const ProgramExit& exit) {
        return exit.code;
    }
    ADD_FAILURE() << "the program goes on";
    return -1;
}

const UiEvent kStopSignal{.kind = UiEvent::Kind::Terminate, .control = "Form1", .number = 15};

TEST(StopSignal, EndsAsYesToTheCloseQuestionWithoutAsking)
{
    Rig rig;
    rig.load(SettingsRecord{.ServerIP = "1.1.1.1"});
    rig.game.running = 4321;
    EXPECT_TRUE(rig.engine->panel.active());
    rig.engine->dispatch({.kind = UiEvent::Kind::Checked, .control = std::string(ctl::ranking), .number = 1});
    // A close question left open does not hold it either.
    rig.engine->dispatch({.kind = UiEvent::Kind::CloseQuery, .control = "Form1"});
    ASSERT_EQ(rig.dialogs.open.size(), 1u);
    std::filesystem::remove(rig.dir / "settingona.ini");

    EXPECT_EQ(exitCodeOf(*rig.engine, kStopSignal), 0);
    EXPECT_TRUE(rig.engine->stopped());
    EXPECT_EQ(fileBytes(rig)[4740], 1) << "the change reached the file";
    EXPECT_EQ(fileBytes(rig).substr(0, 7), "1.1.1.1");
    EXPECT_FALSE(rig.engine->panel.active()) << "the admin-panel port is closed";
    EXPECT_EQ(rig.dialogs.shown.size(), 1u) << "no question of its own";
    EXPECT_TRUE(rig.game.terminated.empty()) << "the game server is left running";
}

TEST(StopSignal, BeforeTheSettingsAreLoadedNothingIsWritten)
{
    Rig rig;
    rig.writeSettings(SettingsRecord{.ServerIP = "1.1.1.1", .tkv = 0});
    const std::string before = fileBytes(rig);
    EXPECT_EQ(exitCodeOf(*rig.engine, kStopSignal), 0);
    EXPECT_EQ(fileBytes(rig), before);
}

TEST(StopSignal, EndsAtOnceWhileTheBoxOfAnEndingConditionIsOpen)
{
    Rig rig;
    // igi2.exe gone before the settings are loaded: the item counter cannot
    // be looked for, which ends the program once its box is closed.
    std::filesystem::remove(rig.dir / "igi2.exe");
    rig.dialogs.holdOk = true;
    rig.load(SettingsRecord{.ServerIP = "1.1.1.1"});
    ASSERT_EQ(rig.dialogs.open.size(), 1u);
    ASSERT_EQ(rig.dialogs.open.front().shown.title, "Fatal Error!");
    EXPECT_FALSE(rig.engine->stopped());

    EXPECT_EQ(exitCodeOf(*rig.engine, kStopSignal), 1) << "the code the box would have ended with";
    EXPECT_TRUE(rig.engine->stopped());
}

TEST(SettingsWindow, OptionsActAtOnce)
{
    Rig rig;
    rig.load();
    Engine& e = *rig.engine;
    const auto toggle = [&](std::string_view box, bool on) {
        e.dispatch({.kind = UiEvent::Kind::Checked, .control = std::string(box), .number = on ? 1 : 0});
    };
    toggle(ctl::plik, false);
    toggle(ctl::plik, true);
    EXPECT_TRUE(e.Timer4.enabled());
    toggle(ctl::itemchb, false);
    toggle(ctl::itemchb, true);
    EXPECT_TRUE(e.Timer3.enabled());
    toggle(ctl::zeruj, false);
    EXPECT_FALSE(e.Timer5.enabled());
    e.dispatch({.kind = UiEvent::Kind::Value, .control = std::string(ctl::tkv), .number = 4});
    EXPECT_EQ(e.settings.MaxWarnings, 4);
    e.dispatch({.kind = UiEvent::Kind::Value, .control = std::string(ctl::zv), .number = 2});
    EXPECT_EQ(e.Timer5.interval(), 120000);

    e.dispatch({.kind = UiEvent::Kind::Click, .control = std::string(ctl::Button11)});
    EXPECT_TRUE(e.ui.visible(ctl::Form2));
    EXPECT_EQ(e.ui.text(ctl::itemchb), "Controls  Items (0)");
    e.dispatch({.kind = UiEvent::Kind::Click, .control = std::string(ctl::Form2Button2)});
    EXPECT_FALSE(e.ui.visible(ctl::Form2));
    EXPECT_TRUE(e.ui.visible(ctl::Form3));
    e.dispatch({.kind = UiEvent::Kind::CloseQuery, .control = std::string(ctl::Form3)});
    EXPECT_FALSE(e.ui.visible(ctl::Form3)) << "closed from its title bar";
}

TEST(ToolSettings, EditedInADialogAndKeptOwnerOnly)
{
    Rig rig;
    rig.load(SettingsRecord{.ServerIP = "10.0.0.9", .ServerPort = 26001, .RconPassword = "old"});
    // A password the file cannot hold is refused and the form comes back as typed.
    const std::vector<std::string> tooLong{"10.0.0.9",
                                           "26001",
                                           "1234567890",
                                           "wine64",
                                           "http://127.0.0.1/rank.php",
                                           "127.0.0.1, 10.0.0.2",
                                           "http://127.0.0.1/lookup",
                                           "KEY123"};
    std::vector<std::string> good = tooLong;
    good[2] = "new";
    rig.dialogs.forms = {tooLong, good};
    rig.engine->dispatch({.kind = UiEvent::Kind::Click, .control = std::string(ctl::toolSettings)});
    ASSERT_EQ(rig.dialogs.shown.size(), 3u);
    EXPECT_EQ(rig.dialogs.shown[0].fields.at(2).value, "old");
    EXPECT_EQ(rig.dialogs.shown[0].fields.at(2).echo, Echo::Hidden);
    EXPECT_NE(rig.dialogs.shown[1].text.find("at most 9 characters"), std::string::npos);
    EXPECT_EQ(rig.dialogs.shown[2].fields.at(2).value, "1234567890") << "nothing typed is lost";
    EXPECT_EQ(rig.engine->settings.RconPassword, "new");
    const auto text = files::readAll(rig.dir / kToolSettingsFile);
    ASSERT_TRUE(text);
    const ToolSettings parsed = parseToolSettings(*text);
    EXPECT_EQ(parsed, rig.engine->settings.tool);
    EXPECT_EQ(parsed.LaunchCommand, "wine64");
    EXPECT_EQ(parsed.CountryLookupKey, "KEY123");
    EXPECT_EQ(allowedPanelAddresses(parsed.PanelAllowList), (std::vector<std::string>{"127.0.0.1", "10.0.0.2"}));
    struct stat st {};
    ASSERT_EQ(::stat((rig.dir / kToolSettingsFile).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A value cannot smuggle in another key.
    ToolSettings sneaky;
    sneaky.RankingAddress = "http://x/\nCountryLookupKey=stolen";
    EXPECT_EQ(parseToolSettings(formatToolSettings(sneaky)).CountryLookupKey, "");
}

} // namespace
} // namespace vardomir::testing
