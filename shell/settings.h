#pragma once

#include <cstdint>
#include <string>

#include "shell/settings_record.h"
#include "shell/tool_settings.h"

namespace vardomir {

class Engine;

// The connection settings, settingona.ini, the first run and the settings window.
class Settings {
public:
    explicit Settings(Engine& engine);

    std::string ServerIP = "192.168.1.100";
    std::int32_t ServerPort = 26003;
    std::string RconPassword; // no usable value until the settings are loaded
    std::int32_t MaxWarnings = 2;
    ToolSettings tool;

    // The server's UDP port: the low 16 bits of ServerPort.
    std::uint16_t port() const { return static_cast<std::uint16_t>(ServerPort & 0xFFFF); }

    // Registers the settings window's handlers.
    void connect();

    void LoadSettings();
    void SaveSettings();
    // The record of the current values and controls.
    SettingsRecord currentRecord() const;

    void FormCloseQuery();
    void Button11Click();

    // Settings window handlers.
    void tkvChange();
    void zvChange();
    void zerujClick();
    void itemchbClick();
    void plikClick();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    // The dialog of the tool's own settings.
    void toolSettingsClick();
    void saveToolSettings();

private:
    void applyRecord(const SettingsRecord& r);
    Engine& e_;
};

} // namespace vardomir
