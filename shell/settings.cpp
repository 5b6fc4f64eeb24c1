#include "shell/settings.h"

#include <cstdio>

#include "engine/controls.h"
#include "engine/engine.h"
#include "engine/text.h"
#include "platform/files.h"

namespace vardomir {

namespace {
constexpr const char* kSettingsFile = "settingona.ini";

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
    e_.on(ctl::Button11, K::Click, [this](const UiEvent&) { Button11Click(); });
    e_.on(ctl::Form2Button1, K::Click, [this](const UiEvent&) { Button1Click(); });
    e_.on(ctl::Form2Button2, K::Click, [this](const UiEvent&) { Button2Click(); });
    e_.on(ctl::Form2Button3, K::Click, [this](const UiEvent&) { Button3Click(); });
    e_.on(ctl::toolSettings, K::Click, [this](const UiEvent&) { toolSettingsClick(); });
}

void Settings::LoadSettings()
{
    const auto path = e_.file(kSettingsFile);
    Dialogs& dialogs = e_.platform.dialogs;

    if (const auto text = files::readAll(e_.file(kToolSettingsFile)))
        tool = parseToolSettings(*text);

    if (!files::exists(path)) {
        e_.Timer3.setEnabled(false);
        const auto ip = dialogs.inputQuery("First start-up  *Zef*", "Enter, your server IP", "", Echo::Normal);
        ServerIP = ip.value_or("");
        const auto port = dialogs.inputQuery("Put your server port ", "Enter your port.", "26001", Echo::Normal);
        ServerPort = StrToInt(port.value_or("26001"));
        const auto rcon = dialogs.inputQuery("Put your server Rcon ", "Enter your server Rcon.    ", "", Echo::Hidden);
        RconPassword = rcon.value_or("");
        SaveSettings();
    }

    SettingsRecord record;
    if (const auto bytes = files::readAll(path)) {
        auto decoded = decodeSettingsRecord(*bytes);
        record = std::move(decoded.record);
        if (!decoded.missing.empty()) {
            std::string names;
            for (const auto& n : decoded.missing)
                names += (names.empty() ? "" : ", ") + n;
            e_.AddLog("settingona.ini is short (" + std::to_string(bytes->size()) + " of " +
                          std::to_string(kSettingsRecordSize) + " bytes); start values used for: " + names,
                      colors::red);
        }
    } else {
        e_.AddLog("settingona.ini could not be read; start values used", colors::red);
    }
    applyRecord(record);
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

    // The item counter locator comes with the item control; until then the
    // address stays unknown (0).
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
    // The file holds the rcon password: its owner alone may read it.
    if (!files::writeAll(e_.file(kSettingsFile), encodeSettingsRecord(currentRecord()), files::Access::OwnerOnly))
        e_.AddLog("settingona.ini could not be written", colors::red);
}

void Settings::FormCloseQuery()
{
    SaveSettings();
    const auto answer = e_.platform.dialogs.messageBox("Are u sure to close program. ", "Confirmed! ",
                                                       MessageIcon::Warning, MessageButtons::YesNo);
    if (answer == MessageResult::Yes)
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
    const std::vector<FormField> fields = {
        {"Command that runs a Windows igi2.exe", tool.LaunchCommand, Echo::Normal},
        {"Ranking page address", tool.RankingAddress, Echo::Normal},
        {"Admin panel allowed addresses", tool.PanelAllowList, Echo::Normal},
        {"Country lookup address", tool.CountryLookupAddress, Echo::Normal},
        {"Country lookup key", tool.CountryLookupKey, Echo::Hidden},
    };
    const auto values = e_.platform.dialogs.formQuery("Vardomir settings", fields);
    if (!values || values->size() != fields.size())
        return;
    tool.LaunchCommand = Trim((*values)[0]);
    tool.RankingAddress = Trim((*values)[1]);
    tool.PanelAllowList = Trim((*values)[2]);
    tool.CountryLookupAddress = Trim((*values)[3]);
    tool.CountryLookupKey = Trim((*values)[4]);
    saveToolSettings();
}

void Settings::saveToolSettings()
{
    if (!files::writeAll(e_.file(kToolSettingsFile), formatToolSettings(tool), files::Access::OwnerOnly))
        e_.AddLog(std::string(kToolSettingsFile) + " could not be written", colors::red);
}

} // namespace vardomir
