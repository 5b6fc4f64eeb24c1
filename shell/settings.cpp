#include "shell/settings.h"

#include <cerrno>
#include <cstdio>
#include <iterator>

#include "engine/controls.h"
#include "engine/engine.h"
#include "engine/text.h"
#include "platform/files.h"
#include "shell/event_log.h"

namespace vardomir {

namespace {
constexpr const char* kSettingsFile = "settingona.ini";
constexpr const char* kToolSettingsTitle = "Vardomir settings";

std::string hexLower(std::uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", v);
    return buf;
}
} // namespace

Settings::Settings(Engine& engine) : e_(engine) {}

void Settings::connect()
{
    UiModel& ui = e_.ui;
    ui.onChange(ctl::tkv, [this] { tkvChange(); });
    ui.onChange(ctl::zv, [this] { zvChange(); });
    ui.onChange(ctl::zeruj, [this] { zerujClick(); });
    ui.onChange(ctl::itemchb, [this] { itemchbClick(); });
    ui.onChange(ctl::plik, [this] { plikClick(); });
    using K = UiEvent::Kind;
    e_.on(ctl::Form1, K::CloseQuery, [this](const UiEvent&) { FormCloseQuery(); });
    e_.on(ctl::Form1, K::Terminate, [this](const UiEvent&) { endWithoutAsking(); });
    e_.on(ctl::Button11, K::Click, [this](const UiEvent&) { Button11Click(); });
    e_.on(ctl::Form2Button1, K::Click, [this](const UiEvent&) { Button1Click(); });
    e_.on(ctl::Form2Button2, K::Click, [this](const UiEvent&) { Button2Click(); });
    e_.on(ctl::Form2Button3, K::Click, [this](const UiEvent&) { Button3Click(); });
    e_.on(ctl::toolSettings, K::Click, [this](const UiEvent&) { toolSettingsClick(); });
}

std::optional<std::string> addressProblem(std::string_view address)
{
    if (toCodePage(address).size() > kServerIPChars)
        return "The server address can hold at most " + std::to_string(kServerIPChars) + " characters.";
    return std::nullopt;
}

std::optional<std::string> passwordProblem(std::string_view password)
{
    for (const unsigned char c : password)
        if (c < 0x20 || c > 0x7E)
            return std::string("The rcon password can hold only letters without accents, digits and signs: the "
                               "server receives nothing else.");
    if (password.size() > kRconPasswordChars)
        return "The rcon password can hold at most " + std::to_string(kRconPasswordChars) +
               " characters: settingona.ini has no room for more.";
    return std::nullopt;
}

void Settings::LoadSettings()
{
    const auto path = e_.file(kSettingsFile);

    if (const auto text = files::readAll(e_.file(kToolSettingsFile)))
        tool = parseToolSettings(*text);
    if (e_.options.eventLog)
        e_.options.eventLog->keepDays(eventLogDays(tool));

    if (!files::exists(path)) {
        // First run: nothing is written until the three answers are good.
        e_.Timer3.setEnabled(false);
        askServerIP();
        return;
    }

    SettingsRecord record;
    std::string error;
    if (const auto bytes = files::readAll(path, &error)) {
        auto decoded = decodeSettingsRecord(*bytes);
        record = std::move(decoded.record);
        if (!decoded.missing.empty()) {
            std::string names;
            for (const auto& n : decoded.missing)
                names += (names.empty() ? "" : ", ") + n;
            e_.AddLog(std::string(kSettingsFile) + " is short (" + std::to_string(bytes->size()) + " of " +
                          std::to_string(kSettingsRecordSize) + " bytes); start values used for: " + names,
                      colors::red);
            keepOldFile_ = true;
        }
    } else {
        e_.AddLog(std::string(kSettingsFile) + " could not be read (" + error + "); start values used", colors::red);
        keepOldFile_ = true;
    }
    applyRecord(record);
    loaded_ = true;
    e_.foreign.loadList();
}

void Settings::askServerIP()
{
    e_.ask(Question::input("First start-up  *Zef*", "Enter, your server IP", "", Echo::Normal),
           [this](const Answer& answer) {
               std::string ip = answer.text.value_or("");
               if (const auto problem = addressProblem(ip)) {
                   refuse(*problem, "First start-up  *Zef*", [this] { askServerIP(); });
                   return;
               }
               firstRunIP_ = std::move(ip);
               askServerPort();
           });
}

void Settings::askServerPort()
{
    e_.ask(Question::input("Put your server port ", "Enter your port.", "26001", Echo::Normal),
           [this](const Answer& answer) {
               // A port that is not a number ends the first run here: nothing
               // is written and the next start asks again.
               firstRunPort_ = StrToInt(answer.text.value_or("26001"));
               askRconPassword();
           });
}

void Settings::askRconPassword()
{
    e_.ask(Question::input("Put your server Rcon ", "Enter your server Rcon.    ", "", Echo::Hidden),
           [this](const Answer& answer) {
               std::string password = answer.text.value_or("");
               if (const auto problem = passwordProblem(password)) {
                   refuse(*problem, "Put your server Rcon ", [this] { askRconPassword(); });
                   return;
               }
               ServerIP = firstRunIP_;
               ServerPort = firstRunPort_;
               RconPassword = std::move(password);
               // The answers and the start state of every other control, kept
               // whether or not the file can be written.
               const SettingsRecord record = currentRecord();
               loaded_ = true;
               SaveSettings();
               applyRecord(record);
               e_.foreign.loadList();
           });
}

void Settings::refuse(const std::string& problem, const std::string& title, std::function<void()> askAgain)
{
    e_.ask(Question::message(problem, title, MessageIcon::Warning, MessageButtons::Ok),
           [askAgain = std::move(askAgain)](const Answer&) { askAgain(); });
}

void Settings::applyRecord(const SettingsRecord& r)
{
    UiModel& ui = e_.ui;
    ServerIP = r.ServerIP;
    ServerPort = r.ServerPort;
    RconPassword = r.RconPassword;
    ui.setChecked(ctl::chb, r.chb);
    ui.setValue(ctl::interwal, r.interwal);
    ui.setText(ctl::cmd, r.cmd);
    ui.setChecked(ctl::panel, r.panel);
    ui.setChecked(ctl::itemchb, r.itemchb);
    ui.setChecked(ctl::puste, r.puste);
    ui.setChecked(ctl::tk, r.tk);
    ui.setValue(ctl::tkv, r.tkv);
    ui.setChecked(ctl::zeruj, r.zeruj);
    ui.setValue(ctl::zv, r.zv);
    ui.setChecked(ctl::witaj, r.witaj);
    ui.setText(ctl::prefix, r.prefix);
    ui.setText(ctl::sufix, r.sufix);
    ui.setChecked(ctl::wewy, r.wewy);
    ui.setChecked(ctl::plik, r.plik);
    ui.setChecked(ctl::cenzuruj, r.cenzuruj);
    ui.setChecked(ctl::zrozm, r.zrozm);
    ui.setChecked(ctl::baza, r.baza);
    ui.setChecked(ctl::itemlog, r.itemlog);
    ui.setChecked(ctl::adm, r.adm);

    // An igi2.exe that cannot be read ends the program here.
    e_.ItemCounterAddress = e_.items.LocateItemCounter();
    ui.setText(ctl::itemchb, "Control Items   (" + std::to_string(e_.ItemCounterAddress) + ")");

    ui.setChecked(ctl::ranking, r.ranking);
    ui.setChecked(ctl::strangers, r.strangers);

    e_.Timer2.setEnabled(ui.checked(ctl::chb));
    e_.Timer5.setInterval(ui.value(ctl::zv) * 60000);
    e_.Timer5.setEnabled(ui.checked(ctl::zeruj));
}

SettingsRecord Settings::currentRecord() const
{
    const UiModel& ui = e_.ui;
    SettingsRecord r;
    r.ServerIP = ServerIP;
    r.ServerPort = ServerPort;
    r.RconPassword = RconPassword;
    r.chb = ui.checked(ctl::chb);
    r.interwal = ui.value(ctl::interwal);
    r.cmd = ui.text(ctl::cmd);
    r.panel = ui.checked(ctl::panel);
    r.itemchb = ui.checked(ctl::itemchb);
    r.puste = ui.checked(ctl::puste);
    r.tk = ui.checked(ctl::tk);
    r.tkv = ui.value(ctl::tkv);
    r.zeruj = ui.checked(ctl::zeruj);
    r.zv = ui.value(ctl::zv);
    r.witaj = ui.checked(ctl::witaj);
    r.prefix = ui.text(ctl::prefix);
    r.sufix = ui.text(ctl::sufix);
    r.wewy = ui.checked(ctl::wewy);
    r.plik = ui.checked(ctl::plik);
    r.cenzuruj = ui.checked(ctl::cenzuruj);
    r.zrozm = ui.checked(ctl::zrozm);
    r.baza = ui.checked(ctl::baza);
    r.itemlog = ui.checked(ctl::itemlog);
    r.adm = ui.checked(ctl::adm);
    r.ranking = ui.checked(ctl::ranking);
    r.strangers = ui.checked(ctl::strangers);
    return r;
}

void Settings::SaveSettings()
{
    const auto path = e_.file(kSettingsFile);
    if (!loaded_) {
        // The first run did not end with good answers: the next start asks again.
        return;
    }
    if (keepOldFile_ && !keepOldFile(path))
        return;
    // The file holds the rcon password: its owner alone may read it.
    std::string error;
    if (!files::replace(path, encodeSettingsRecord(currentRecord()), files::Access::OwnerOnly, &error))
        e_.AddLog(std::string(kSettingsFile) + " could not be written (" + error + ")", colors::red);
}

bool Settings::keepOldFile(const std::filesystem::path& path)
{
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(path, ec);
    if (ec || !std::filesystem::is_regular_file(status)) {
        // Nothing to keep (gone, or not a file that a write could replace).
        keepOldFile_ = false;
        return true;
    }
    std::filesystem::path kept;
    for (int n = 0; n < 1000; ++n) {
        kept = path;
        kept += n == 0 ? ".old" : ".old" + std::to_string(n);
        if (!std::filesystem::exists(std::filesystem::symlink_status(kept, ec)))
            break;
        kept.clear();
    }
    if (kept.empty() || ::rename(path.c_str(), kept.c_str()) != 0) {
        const std::string why = kept.empty() ? std::string("too many old copies") : files::reason(errno);
        e_.AddLog(std::string(kSettingsFile) + " was not replaced: the old file could not be kept aside (" + why + ")",
                  colors::red);
        return false;
    }
    keepOldFile_ = false;
    e_.AddLog("The old " + std::string(kSettingsFile) + ", which could not be read whole, is kept as " +
                  kept.filename().string(),
              colors::red);
    return true;
}

void Settings::FormCloseQuery()
{
    SaveSettings();
    // The watch goes on while the question is open.
    e_.ask(
        Question::message("Are u sure to close program. ", "Confirmed! ", MessageIcon::Warning, MessageButtons::YesNo),
        [this](const Answer& answer) {
            if (answer.yes())
                endProgram();
        });
}

void Settings::endWithoutAsking()
{
    SaveSettings();
    endProgram();
}

void Settings::endProgram()
{
    e_.panel.deactivate();
    // The game server is left running.
    e_.exitProgram(0);
}

void Settings::Button11Click()
{
    e_.ui.setText(ctl::itemchb, "Controls  Items (" + hexLower(e_.ItemCounterAddress) + ")");
    e_.ui.setVisible(ctl::Form2, true);
}

void Settings::tkvChange()
{
    MaxWarnings = e_.ui.value(ctl::tkv);
}

void Settings::zvChange()
{
    e_.Timer5.setInterval(e_.ui.value(ctl::zv) * 60000);
}

void Settings::zerujClick()
{
    e_.Timer5.setEnabled(e_.ui.checked(ctl::zeruj));
}

void Settings::itemchbClick()
{
    e_.Timer3.setEnabled(e_.ui.checked(ctl::itemchb));
}

void Settings::plikClick()
{
    if (e_.ui.checked(ctl::plik))
        e_.server.placeLogOffset();
    e_.Timer4.setEnabled(e_.ui.checked(ctl::plik));
}

void Settings::Button1Click()
{
    e_.ui.setVisible(ctl::Form2, false);
}

void Settings::Button2Click()
{
    e_.ui.setVisible(ctl::Form2, false);
    e_.ui.setVisible(ctl::Form3, true);
}

void Settings::Button3Click()
{
    e_.ui.setVisible(ctl::Form5, true);
}

void Settings::toolSettingsClick()
{
    askToolSettings({ServerIP, std::to_string(ServerPort), RconPassword, tool.LaunchCommand, tool.RankingAddress,
                     tool.PanelAllowList, tool.CountryLookupAddress, tool.CountryLookupKey, tool.WebTimeLimit,
                     tool.PanelPort});
}

void Settings::askToolSettings(const std::vector<std::string>& values)
{
    static const char* const labels[] = {"Server address",
                                         "Server port",
                                         "Rcon password",
                                         "Command that runs a Windows igi2.exe",
                                         "Ranking page address",
                                         "Admin panel allowed addresses",
                                         "Country lookup address",
                                         "Country lookup key",
                                         "Web request time limit (seconds)",
                                         "Admin panel UDP port"};
    // Forms answered without the last fields keep their values.
    constexpr std::size_t kRequired = 8;
    std::vector<FormField> fields;
    for (std::size_t i = 0; i < std::size(labels); ++i) {
        const bool secret = i == 2 || i == 7;
        fields.push_back(
            {labels[i], i < values.size() ? values[i] : std::string(), secret ? Echo::Hidden : Echo::Normal});
    }
    e_.ask(Question::form(kToolSettingsTitle, std::move(fields)), [this](const Answer& answer) {
        if (!answer.values || answer.values->size() < kRequired || answer.values->size() > std::size(labels))
            return;
        std::vector<std::string> v = *answer.values;
        if (v.size() < std::size(labels))
            v.push_back(tool.WebTimeLimit);
        if (v.size() < std::size(labels))
            v.push_back(tool.PanelPort);
        const std::string address = Trim(v[0]);
        std::optional<std::string> problem = addressProblem(address);
        const auto port = StrToIntDef(Trim(v[1]), -1);
        if (!problem && (port < 0 || port > 65535))
            problem = "The server port is a number from 0 to 65535.";
        if (!problem)
            problem = passwordProblem(v[2]);
        const auto limit = StrToIntDef(Trim(v[8]), -1);
        if (!problem && (limit < 1 || limit > 300))
            problem = "The web request time limit is a number of seconds from 1 to 300.";
        const auto panelPortValue = StrToIntDef(Trim(v[9]), -1);
        if (!problem && (panelPortValue < 0 || panelPortValue > 65535))
            problem = "The admin panel port is a number from 0 to 65535.";
        if (problem) {
            // Shown again as entered, so that nothing typed is lost.
            refuse(*problem, kToolSettingsTitle, [this, v] { askToolSettings(v); });
            return;
        }
        ServerIP = address;
        ServerPort = port;
        RconPassword = v[2];
        tool.LaunchCommand = Trim(v[3]);
        tool.RankingAddress = Trim(v[4]);
        tool.PanelAllowList = Trim(v[5]);
        tool.CountryLookupAddress = Trim(v[6]);
        tool.CountryLookupKey = Trim(v[7]);
        tool.WebTimeLimit = std::to_string(limit);
        const bool portChanged = panelPort(tool) != static_cast<std::uint16_t>(panelPortValue);
        tool.PanelPort = std::to_string(panelPortValue);
        saveToolSettings();
        e_.foreign.settingsChanged();
        if (portChanged)
            e_.panel.restart();
    });
}

void Settings::saveToolSettings()
{
    std::string error;
    if (!files::replace(e_.file(kToolSettingsFile), formatToolSettings(tool), files::Access::OwnerOnly, &error))
        e_.AddLog(std::string(kToolSettingsFile) + " could not be written (" + error + ")", colors::red);
}

} // namespace vardomir
