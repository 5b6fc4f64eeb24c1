#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/settings_record.h"
#include "shell/tool_settings.h"

namespace vardomir {

class Engine;

// The longest server address and rcon password that settingona.ini holds.
inline constexpr std::size_t kServerIPChars = 199;
inline constexpr std::size_t kRconPasswordChars = 9;
// Why an address or password cannot be kept, nullopt when it can.
std::optional<std::string> addressProblem(std::string_view address);
std::optional<std::string> passwordProblem(std::string_view password);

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
    // The system asks the program to end: as Yes to the close question,
    // without asking.
    void endWithoutAsking();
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

    // The settings were loaded from the file or the first run's answers:
    // until then nothing is written.
    bool loaded() const { return loaded_; }

private:
    // Closes the admin-panel port and ends the program with code 0.
    [[noreturn]] void endProgram();
    void applyRecord(const SettingsRecord& r);
    // The first run's questions, each asked when the one before was answered.
    void askServerIP();
    void askServerPort();
    void askRconPassword();
    // Says why an answer cannot be kept, then asks again.
    void refuse(const std::string& problem, const std::string& title, std::function<void()> askAgain);
    void askToolSettings(const std::vector<std::string>& values);
    // Moves a file that could not be read whole aside before it is replaced.
    bool keepOldFile(const std::filesystem::path& path);

    Engine& e_;
    bool loaded_ = false;
    bool keepOldFile_ = false;
    std::string firstRunIP_;
    std::int32_t firstRunPort_ = 0;
};

} // namespace vardomir
